// An editor process for the recovery test: opens the reference and the task
// given, types a translation into the grid, writes its recovery copy into the
// folder given, says "copied" and waits to be killed.
#include "editor/MainWindow.h"
#include "platform/RecoveryStore.h"
#include "platform/TreeList.h"
#include "platform/ui/TreeListView.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 6) {
        std::fputs("usage: recovery_editor <folder> <reference> <task> <entry row> <text>\n", stderr);
        return 2;
    }
    const QStringList args = app.arguments();
    TRecoveryStore store(args.at(1));
    TfrmEditor w;
    w.UseRecoveryStore(&store);
    w.show();
    w.OpenFiles({args.at(2), args.at(3)});
    const int row = args.at(4).toInt();
    w.Grid()->OpenEditor(row, 2, true);
    auto *editor = qobject_cast<QLineEdit *>(w.GridView()->OpenEditor());
    if (!editor || !w.Task().Valid()) {
        std::fputs("no editor\n", stderr);
        return 3;
    }
    editor->insert(args.at(5));
    QTest::keyClick(editor, Qt::Key_Return);
    w.FollowStateNow();
    w.WriteRecoveryCopy();
    std::fputs(store.HasCopy() ? "copied\n" : "not copied\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
