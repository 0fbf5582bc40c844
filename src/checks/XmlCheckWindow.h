#pragma once

#include "checks/DuplicateModules.h"
#include "packs/CheckMessage.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class ITLAction;
class QAction;
class QMenuBar;
class QPlainTextEdit;
class QSplitter;
class QTextBlock;
class TbxLocaleResource;
class TLineList;
class TTreeList;
class TTreeListView;

// The XML check window: the raw lines of one pack file in a grid, the
// checker's messages below. A click on a message goes to its line; lines can
// be corrected, saved back or elsewhere, and checked again. It also runs the
// duplicate-module check over the pack's modules.
class TChkXmlFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TChkXmlFrm(QWidget *parent = nullptr);
    ~TChkXmlFrm() override;

    // The pack whose checker the window shows and edits (not owned).
    void SetTask(TbxLocaleResource *Task);
    // Shows the lines and the messages. Nothing happens when a list is missing.
    void Load(const TLineList *AXml, const TCheckMessages *AErrorInfo, const TCheckMessages *AWarningInfo);
    // The memo back to its three header lines with both counts 0.
    void Clear();
    // Appends the messages of the duplicate-module check to the memo; true when
    // a pair was reported.
    bool CheckModule();

    // Save, Save As and Refresh of the menu.
    void N2Click();
    void N3Click();
    void N5Click();

    TTreeList *Grid() const { return FGrid; }
    TTreeListView *GridView() const { return cxtlPkg; }
    QPlainTextEdit *Memo() const { return mmoXmlError; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void mmoXmlErrorClick(const QTextBlock &block);
    void cxtlPkgEdited(int row, int column);
    void WriteHeader(qsizetype errors, qsizetype warnings);

    TTreeList *FGrid = nullptr;
    TTreeListView *cxtlPkg = nullptr;
    QPlainTextEdit *mmoXmlError = nullptr;
    QSplitter *splr1 = nullptr;
    QMenuBar *mmMain = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *mItN6 = nullptr;
    QAction *N5 = nullptr;
    std::shared_ptr<ITLAction> TLAction;
    TbxLocaleResource *FTask = nullptr;
    // The errors and then the warnings the memo shows, for their lines.
    TCheckMessages FShown;
};
