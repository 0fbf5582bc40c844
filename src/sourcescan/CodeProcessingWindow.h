#pragma once

#include "sourcescan/PascalScanner.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class TTreeList;
class TTreeListView;

// How the window starts outside programs. Tests install their own.
struct TProgramLauncher
{
    // The full path of a program found on the PATH, or an empty text.
    std::function<QString(const QString &program)> Find;
    // Starts a program without waiting for it; false when it could not start.
    std::function<bool(const QString &program, const QStringList &arguments)> Start;

    // QStandardPaths::findExecutable and QProcess::startDetached.
    static TProgramLauncher System();
};

struct TProgramCall
{
    QString Program;   // empty when none was found
    QStringList Arguments;
    QStringList Tried; // the programs looked for, for the status line
};

// The text editor that opens `file` at `line`: $VISUAL or $EDITOR when it is
// one of the editors known to take a line, else the first of code, kate and
// gedit that is found.
TProgramCall EditorCall(const TProgramLauncher &launcher, const QString &file, int line);
// The folder comparison of `left` and `right`: meld, kdiff3 or bcompare.
TProgramCall CompareCall(const TProgramLauncher &launcher, const QString &left, const QString &right);

// The code processing window: pick a folder of Pascal units, name the Chinese
// literals that need it, and have the units rewritten into the "_new" mirror.
class TfrmPas : public QDialog
{
    Q_OBJECT
public:
    // Tree columns.
    enum TColumn { colPlace, colText, colModule, colVarName, colIndex, ColumnCount };

    explicit TfrmPas(QWidget *owner = nullptr);
    ~TfrmPas() override;

    // The main window's command: shows the window modally unless one is open
    // already.
    static void Execute(QWidget *owner);

    TFindx &Finder() { return *FFinder; }
    TTreeList *List() const { return FList; }
    TTreeListView *View() const { return cxTreeList1; }
    QToolButton *OpenBaseButton() const { return BtnOpenBase; }
    QToolButton *OpenTranslateButton() const { return BtnOpenTranslate; }
    QString Path() const { return FPath; }
    QString StatusText() const;
    void SetLauncher(const TProgramLauncher &launcher) { FLauncher = launcher; }

    // Handlers; the tests call some of them directly.
    void BtnOpenBaseClick();
    void BtnOpenTranslateClick();
    void cxTreeList1Expanding(int row);
    bool cxTreeList1Editing(int row, int column) const;
    void cxTreeList1Column3PropertiesChange(int row, const QString &text);
    void cxTreeList1Column4PropertiesChange(int row, const QString &text);
    void cxTreeList1DblClick(int row);
    void cxTreeList1Resize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadFolder();
    void FillFileNodes();
    // The record behind a literal row, or -1 for any other row.
    int recordOfRow(int row) const;
    void editorTextChanged(int row, int column);
    void setStatus(const QString &text);

    QString FPath;
    std::unique_ptr<TFindx> FFinder;
    TTreeList *FList;
    TTreeListView *cxTreeList1;
    QToolButton *BtnOpenBase;
    QToolButton *BtnOpenTranslate;
    QLabel *lblStatus;
    QSet<QString> FUnfilled;   // unit nodes still holding their placeholder
    TProgramLauncher FLauncher;
};

// The open code processing window, if any.
extern TfrmPas *frmPas;
