#pragma once

#include <QDialog>

#include <functional>

// Every modal dialog of the tools and checks is shown through ShowModal, so
// that tests can drive a dialog without a nested event loop waiting for a
// user: a test installs a runner that works the dialog and returns its result.
using TModalRunner = std::function<int(QDialog &)>;

// Runs the dialog with exec(), or with the installed runner; returns the
// dialog's result (QDialog::Accepted or QDialog::Rejected).
int ShowModal(QDialog &dialog);

// Installs a runner for the lifetime of a scope and restores the one before.
class TModalScope
{
public:
    explicit TModalScope(TModalRunner runner);
    ~TModalScope();
    TModalScope(const TModalScope &) = delete;
    TModalScope &operator=(const TModalScope &) = delete;

private:
    TModalRunner FPrevious;
};
