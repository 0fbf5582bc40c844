// The main window on a Linux desktop: a small window, a dark theme, and the
// interface language the user chose.
#include "editor/MainWindow.h"
#include "platform/AppStrings.h"
#include "platform/InterfaceLanguage.h"
#include "platform/ui/Commands.h"
#include "platform/ui/DesktopColors.h"
#include "platform/ui/DesktopLayout.h"
#include "platform/ui/TreeListView.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// A dark palette whose AlternateBase equals Base. The grid's even rows can only be told apart (the
// check in gridContrast that the two differ) if the grid works out an even-row colour of its own
// instead of taking the palette's.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(30, 30, 30));   // as some themes leave it
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// QPalette built from one button colour derives its other roles from it. Only the roles the grid
// test reads are then set by hand, and here Base and AlternateBase already differ.
QPalette lightPalette()
{
    QPalette p(QColor(239, 239, 239));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(247, 247, 247));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// geometry() is relative to the direct parent, so a widget nested a few levels down needs mapTo to
// be placed in the ancestor's coordinates. For example, a label at (5, 3) inside a bar at (0, 380)
// of the window comes out at (5, 383).
QRect rectIn(const QWidget *w, const QWidget *ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

} // namespace

// Each test builds its own TfrmEditor. The only state they share is the settings folder, plus the
// interface language that cleanup resets after each test function.
class tst_DesktopEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void gridContrast_data();
    void gridContrast();
    void smallWindow();
    void languageMenu();

private:
    // Receives every QSettings file the window writes. It is removed when the test object is
    // destroyed.
    QTemporaryDir FSettings;
};

// Runs before any window is built, so the first TfrmEditor already reads and writes the redirected
// settings. The environment variable is the same one the second-start test sets to its
// single-instance name, so these windows use a name of their own.
void tst_DesktopEditor::initTestCase()
{
    QVERIFY(FSettings.isValid());
    // The language choice is stored here, never in the user's own settings.
    QCoreApplication::setOrganizationName(QStringLiteral("QuillonTest"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FSettings.path());
    qputenv("QUILLON_INSTANCE_NAME", "tst_DesktopEditor");
}

// Runs after every test function and every data row. languageMenu begins by expecting no chosen
// language (0) and ends with English stored, so without this reset the order of tests would decide
// the outcome.
void tst_DesktopEditor::cleanup()
{
    SetChosenInterfaceLanguage(0);
    LoadAppStrings(1033);
}

// Each row runs gridContrast once with that palette installed.
void tst_DesktopEditor::gridContrast_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("dark") << darkPalette();
    QTest::newRow("light") << lightPalette();
}

// The palette is installed before the window is built so the grid takes it at construction. The
// inner block destroys the window before the saved palette comes back.
void tst_DesktopEditor::gridContrast()
{
    QFETCH(QPalette, palette);
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(palette);
    {
        TfrmEditor frm;
        TTreeListView *grid = frm.GridView();
        // The grid's own palette is read, not the application's, so any colours the grid sets on
        // itself are what get checked.
        const QPalette &p = grid->palette();
        const QColor base = p.color(QPalette::Base);
        const QColor even = p.color(QPalette::AlternateBase);
        // A ratio of 1.0 means identical colours. The 1.6 ceiling keeps the even rows a faint tint
        // rather than a second colour.
        QVERIFY(even != base);   // the even rows are told apart
        QVERIFY(ContrastRatio(even, base) < 1.6);   // as a tint
        // The Active group's highlight is the background of the focused cell while the window has
        // focus.
        const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
        // Every column on every background a cell can have: odd row, even
        // row, the focused cell.
        for (int column = 0; column < 3; ++column) {
            // Three columns times three backgrounds gives nine checks for each palette row.
            for (const QColor &background : {base, even, highlight}) {
                const QColor text = grid->TextColorOn(column, background);
                const double ratio = ContrastRatio(text, background);
                // On failure the message names the column, both colours as #rrggbb and the ratio
                // found.
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("column %1: %2 on %3, %4")
                                                      .arg(column)
                                                      .arg(text.name(), background.name())
                                                      .arg(ratio)));
            }
        }
        // The translation keeps its own hue where it reads well.
        if (ContrastRatio(QColor(0, 64, 128), base) >= 4.5)
            QCOMPARE(grid->TextColorOn(2, base), QColor(0, 64, 128));
        else
            QVERIFY(grid->TextColorOn(2, base).blue() > grid->TextColorOn(2, base).red());
        // Selected rows are painted with the palette's own pair.
        QVERIFY(ContrastRatio(p.color(QPalette::HighlightedText), highlight) >= 3.0);
    }
    // Puts back the palette saved before the test, so later tests are not run in this row's theme.
    QApplication::setPalette(saved);
}

