// The first window on a small screen at twice the scale: a 1600 x 1000 screen
// with QT_SCALE_FACTOR=2 leaves 800 x 500 for a window designed at
// 1083 x 617; the whole window, its menus and its status area must be on it.
#include "editor/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class tst_ScreenFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstWindowFitsTheScreen();
};

void tst_ScreenFit::initTestCase()
{
    qputenv("QUILLON_INSTANCE_NAME", "tst_ScreenFit");
    const QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    QCOMPARE(screen->geometry().size(), QSize(800, 500));
}

void tst_ScreenFit::firstWindowFitsTheScreen()
{
    TfrmEditor frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QApplication::processEvents();
    const QRect available = frm.screen()->availableGeometry();
    QVERIFY2(available.contains(frm.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(frm.frameGeometry().x())
                            .arg(frm.frameGeometry().y())
                            .arg(frm.frameGeometry().width())
                            .arg(frm.frameGeometry().height())));
    QCOMPARE(frm.size(), frm.size().expandedTo(frm.minimumSize()));

    // Every part of the window that shows is on the screen, with room for
    // what it shows.
    for (const char *name : {"actmmb1", "Panel1", "tlResource", "mmoStrError", "StatusBar1", "btnOpenRefer",
                             "edtSearch", "btnSearch", "btnNotTrans", "lbTaskTitle", "lblTaskDictCnt"}) {
        auto *w = frm.findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w && w->isVisible(), name);
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        QVERIFY2(available.contains(global), name);
        QVERIFY2(w->height() >= w->minimumSizeHint().height(), name);
    }
    // The menus open on the screen too.
    for (QAction *action : frm.menuBar()->actions()) {
        if (!action->isVisible())
            continue;
        QVERIFY(available.contains(frm.menuBar()->actionGeometry(action).translated(frm.menuBar()->mapToGlobal(QPoint(0, 0)))));
    }
}

int main(int argc, char *argv[])
{
    // A screen of 1600 x 1000 device pixels, scaled twice.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 1000,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    tst_ScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ScreenFit.moc"
