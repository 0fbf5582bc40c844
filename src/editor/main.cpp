#include "platform/MemoryAdvice.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    tuneAllocatorForLargeDocuments();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quillon"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillon V1.2"));
    window.resize(1083, 617);
    window.show();
    return app.exec();
}