// The resize comes only after the window is exposed. The short wait and processEvents let the
// layout settle before the size is read. The size check also fails if a minimum size keeps the
// window larger than 640×400.
void tst_DesktopEditor::smallWindow()
{
    TfrmEditor frm;
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    frm.resize(640, 400);
    QTest::qWait(20);
    QApplication::processEvents();
    QCOMPARE(frm.size(), QSize(640, 400));

    // The tool buttons and the search row side by side, none over another,
    // all inside the panel.
    auto *panel = frm.findChild<QWidget *>(QStringLiteral("Panel1"));
    // Only the visible widgets are collected. Of the ten names, exactly eight must be shown at
    // this size; a change to which buttons the window hides changes this count.
    QList<QWidget *> row;
    for (const char *name : {"btnOpenRefer", "btnOpenTask", "btnSave", "btnSaveAs", "btnSaveNew", "btnDeleteZoom",
                             "lbSearch", "edtSearch", "btnSearch", "btnNotTrans"}) {
        // findChild searches recursively. The geometry checks below still compare in the panel's
        // coordinates, so they hold only while each widget's parent is the panel itself.
        auto *w = panel->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w, name);
        if (w->isVisible())
            row.append(w);
    }
    QCOMPARE(row.size(), 8);
    for (int i = 0; i < row.size(); ++i) {
        QVERIFY2(panel->rect().contains(row[i]->geometry()), qPrintable(row[i]->objectName()));
        // The search box is the one widget allowed below its minimum hint width. Its own floor is
        // checked separately against 80 design pixels.
        QVERIFY2(row[i]->width() >= row[i]->minimumSizeHint().width() || row[i] == frm.SearchBox(),
                 qPrintable(row[i]->objectName()));
        QVERIFY(row[i]->height() >= row[i]->minimumSizeHint().height());
        for (int j = i + 1; j < row.size(); ++j)
            QVERIFY2(!row[i]->geometry().intersects(row[j]->geometry()),
                     qPrintable(row[i]->objectName() + QLatin1String(" / ") + row[j]->objectName()));
    }
    // The search box may shrink, but never below this floor.
    QVERIFY(frm.SearchBox()->width() >= DesignPixels(frm.SearchBox(), 80));

    // The status labels stay inside the status area, each in its own place,
    // and end in an ellipsis when their text is longer than their room.
    auto *status = frm.findChild<QWidget *>(QStringLiteral("StatusBar1"));
    QVERIFY(status->isVisible());
    // The status bar may sit inside other widgets, so its rectangle is mapped into the window
    // first.
    QVERIFY(frm.rect().contains(rectIn(status, &frm)));
    const QList<TElidingLabel *> labels = status->findChildren<TElidingLabel *>();
    // Counts every TElidingLabel under the status bar, nested or not.
    QCOMPARE(labels.size(), 9);   // eight counts and the translation progress
    for (int i = 0; i < labels.size(); ++i) {
        TElidingLabel *label = labels[i];
        QVERIFY2(status->rect().contains(label->geometry()), qPrintable(label->objectName()));
        QVERIFY(label->height() >= label->fontMetrics().height());
        // contentsRect excludes the frame and margins, so this is the room the text really has. A
        // 120-pixel text in 100 pixels of room does not fit, and ShownText must then differ from
        // text, ending in the ellipsis.
        const bool fits = label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
        QCOMPARE(label->ShownText() == label->text(), fits);
        for (int j = i + 1; j < labels.size(); ++j)
            QVERIFY2(!label->geometry().intersects(labels[j]->geometry()), qPrintable(label->objectName()));
    }
    // At the designed size the same labels have room for their whole text.
    frm.resize(1083, 617);
    // The same settling step as after the first resize, so the labels are re-measured at the
    // larger size.
    QTest::qWait(20);
    QApplication::processEvents();
    for (TElidingLabel *label : labels)
        QCOMPARE(label->ShownText(), label->text());
}

