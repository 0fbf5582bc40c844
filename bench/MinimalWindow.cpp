// The yardstick for the editor's start-up: a Qt Widgets program that shows an
// empty main window and quits as soon as the window is shown on screen.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWindow>

namespace {

// Quits once the platform has exposed the window, that is once it is on
// screen and can be painted, not merely marked visible.
class QuitWhenExposed : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1083, 617);
    window.winId();   // creates the native window, so the filter sees its first expose
    QuitWhenExposed quitWhenExposed;
    window.windowHandle()->installEventFilter(&quitWhenExposed);
    window.show();
    return app.exec();
}
