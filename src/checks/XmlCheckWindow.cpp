/*
 * Shows the raw lines of one pack's XML in a two-column grid (line number, text) above a read-only
 * memo of the checker's messages. Refresh runs the task's checker, and Load refills both panes
 * from its lists, keeping the errors and then the warnings in FShown. A left click on a memo line
 * finds its message there and moves the grid to that message's line. Editing the text column
 * writes the line back into the checker's line list, and Save and Save As commit an open cell edit
 * before saving through the checker. The menu commands do nothing until SetTask has given a pack.
 */
#include "checks/XmlCheckWindow.h"

#include "grid/GridActions.h"
#include "packs/LocaleResource.h"
#include "platform/TreeList.h"
#include "platform/AppStrings.h"
#include "platform/ui/Commands.h"
#include "platform/ui/DesktopColors.h"
#include "platform/ui/DesktopFonts.h"
#include "platform/ui/DesktopLayout.h"
#include "platform/ui/MessageMemo.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "platform/FileNames.h"

#include <QHeaderView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using xml::NodeId;
using xml::NoNode;

namespace {

// Column indices of the grid, and the line column's width in pixels.
constexpr int colLine = 0;
constexpr int colString = 1;
constexpr int LineColumnWidth = 80;

} // namespace

// ---------------------------------------------------------------------------
// TChkXmlFrm

TChkXmlFrm::TChkXmlFrm(QWidget *parent) : QDialog(parent), TLAction(NewTLAction())
{
    setObjectName(QStringLiteral("ChkXmlFrm"));
    setWindowTitle(QStringLiteral("Xml格式检查"));
    SizeToScreen(this, QSize(884, 648));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mmMain = new QMenuBar(this);
    mmMain->setObjectName(QStringLiteral("mmMain"));
    layout->setMenuBar(mmMain);
    QMenu *N1 = mmMain->addMenu(sFileCaption);
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(sSaveCaption);
    N2->setObjectName(QStringLiteral("N2"));
    N3 = N1->addAction(sSaveAsCaption);
    N3->setObjectName(QStringLiteral("N3"));
    QMenu *N4 = mmMain->addMenu(sFormatCheckCaption);
    N4->setObjectName(QStringLiteral("N4"));
    mItN6 = N4->addAction(QStringLiteral("模块查重"));
    mItN6->setObjectName(QStringLiteral("mItN6"));
    N5 = N4->addAction(sRefreshCaption);
    N5->setObjectName(QStringLiteral("N5"));
    connect(N2, &QAction::triggered, this, [this] { RunGuarded([this] { N2Click(); }); });
    connect(N3, &QAction::triggered, this, [this] { RunGuarded([this] { N3Click(); }); });
    connect(mItN6, &QAction::triggered, this, [this] { RunGuarded([this] { CheckModule(); }); });
    connect(N5, &QAction::triggered, this, [this] { RunGuarded([this] { N5Click(); }); });

    splr1 = new QSplitter(Qt::Vertical, this);
    splr1->setObjectName(QStringLiteral("splr1"));
    splr1->setHandleWidth(8);
    // Only the text column is made editable here, so cxtlPkgEdited can read the row's line number
    // back from the line column as Load wrote it.
    FGrid = new TTreeList(2, this);
    FGrid->SetHeaders({sLineColumn, sRawLineColumn});
    FGrid->SetColumnEditable(colString, true);
    cxtlPkg = new TTreeListView(splr1);
    cxtlPkg->setObjectName(QStringLiteral("cxtlPkg"));
    cxtlPkg->setFont(DesktopFont(QStringLiteral("宋体"), 9.75));   // characters 13 pixels high at 96 dpi
    cxtlPkg->SetList(FGrid);
    cxtlPkg->SetEvenRowColor(EvenRowTint(cxtlPkg->palette()));
    cxtlPkg->setRootIsDecorated(false);
    cxtlPkg->setColumnWidth(colLine, LineColumnWidth);
    // The model's Edited signal, not the view's, drives the write-back, so every committed cell
    // edit reaches the checker's lines.
    connect(FGrid, &TTreeList::Edited, this, &TChkXmlFrm::cxtlPkgEdited);

    mmoXmlError = new QPlainTextEdit(splr1);
    mmoXmlError->setObjectName(QStringLiteral("mmoXmlError"));
    mmoXmlError->setReadOnly(true);
    mmoXmlError->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoXmlError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoXmlError->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A QPlainTextEdit receives its mouse events on the viewport, so the filter goes there rather
    // than on the memo itself.
    mmoXmlError->viewport()->installEventFilter(this);
    splr1->addWidget(cxtlPkg);
    splr1->addWidget(mmoXmlError);
    splr1->setStretchFactor(0, 1);
    splr1->setStretchFactor(1, 0);
    // 648 minus 120 for the memo minus the 8-pixel handle gives the grid 520 pixels, and the
    // stretch factors give any extra height to the grid alone.
    splr1->setSizes({648 - 120 - 8, 120});
    layout->addWidget(splr1, 1);

    // Starts the memo on the header with both counts 0 and with FShown empty.
    Clear();
}

TChkXmlFrm::~TChkXmlFrm()
{
    // The view goes before the rows it shows.
    delete cxtlPkg;
    cxtlPkg = nullptr;
}

void TChkXmlFrm::SetTask(TbxLocaleResource *Task)
{
    FTask = Task;
}

