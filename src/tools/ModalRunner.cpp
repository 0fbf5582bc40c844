#include "tools/ModalRunner.h"

#include <QDialog>

namespace {

TModalRunner &installed()
{
    static TModalRunner runner;
    return runner;
}

} // namespace

int ShowModal(QDialog &dialog)
{
    // A copy: the runner may install another one while it works.
    if (const TModalRunner runner = installed())
        return runner(dialog);
    return dialog.exec();
}

TModalScope::TModalScope(TModalRunner runner) : FPrevious(std::move(installed()))
{
    installed() = std::move(runner);
}

TModalScope::~TModalScope()
{
    installed() = std::move(FPrevious);
}