// Relies on cleanup having reset the chosen language to 0. The first window stores the choice, and
// the second window shows that a new window reads it back.
void tst_DesktopEditor::languageMenu()
{
    QCOMPARE(ChosenInterfaceLanguage(), 0);
    {
        TfrmEditor frm;
        auto *file = frm.findChild<QMenu *>(QStringLiteral("mnuFile"));
        // The View menu is searched under the menu bar rather than the whole window, which is
        // where the language actions live.
        auto *view = frm.menuBar()->findChild<QMenu *>(QStringLiteral("mnuView"));
        QVERIFY(file && view);
        // The View menu comes after the others, so their order is unchanged.
        QCOMPARE(frm.menuBar()->actions().last(), view->menuAction());
        auto *chinese = view->findChild<QAction *>(QStringLiteral("actLanguageChinese"));
        auto *english = view->findChild<QAction *>(QStringLiteral("actLanguageEnglish"));
        QVERIFY(chinese && english);
        // The language names are shown in their own language, whatever the interface language is.
        QCOMPARE(chinese->text(), QStringLiteral(u"中文"));
        QCOMPARE(english->text(), QStringLiteral("English"));
        // With no language chosen, the window follows the system, so the English texts can be
        // expected only when the system language is English.
        if (SystemInterfaceLanguage() == EnglishLanguageId) {
            QCOMPARE(file->title(), QStringLiteral("&File"));
            QVERIFY(english->isChecked());
        }

        // Switching retranslates the open window at once: menus, commands, status labels and
        // buttons change without reopening the window.
        chinese->trigger();
        QCOMPARE(file->title(), QStringLiteral(u"&文件"));
        QCOMPARE(view->title(), QStringLiteral(u"视图(&V)"));
        QVERIFY(chinese->isChecked());
        QCOMPARE(frm.Commands().actSave->text(), QStringLiteral(u"保存"));
        QCOMPARE(frm.StatusLabel(QStringLiteral("lbRefLocalId"))->text(), QStringLiteral(u"参照语言包  LocaleID："));
        QCOMPARE(frm.findChild<QPushButton *>(QStringLiteral("btnNotTrans"))->text(), QStringLiteral(u"显示未翻译"));
        // Texts fixed in one language stay as they are.
        QCOMPARE(frm.windowTitle(), QStringLiteral("Quillon V1.2"));
    }
    // Remembered for the next start.
    QCOMPARE(ChosenInterfaceLanguage(), ChineseLanguageId);
    {
        // A fresh window starts in Chinese, so the choice was read back from settings.
        TfrmEditor frm;
        QCOMPARE(frm.findChild<QMenu *>(QStringLiteral("mnuFile"))->title(), QStringLiteral(u"&文件"));
        auto *english = frm.menuBar()->findChild<QAction *>(QStringLiteral("actLanguageEnglish"));
        english->trigger();
        QCOMPARE(frm.findChild<QMenu *>(QStringLiteral("mnuFile"))->title(), QStringLiteral("&File"));
        QCOMPARE(frm.menuBar()->findChild<QMenu *>(QStringLiteral("mnuView"))->title(), QStringLiteral("&View"));
        QCOMPARE(frm.Commands().actSave->text(), QStringLiteral("Save"));
    }
    QCOMPARE(ChosenInterfaceLanguage(), EnglishLanguageId);
    // On Linux the native format is an ini file in a folder named after the organization. Finding
    // that folder here shows the choice went to the redirected settings.
    QVERIFY(QFileInfo::exists(FSettings.filePath(QStringLiteral("QuillonTest"))));
}

// QTEST_MAIN creates a QApplication because widgets are used, which the palette and window tests
// need.
QTEST_MAIN(tst_DesktopEditor)
#include "tst_DesktopEditor.moc"