namespace {

// The header followed by two count lines; for 2 errors and 1 warning the text ends "Errors: 2" and
// "Warnings: 1".
QString memoHead(qsizetype errors, qsizetype warnings)
{
    return sXmlErrorsHeader + QStringLiteral("\nErrors: ") + QString::number(errors) + QStringLiteral("\nWarnings: ")
           + QString::number(warnings);
}

} // namespace

void TChkXmlFrm::WriteHeader(qsizetype errors, qsizetype warnings)
{
    // FShown is emptied together with the text, so that no memo line maps to a message that is no
    // longer shown.
    FShown.clear();
    mmoXmlError->setPlainText(memoHead(errors, warnings));
}

void TChkXmlFrm::Clear()
{
    WriteHeader(0, 0);
}

void TChkXmlFrm::Load(const TLineList *AXml, const TCheckMessages *AErrorInfo, const TCheckMessages *AWarningInfo)
{
    // A missing list returns before Clear, so the previous grid and memo stay as they were.
    if (!AXml || !AErrorInfo || !AWarningInfo)
        return;
    Clear();
    // One row per line, numbered from 1; the lines go in as the checker holds
    // them, without a string per line.
    FGrid->BeginUpdate();
    FGrid->Clear();
    for (int i = 0, n = AXml->count(); i < n; ++i) {
        // Row i shows number i + 1; row 0 shows "1".
        const int row = FGrid->AddTop(QString::number(i + 1));
        FGrid->SetTextUtf8(row, colString, AXml->bytes(i));
    }
    FGrid->EndUpdate();
    // The errors come first and then the warnings, and the index MessageAt returns for a memo line
    // is checked against this list.
    FShown = *AErrorInfo + *AWarningInfo;
    ShowMessages(mmoXmlError, memoHead(AErrorInfo->size(), AWarningInfo->size()), MessageTexts(FShown));
}

bool TChkXmlFrm::CheckModule()
{
    if (!FTask)
        return false;
    // The messages are appended after whatever the memo already shows; FShown is not extended for
    // them.
    const QStringList messages = DuplicateModules(*FTask);
    for (const QString &message : messages)
        mmoXmlError->appendPlainText(message);
    return !messages.isEmpty();
}

bool TChkXmlFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mmoXmlError->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        // The line under the mouse: the memo moves its caret only after this
        // filter, and not at all when the click falls inside a selection.
        mmoXmlErrorClick(mmoXmlError->cursorForPosition(static_cast<QMouseEvent *>(event)->position().toPoint()).block());
    return QDialog::eventFilter(watched, event);
}

void TChkXmlFrm::mmoXmlErrorClick(const QTextBlock &block)
{
    if (!block.isValid())
        return;
    const int shown = MessageAt(block);
    const int n = shown >= 0 && shown < FShown.size() ? FShown.at(shown).line : 0;
    // The row must exist; a line past the last grid row is ignored.
    if (n > 0 && FGrid->Count() >= n) {
        const int row = n - 1;
        FGrid->SetFocused(row, colString);
        FGrid->MakeVisible(row);
        TLAction->Editing(FGrid, colString, false);
    }
    mmoXmlError->setFocus(Qt::OtherFocusReason);
}

void TChkXmlFrm::cxtlPkgEdited(int row, int column)
{
    if (row < 0 || column != colString || !FTask)
        return;
    // The number comes from the line column rather than the row index; text that is not a number
    // gives 0 and is ignored. A row showing "5" sets element 4.
    const int n = FGrid->Text(row, colLine).toInt();
    // This is the checker's own list, the one N5Click passes to Load, so a refresh shows the
    // edited text.
    TLineList &lines = FTask->XmlError().Xml();
    if (n > 0 && lines.count() >= n)
        lines.set(n - 1, FGrid->TextString(row, colString));
}

void TChkXmlFrm::N2Click()
{
    // Focus moves to the grid and the open cell edit is committed, so its text goes through
    // cxtlPkgEdited before the lines are saved.
    cxtlPkg->setFocus(Qt::OtherFocusReason);
    cxtlPkg->CommitEditor();
    if (FTask)
        FTask->XmlError().Save();
}

void TChkXmlFrm::N3Click()
{
    cxtlPkg->setFocus(Qt::OtherFocusReason);
    cxtlPkg->CommitEditor();
    if (!FTask)
        return;
    const QString chosen = Prompts().SaveFile(QStringLiteral("Language File|*.mui"));
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    // The chosen name is given the .mui extension before saving.
    FTask->XmlError().SaveToFile(ChangeFileExt(chosen, QStringLiteral(".mui")));
}

void TChkXmlFrm::N5Click()
{
    if (!FTask)
        return;
    TCheckXmlError &checker = FTask->XmlError();
    // The check runs again before Load, so the grid and memo show the checker's updated lines and
    // messages.
    checker.CheckError();
    Load(&checker.Xml(), &checker.Errors(), &checker.Warnings());
}

void TChkXmlFrm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The text column takes the rest of the width, less the line column and 20 pixels; at 884 wide
    // that is 884 - 80 - 20 = 784. Nothing changes when the result is not positive.
    const int width = this->width() - cxtlPkg->columnWidth(colLine) - 20;
    if (width > 0)
        cxtlPkg->setColumnWidth(colString, width);
}
