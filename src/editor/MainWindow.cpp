/*
 * Builds and runs the main editor window, which shows a reference language pack beside a
 * translation task in a two-level grid of modules and entries. Every menu item, button and key
 * goes through a named command, and each command's rule lambda decides when it is enabled. FRefer
 * and FTask hold the packs; TLAction rebuilds FGrid from both through UpdateTree and handles grid
 * keys, filtering and saving, while tlResource only displays FGrid. FEdited, FTranslating,
 * TaskPath and VisibleState are shared state that the rules read, so each action that changes them
 * changes what is enabled. An online translation job runs on a worker thread over the same packs
 * and calls back into the window, and the paths that clear or replace the task stop that job
 * first.
 */
#include "editor/MainWindow.h"

#include "checks/XmlCheckWindow.h"
#include "grid/GridActions.h"
#include "grid/GridColumns.h"
#include "platform/TreeList.h"
#include "platform/AppStrings.h"
#include "platform/FileNames.h"
#include "platform/QuillonError.h"
#include "platform/InterfaceLanguage.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Commands.h"
#include "platform/ui/DesktopColors.h"
#include "platform/ui/DesktopFonts.h"
#include "platform/ui/DesktopLayout.h"
#include "platform/ui/LanguageMenu.h"
#include "platform/ui/MessageMemo.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"
#include "tools/ModalRunner.h"
#include "tools/DescriptionDialog.h"
#include "tools/PackBuilder.h"
#include "tools/TranslationExchange.h"
#include "sourcescan/CodeProcessingWindow.h"
#include "translate/TranslateOptionsDialog.h"
#include "translate/TranslationJob.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QShortcut>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// Fixed width of the identifier column; UpdateColumnWidths keeps it and splits the rest of the
// width between the other two columns.
constexpr int IdentWidth = 200;

// Filters are written as description|pattern pairs; several patterns in one pair are separated by
// semicolons, as in the open filter for exchange files.
const QString kPackFilter = QStringLiteral("Language File|*.mui");
const QString kCsvFilter = QStringLiteral("CSV File|*.csv");
// Two pairs, so the save dialog offers PO and XLIFF as separate types; actExportTranslationExecute
// still picks the format from the extension of the name returned.
const QString kExchangeSaveFilter = QStringLiteral("PO File|*.po|XLIFF File|*.xlf");
const QString kExchangeOpenFilter = QStringLiteral("Translation File|*.po;*.xlf;*.xliff|All|*.*");
// Height the error panel gets when a string check with messages reopens it from a collapsed
// splitter; CreateLayout uses the same 160 for its first size.
constexpr int ErrorPanelHeight = 160;


} // namespace

TfrmEditor::TfrmEditor(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmEditor"));
    // All widgets, commands and the initial empty state are built before the constructor returns.
    FormCreate();
}

TfrmEditor::~TfrmEditor()
{
    DetachHabits();
    // A running job borrows the packs: it ends before they go.
    StopTranslation();
    // The view goes before the rows it shows.
    delete tlResource;
    // Reset after deletion so the member no longer points at the freed view while the rest of the
    // window is destroyed.
    tlResource = nullptr;
}

void TfrmEditor::FormCreate()
{
    // The order is fixed: CreateLayout makes the buttons and menus that CreateCommands binds and
    // fills, InitInterface hides commands and loads their captions, and ClearAll then needs the
    // grid, TLAction and actUntranslate, all of which exist by then.
    TLAction = NewTLAction();
    FEditor = NewEditorManager();
    CreateLayout();
    CreateCommands();
    InitInterface();
    ClearAll();
    CreateHabits();
}

// ---------------------------------------------------------------------------
// Construction

void TfrmEditor::CreateLayout()
{
    setWindowTitle(QStringLiteral("Quillon V1.2"));
    setFont(DesktopFont(QStringLiteral("Tahoma"), 8));
    // The window starts at the design size of 1083 by 617, fitted to the screen by SizeToScreen.
    SizeToScreen(this, QSize(1083, 617));

    menuBar()->setObjectName(QStringLiteral("actmmb1"));
    menuBar()->setFont(DesktopFont(QStringLiteral("Microsoft YaHei UI"), 9));
    menuBar()->setMinimumHeight(DesignPixels(menuBar(), 27));
    // Five menus are made with empty titles; FMenus keeps them at indices 0 to 4 in the order of
    // these names, which CreateCommands and LoadInterfaceTexts rely on when they address menus by
    // index.
    for (const char *name : {"mnuFile", "mnuEdit", "mnuCheck", "mnuTools", "mnuAdvance"}) {
        QMenu *menu = menuBar()->addMenu(QString());
        menu->setObjectName(QString::fromLatin1(name));
        menu->setFont(menuBar()->font());
        FMenus.append(menu);
    }

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(DesignPixels(Panel1, 33));
    Panel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 2, 4, 2);
    row->setSpacing(2);
    // Each tool button shows its text beside its icon and is added left to right to the top bar.
    const auto toolButton = [this, row](const char *name) {
        auto *button = new QToolButton(Panel1);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        row->addWidget(button);
        return button;
    };
    btnOpenRefer = toolButton("btnOpenRefer");
    btnOpenTask = toolButton("btnOpenTask");
    btnSave = toolButton("btnSave");
    btnSaveAs = toolButton("btnSaveAs");
    btnSaveNew = toolButton("btnSaveNew");
    btnDeleteZoom = toolButton("btnDeleteZoom");
    // The stretch pushes the search label, box and buttons to the right end of the bar.
    row->addStretch(1);
    lbSearch = new QLabel(Panel1);
    lbSearch->setObjectName(QStringLiteral("lbSearch"));
    row->addWidget(lbSearch);
    edtSearch = new QLineEdit(Panel1);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    // 239 wide where there is room; narrower windows shrink it rather than
    // push the buttons over each other.
    edtSearch->setMinimumWidth(DesignPixels(edtSearch, 80));
    edtSearch->setMaximumWidth(DesignPixels(edtSearch, 239));
    edtSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(edtSearch, 1);
    btnSearch = new QPushButton(Panel1);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    row->addWidget(btnSearch);
    btnNotTrans = new QPushButton(Panel1);
    btnNotTrans->setObjectName(QStringLiteral("btnNotTrans"));
    row->addWidget(btnNotTrans);
    column->addWidget(Panel1);

    splr1 = new QSplitter(Qt::Vertical, central);
    splr1->setObjectName(QStringLiteral("splr1"));
    splr1->setHandleWidth(8);
    splr1->setChildrenCollapsible(false);

    // FGrid holds the rows and tlResource only displays them; only the task column is marked
    // editable, and the SetCanEdit callback narrows that further per row through
    // tlResourceEditing.
    FGrid = new TTreeList(GridColumnCount, this);
    FGrid->SetColumnEditable(colTask, true);
    FGrid->SetCanEdit([this](int r, int c) { return tlResourceEditing(r, c); });
    tlResource = new TTreeListView(splr1);
    tlResource->setObjectName(QStringLiteral("tlResource"));
    tlResource->setFont(DesktopFont(QStringLiteral("SimSun"), 10));
    tlResource->SetList(FGrid);
    tlResource->SetEvenRowColor(EvenRowTint(tlResource->palette()));
    tlResource->SetColumnTextColor(colTask, QColor(0, 64, 128));
    tlResource->setColumnWidth(colIdent, IdentWidth);
    tlResource->setColumnWidth(colRefer, 414);
    tlResource->setColumnWidth(colTask, 451);
    tlResource->setContextMenuPolicy(Qt::CustomContextMenu);
    // Edits reach the window by several routes: committed cell changes from the list, a cancelled
    // editor, text typed into an open editor, and key presses on the grid.
    connect(FGrid, &TTreeList::Edited, this, &TfrmEditor::tlResourceEdited);
    connect(tlResource, &TTreeListView::EditorCancelled, this, &TfrmEditor::tlResourceEditCancelled);
    connect(tlResource, &TTreeListView::EditorTextChanged, this, &TfrmEditor::colTaskPropertiesChange);
    connect(tlResource, &TTreeListView::GridKeyDown, this, &TfrmEditor::tlResourceKeyDown);
    connect(tlResource, &TTreeListView::GridKeyUp, this, &TfrmEditor::tlResourceKeyUp);

    pmRight = new QMenu(tlResource);
    pmRight->setObjectName(QStringLiteral("pmRight"));
    mItDelete = pmRight->addAction(QString());
    mItDelete->setObjectName(QStringLiteral("mItDelete"));
    // The grid's own Ctrl+D does the work; the item shows the key and, when
    // clicked, does the same.
    mItDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    mItDelete->setShortcutContext(Qt::WidgetShortcut);
    // Clicking the item replays a Ctrl+D press and release through the same key handlers the grid
    // uses, so the menu item and the key take one path.
    connect(mItDelete, &QAction::triggered, this, [this] {
        int key = Qt::Key_D;
        tlResourceKeyDown(key, Qt::ControlModifier);
        tlResourceKeyUp(key, Qt::ControlModifier);
    });
    // The view reports the point in viewport coordinates, so it is mapped from the viewport, not
    // the view, to place the menu under the mouse.
    connect(tlResource, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        pmRight->popup(tlResource->viewport()->mapToGlobal(at));
    });

    pnlError = new QWidget(splr1);
    pnlError->setObjectName(QStringLiteral("pnlError"));
    auto *bottom = new QVBoxLayout(pnlError);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    // Read-only report area for check messages and job progress; its viewport gets this window as
    // event filter so a click on a message line can jump to the entry.
    mmoStrError = new QPlainTextEdit(pnlError);
    mmoStrError->setObjectName(QStringLiteral("mmoStrError"));
    mmoStrError->setReadOnly(true);
    mmoStrError->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoStrError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoStrError->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoStrError->viewport()->installEventFilter(this);
    bottom->addWidget(mmoStrError, 1);
    StatusBar1 = new QWidget(pnlError);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // Three rows of labels whose columns keep the proportions of the design
    // (left edges 16, 191, 504, 676 of 1083); a label with too little room
    // ends in an ellipsis.
    StatusBar1->setMinimumHeight(DesignPixels(StatusBar1, 60));
    StatusBar1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *status = new QGridLayout(StatusBar1);
    status->setContentsMargins(16, 3, 4, 3);
    status->setHorizontalSpacing(4);
    status->setVerticalSpacing(0);
    // The stretches are the gaps between the design's left edges: 191 − 16 = 175, 504 − 191 = 313,
    // 676 − 504 = 172 and 1067 − 676 = 391, where 1067 is 1083 less the 16 margin.
    const int stretches[] = {175, 313, 172, 391};
    for (int column = 0; column < 4; ++column)
        status->setColumnStretch(column, stretches[column]);
    // Each label is placed at a given column and row of the grid with a column span;
    // lblModuleCount, for example, spans columns 0 and 1 of the second row.
    const auto label = [this, status](const char *name, int column, int line, int span) {
        auto *l = new TElidingLabel(StatusBar1);
        l->setObjectName(QString::fromLatin1(name));
        status->addWidget(l, line, column, 1, span);
        return l;
    };
    lbRefLocalId = label("lbRefLocalId", 0, 0, 1);
    lbRefTitle = label("lbRefTitle", 1, 0, 1);
    lbTaskLocaleId = label("lbTaskLocaleId", 2, 0, 1);
    lbTaskTitle = label("lbTaskTitle", 3, 0, 1);
    lblModuleCount = label("lblModuleCount", 0, 1, 2);
    lblDictCount = label("lblDictCount", 2, 1, 1);
    lblTaskModuleCnt = label("lblTaskModuleCnt", 0, 2, 2);
    lblTaskDictCnt = label("lblTaskDictCnt", 2, 2, 2);
    lblTranslateProgress = label("lblTranslateProgress", 3, 1, 1);
    bottom->addWidget(StatusBar1);
    pnlError->resize(pnlError->width(), DesignPixels(pnlError, 160));
    splr1->addWidget(tlResource);
    splr1->addWidget(pnlError);
    splr1->setStretchFactor(0, 1);
    splr1->setStretchFactor(1, 0);
    splr1->setCollapsible(0, false);
    // Only the error panel may collapse; the grid always keeps some height.
    splr1->setCollapsible(1, true);
    // The grid gets the window height less menu bar, top bar, error panel and handle: 617 − 27 −
    // 33 − 160 − 8 = 389 design pixels, and the panel gets 160.
    splr1->setSizes({617 - 27 - 33 - 160 - 8, 160});
    column->addWidget(splr1, 1);
    setCentralWidget(central);

    connect(edtSearch, &QLineEdit::textChanged, this, &TfrmEditor::edtSearchChange);
    // Return runs a search only when the text changed since the last one (edtSearchChange sets the
    // flag, actFindExecute clears it), so pressing Return again on the same text does nothing.
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] {
        if (FSearchDefault)
            FCommands.actFind->Execute();
    });
    // Ctrl+F anywhere in the window moves to the search box; FocusSearch ignores it while
    // searching is disabled.
    auto *findKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    findKey->setContext(Qt::WindowShortcut);
    connect(findKey, &QShortcut::activated, this, &TfrmEditor::FocusSearch);
}

void TfrmEditor::CreateCommands()
{
    actmng1 = new TCommandManager(this);
    actmng1->setObjectName(QStringLiteral("actmng1"));
    // Creates a named command, stores it in the given FCommands slot, sets its design caption and
    // optional hint, and returns it so keys, rule and action can be chained. Captions listed in
    // LoadInterfaceTexts are replaced there; the other commands keep these.
    const auto add = [this](TCommand *&slot, const char *name, const char *designCaption, const char *hint) -> TCommand & {
        TCommand *command = actmng1->Add(QString::fromLatin1(name));
        slot = command;
        command->setText(QString::fromUtf8(designCaption));
        if (hint && *hint)
            command->Hint(QString::fromUtf8(hint));
        addAction(command);   // shortcuts work while the window is active
        return *command;
    };
    // Shared rule for commands that must not run while a translation job writes into the task.
    const auto jobIdle = [this] { return !FTranslating; };

    add(FCommands.actOpenRefer, "actOpenRefer", "打开参照(&R)", "打开参照语言包")
        .Keys(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O))
        .Rule(jobIdle)
        .Action([this] { actOpenReferExecute(); });
    add(FCommands.actNewTask, "actNewTask", "新建任务(&N)", "新建翻译任务")
        .Keys(QKeySequence(Qt::CTRL | Qt::Key_N))
        .Rule([this] { return FRefer.Loaded() && !FTranslating; })
        .Action([this] { actNewTaskExecute(); });
    add(FCommands.actOpenTask, "actOpenTask", "打开任务(&O)", "打开翻译任务")
        .Keys(QKeySequence(Qt::CTRL | Qt::Key_O))
        .Rule([this] { return FRefer.Loaded() && !FTranslating; })
        .Action([this] { actOpenTaskExecute(); });
    // Saving needs unsaved edits on a valid task and no running job; ConfirmDiscard depends on
    // this rule after it has stopped the job.
    add(FCommands.actSave, "actSave", "保存(&S)", "保存更改")
        .Keys(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F1))
        .Rule([this] { return FEdited && FTask.Valid() && !FTranslating; })
        .Action([this] { actSaveExecute(); });
    add(FCommands.actSaveAs, "actSaveAs", "另存为(&A)", "另存为")
        .Keys(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S))
        .Rule([this] { return FTask.Valid() && !FTranslating; })
        .Action([this] { actSaveAsExecute(); });
    add(FCommands.actClose, "actClose", "关闭(&E)", "关闭翻译任务")
        .Rule([this] { return FTask.Loaded(); })
        .Action([this] { actCloseExecute(); });
    add(FCommands.actCloseAll, "actCloseAll", "全部关闭(&Z)", "关闭参照语言包和翻译任务")
        .Rule([this] { return FRefer.Loaded() || FTask.Loaded(); })
        .Action([this] { actCloseAllExecute(); });
    add(FCommands.actEdtDescription, "actEdtDescription", "修改语言包说明(&Z)", "修改语言包说明")
        .Rule([this] { return FTask.Loaded() && !FTranslating; })
        .Action([this] { actEdtDescriptionExecute(); });
    add(FCommands.actCheckStr, "actCheckStr", "字符串格式错误(&Z)", "检查Format字符串格式错误")
        .Rule([this] { return FTask.Valid() && !FTranslating; })
        .Action([this] { actCheckStrExecute(); });
    // Enabled only when the loaded task's XML check found at least one error or warning, the same
    // test actCheckXmlExecute repeats.
    add(FCommands.actCheckXml, "actCheckXml", "Xml格式错误(&X)", "检查Xml格式错误")
        .Rule([this] {
            return FTask.Loaded() && (!FTask.XmlError().Errors().isEmpty() || !FTask.XmlError().Warnings().isEmpty());
        })
        .Action([this] { actCheckXmlExecute(); });
    add(FCommands.actModuleCheck, "actModuleCheck", "模块查重(&Y)", "检查重复模块")
        .Rule([this] { return FRefer.Valid(); })
        .Action([this] { actModuleCheckExecute(); });
    add(FCommands.actSimplify, "actSimplify", "精简(&Z)", nullptr)
        .Rule([this] { return FRefer.Valid(); })
        .Action([this] { actSimplifyExecute(); });
    add(FCommands.actCombine, "actCombine", "合并(&Y)", "语言包合并").Action([this] { actCombineExecute(); });
    // Online translation needs the reference, a valid task, a task path that exists on disk and no
    // job already running.
    const auto translateRule = [this] {
        return FRefer.Loaded() && FTask.Valid() && !TaskPath.isEmpty() && QFileInfo::exists(TaskPath) && !FTranslating;
    };
    add(FCommands.actBaidu, "actBaidu", "百度翻译(&X)", nullptr).Rule(translateRule).Action([this] { OnlineTranslate(TTranslateService::Baidu); });
    add(FCommands.actGoogle, "actGoogle", "谷歌翻译(&W)", nullptr).Rule(translateRule).Action([this] { OnlineTranslate(TTranslateService::Google); });
    add(FCommands.actBaiduGoogle, "actBaiduGoogle", "百度+谷歌翻译(&V)", nullptr).Rule([] { return false; });
    add(FCommands.actExportToDoubCsv, "actExportToDoubCsv", "导出双语CSV(&C)", nullptr)
        .Rule([this] { return FTask.Loaded(); })
        .Action([this] { actExportToDoubCsvExecute(); });
    add(FCommands.actNewUpdateTask, "actNewUpdateTask", "新建版本更新任务(&Z)", "新建版本更新任务")
        .Keys(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N))
        .Rule([] { return false; });
    add(FCommands.actPasProcess, "actPasProcess", "代码处理(&Y)", "PAS代码LoadLocale语句处理").Action([this] { TfrmPas::Execute(this); });
    // OnUpdate keeps the search box and search button enabled together with the command, since the
    // box is not bound to it by BindButton.
    add(FCommands.actFind, "actFind", "搜索", nullptr)
        .Rule([this] { return FRefer.Loaded() || FTask.Valid(); })
        .Action([this] { actFindExecute(); })
        .OnUpdate([this](TCommand &command) {
            edtSearch->setEnabled(command.isEnabled());
            btnSearch->setEnabled(command.isEnabled());
        });
    // Allowed while the grid is filtered even without a valid task, so the view can be switched
    // back to all rows; OnUpdate swaps the button caption between the two modes.
    add(FCommands.actUntranslate, "actUntranslate", "未翻译", nullptr)
        .Keys(QKeySequence(Qt::CTRL | Qt::Key_U))
        .Rule([this] { return FTask.Valid() || VisibleState == TVisibleState::Filtered; })
        .Action([this] { actUntranslateExecute(); })
        .OnUpdate([this](TCommand &command) {
            btnNotTrans->setEnabled(command.isEnabled());
            btnNotTrans->setText(VisibleState == TVisibleState::All ? sShowUntranslated : sShowAll);
        });
    // Both write the grid to a chosen file through SaveGrid and differ only in whether invalid
    // entries are dropped.
    add(FCommands.actSaveNew, "actSaveNew", "合并另存", nullptr)
        .Rule([this] { return FTask.Valid() && !FTranslating; })
        .Action([this] { SaveGrid(false); });
    add(FCommands.actDeleteZoom, "actDeleteZoom", "一键去除无效词条", nullptr)
        .Rule([this] { return FTask.Valid() && !FTranslating; })
        .Action([this] { SaveGrid(true); });

    add(FCommands.actExportTranslation, "actExportTranslation", "Export for Translation…", "Export the pair as PO or XLIFF for translation tools")
        .Rule([this] { return FRefer.Valid() && FTask.Valid() && !FTranslating; })
        .Action([this] { actExportTranslationExecute(); });
    add(FCommands.actImportTranslation, "actImportTranslation", "Import Translations…", "Import the translations of a PO or XLIFF file into the task")
        .Rule([this] { return FRefer.Valid() && FTask.Valid() && !FTranslating; })
        .Action([this] { actImportTranslationExecute(); });

    const TEditorCommands &c = FCommands;
    const auto place = [this](int menu, std::initializer_list<TCommand *> commands) {
        for (TCommand *command : commands)
            FMenus[menu]->addAction(command);
    };
    // Menu indices follow the order in which FMenus was filled in CreateLayout.
    place(0, {c.actOpenRefer, c.actNewTask, c.actOpenTask, c.actSave, c.actSaveAs, c.actClose, c.actCloseAll});
    place(1, {c.actEdtDescription});
    place(2, {c.actCheckStr, c.actCheckXml, c.actModuleCheck});
    place(3, {c.actSimplify, c.actCombine, c.actBaidu, c.actGoogle, c.actBaiduGoogle, c.actExportToDoubCsv});
    place(4, {c.actNewUpdateTask, c.actPasProcess});
    // Escape stops a job only when one runs and its method object exists; the command is added
    // after the menus were filled, so it lands at the end of the tools menu.
    add(FCommands.actStopTranslate, "actStopTranslate", "停止翻译(&T)", "翻译完当前请求后停止")
        .Keys(QKeySequence(Qt::Key_Escape))
        .Rule([this] { return FTranslating && FOnlineMethod; })
        .Action([this] { StopTranslateExecute(); });
    place(3, {c.actStopTranslate});
    // The exchange commands go below a separator at the end of the file menu.
    FMenus[0]->addSeparator();
    place(0, {c.actExportTranslation, c.actImportTranslation});

    BindButton(btnOpenRefer, FCommands.actOpenRefer);
    BindButton(btnOpenTask, FCommands.actOpenTask);
    BindButton(btnSave, FCommands.actSave);
    BindButton(btnSaveAs, FCommands.actSaveAs);
    BindButton(btnSaveNew, FCommands.actSaveNew);
    BindButton(btnDeleteZoom, FCommands.actDeleteZoom);
    BindButton(btnSearch, FCommands.actFind);
    BindButton(btnNotTrans, FCommands.actUntranslate);
}

// A button runs its command and follows its enabled state, but keeps a
// caption of its own.
void TfrmEditor::BindButton(QAbstractButton *button, TCommand *command)
{
    // A click calls the command's Execute; enabledChanged keeps the button's state in step
    // afterwards, and the setEnabled below copies the state the command has now.
    connect(button, &QAbstractButton::clicked, command, [command] { command->Execute(); });
    connect(command, &QAction::enabledChanged, button, &QWidget::setEnabled);
    button->setEnabled(command->isEnabled());
    // The tooltip is copied once; a tooltip set later on the command does not reach the button.
    button->setToolTip(command->toolTip());
}

void TfrmEditor::InitInterface()
{
    const TEditorCommands &c = FCommands;
    // The advanced menu is hidden as a whole and several tool commands one by one; btnSaveNew and
    // btnDeleteZoom are hidden while their commands stay in place.
    c.actSimplify->setVisible(false);
    FMenus[4]->menuAction()->setVisible(false);
    for (TCommand *command : {c.actPasProcess, c.actNewUpdateTask, c.actBaidu, c.actGoogle, c.actBaiduGoogle, c.actModuleCheck})
        command->setVisible(false);
    btnSaveNew->setVisible(false);
    btnDeleteZoom->setVisible(false);
    LoadInterfaceTexts();
    // When the interface language changes, captions are reloaded and both label sets are rebuilt,
    // since their prefixes come from the language strings.
    new TLanguageMenu(menuBar(), [this] {
        LoadInterfaceTexts();
        ShowReferInfo();
        ShowTaskInfo();
    });
}

void TfrmEditor::LoadInterfaceTexts()
{
    // Strings are loaded first because every caption set below reads from them.
    LoadAppStrings(InterfaceLanguage());
    const TEditorCommands &c = FCommands;
    const std::pair<TCommand *, const QString *> captions[] = {
        {c.actOpenRefer, &sOpenReferCaption}, {c.actNewTask, &sNewTaskCaption},
        {c.actOpenTask, &sOpenTaskCaption},   {c.actSave, &sSaveCaption},
        {c.actSaveAs, &sSaveAsCaption},       {c.actClose, &sCloseCaption},
        {c.actCloseAll, &sCloseAllCaption},   {c.actEdtDescription, &sEditDescriptionCaption},
        {c.actCheckStr, &sCheckStrCaption},   {c.actCheckXml, &sCheckXmlCaption},
        {c.actModuleCheck, &sModuleCheckCaption}, {c.actSimplify, &sSimplifyCaption},
        {c.actCombine, &sCombineCaption},     {c.actExportToDoubCsv, &sExportCsvCaption},
        {c.actFind, &sSearchCaption},
    };
    for (const auto &[command, caption] : captions)
        command->setText(*caption);
    // Update reruns OnUpdate so btnNotTrans gets its caption in the new language.
    FCommands.actUntranslate->Update();
    // The reference button keeps a caption of its own that differs from its command's, which
    // BindButton allows.
    btnOpenRefer->setText(sChangeReferCaption);
    btnOpenTask->setText(sOpenTaskCaption);
    btnSave->setText(sSaveCaption);
    btnSaveAs->setText(sSaveAsCaption);
    lbSearch->setText(sSearchLabel);
    btnSearch->setText(sSearchCaption);
    mItDelete->setText(sDeleteCaption);
    FGrid->SetHeaders({sIdentColumn, sReferenceColumn, sTranslateColumn});
    const QString *menus[] = {&sMenuFile, &sMenuEdit, &sMenuCheck, &sMenuTools, &sMenuAdvance};
    for (int i = 0; i < 5; ++i)
        FMenus[i]->setTitle(*menus[i]);
    LoadHabitTexts();
}

QLabel *TfrmEditor::StatusLabel(const QString &name) const
{
    // Looks up a status label by object name among the status bar's children; the result is null
    // when no child has that name.
    return StatusBar1->findChild<QLabel *>(name);
}

// ---------------------------------------------------------------------------
// State

void TfrmEditor::Clear()
{
    // The job is stopped first because it writes into FTask, which is emptied next.
    StopTranslation();
    FTask.Clear();
    FStrError.Clear();
    // Old check messages go with the task, so a later click in the memo finds nothing to jump to;
    // the memo gets the report for an empty list.
    FShownMessages.clear();
    mmoStrError->setPlainText(TCheckStrError::Report({}));
    ShowTaskInfo();
    FEdited = false;
    FTranslating = false;
    TaskPath.clear();
    // The view returns to showing all rows, and the grid is then rebuilt from the reference alone.
    SetVisibleState(TVisibleState::All);
    RefreshGrid();
    TaskReplaced();
}

void TfrmEditor::RefreshGrid()
{
    // While refreshes are deferred, only FGridStale records that a rebuild is owed; a later call
    // with the flag clear rebuilds and resets it.
    if (FGridDeferred) {
        FGridStale = true;
        return;
    }
    FGridStale = false;
    TLAction->UpdateTree(&FRefer, &FTask, FGrid);
}

void TfrmEditor::ClearAll()
{
    Clear();
    FRefer.Clear();
    ShowReferInfo();
    // Calls UpdateTree directly instead of RefreshGrid, so the emptied grid is shown even while
    // refreshes are deferred; Clear's earlier rebuild still used the old reference.
    TLAction->UpdateTree(&FRefer, &FTask, FGrid);
}

std::optional<TModalResult> TfrmEditor::AskSaveChanges()
{
    // Without edits there is no question, and nullopt means there is nothing to save; any answer
    // other than yes, no or cancel also gives nullopt.
    if (!FEdited)
        return std::nullopt;
    const TModalResult answer = Prompts().Message(sSaveChanges, QStringLiteral("Quillon"), TButtons::YesNoCancel, TIcon::Question);
    if (answer == mrYes || answer == mrNo || answer == mrCancel)
        return answer;
    return std::nullopt;
}

void TfrmEditor::ShowReferInfo()
{
    lbRefLocalId->setText(sSourceLocaleID + FRefer.LocaleID());
    lbRefTitle->setText(sTitleLabel + FRefer.Title());
    // Each count follows a colon after its prefix: 12 modules give the prefix followed by ":12".
    lblModuleCount->setText(sSourceModuleCount + u':' + QString::number(FRefer.ModuleNames().size()));
    lblDictCount->setText(sSourceEntryCount + u':' + QString::number(FRefer.ChildCount()));
}

void TfrmEditor::ShowTaskInfo()
{
    lbTaskLocaleId->setText(sTaskLocaleID + FTask.LocaleID());
    lbTaskTitle->setText(sTitleLabel + FTask.Title());
    lblTaskModuleCnt->setText(sTaskModuleCount + u':' + QString::number(FTask.ModuleNames().size()));
    lblTaskDictCnt->setText(sTaskEntryCount + u':' + QString::number(FTask.ChildCount()));
}

void TfrmEditor::FocusSearch()
{
    if (!edtSearch->isEnabled())
        return;
    edtSearch->setFocus(Qt::ShortcutFocusReason);
    edtSearch->selectAll();
}

void TfrmEditor::SetVisibleState(TVisibleState state)
{
    // Only records the mode; the rows are filtered by the callers. The null check lets this run
    // before CreateCommands has made the command.
    VisibleState = state;
    if (FCommands.actUntranslate)
        FCommands.actUntranslate->Update();
}

void TfrmEditor::ToggleVisibleState()
{
    SetVisibleState(VisibleState == TVisibleState::All ? TVisibleState::Filtered : TVisibleState::All);
}

void TfrmEditor::RestoreFromOtherStart()
{
    // Clears only the minimized flag and keeps a maximized or full-screen state; show, raise and
    // activate then bring the window to the front.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TfrmEditor::actOpenReferExecute()
{
    // An empty path means the dialog was cancelled.
    const QString path = Prompts().OpenFile(kPackFilter);
    if (path.isEmpty())
        return;
    // A parse error leaves the reference cleared; the grid and the labels
    // show that before the error reaches the command boundary.
    struct Refresh
    {
        TfrmEditor *w;
        ~Refresh()
        {
            w->RefreshGrid();
            w->ShowReferInfo();
        }
    } refresh{this};
    // The busy cursor is declared after refresh, so it is restored before the grid and labels are
    // redrawn, on success and on a thrown error alike.
    const TBusyCursor busy;
    FRefer.LoadResource(path);
    NoteOpened(path, QString());
}

void TfrmEditor::actOpenTaskExecute()
{
    const QString path = Prompts().OpenFile(kPackFilter);
    if (path.isEmpty())
        return;
    // Cancel in the save question, a cancelled Save As or a failed save
    // leave the open task and its edits as they are.
    if (FTask.Loaded()) {
        if (!ConfirmDiscard())
            return;
        Clear();
    }
    OpenTaskFile(path);
    TaskPath = path;
    NoteOpened(QString(), path);
}

void TfrmEditor::OpenTaskFile(const QString &Path)
{
    // A file that no longer exists is passed over silently, with no prompt.
    if (!QFileInfo::exists(Path))
        return;
    // Task labels are updated on every exit from here, including a thrown error.
    struct Refresh
    {
        TfrmEditor *w;
        ~Refresh() { w->ShowTaskInfo(); }
    } refresh{this};
    // A true result means the task loaded as usable and only the grid needs rebuilding; false
    // leads to the two repair paths below.
    if (LoadTaskBusy(Path)) {
        RefreshGrid();
        return;
    }
    // A pack with XML errors can only be inspected and is then closed; a pack whose description
    // alone is invalid can be repaired through the description dialog, after which the grid is
    // rebuilt.
    if (FTask.XmlError().ErrorFound()) {
        const TModalResult answer = Prompts().Message(sPackDamagedShowErrors, sWarning, TButtons::YesNo, TIcon::Warning);
        if (answer == mrYes)
            FCommands.actCheckXml->Execute();
        FCommands.actClose->Execute();
    } else if (!FTask.DesValid()) {
        const TModalResult answer = Prompts().Message(sPackDamagedFix, sWarning, TButtons::YesNo, TIcon::Warning);
        if (answer == mrYes) {
            FCommands.actEdtDescription->Execute();
            TLAction->UpdateTree(&FRefer, &FTask, FGrid);
        } else {
            FCommands.actClose->Execute();
        }
    }
}

bool TfrmEditor::ConfirmDiscard()
{
    // nullopt (no edits, or no clear answer) and No both let the caller go on without saving.
    const std::optional<TModalResult> answer = AskSaveChanges();
    if (answer == mrCancel)
        return false;
    // The task is about to go: a job writing into it ends first.
    StopTranslation();
    // Yes saves through actSave, whose rule needs !FTranslating, which StopTranslation has just
    // made true; if FEdited is still set afterwards, the save failed or its Save As was cancelled,
    // and the discard is refused.
    if (answer == mrYes) {
        TCommand *save = FCommands.actSave;
        if (save->Allowed())
            save->Execute();
        if (FEdited)
            return false;
    }
    return true;
}

void TfrmEditor::actCloseExecute()
{
    if (ConfirmDiscard())
        Clear();
}

void TfrmEditor::actCloseAllExecute()
{
    if (ConfirmDiscard())
        ClearAll();
}

bool TfrmEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release on the memo's viewport is handled; every other event passes
    // straight through.
    if (mmoStrError && watched == mmoStrError->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The memo moves its caret only after this filter, and not at all
        // when the click falls inside a selection: the line is the one under
        // the mouse.
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        RunGuarded([this, at] { mmoStrErrorClick(mmoStrError->cursorForPosition(at).block()); });
    }
    // The event is passed on in every case, so the memo still handles the click itself.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmEditor::closeEvent(QCloseEvent *event)
{
    bool close = true;
    // The question runs guarded; Cancel or a failed save leaves close false, the event is ignored
    // and the window stays open.
    RunGuarded([&] { close = ConfirmDiscard(); });
    if (close)
        WindowClosing();
    if (close)
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------
// Saving

void TfrmEditor::actSaveExecute()
{
    // Focus moves to the grid and the open cell editor is committed first, so text still being
    // typed is in the task when it is written.
    tlResource->setFocus();
    tlResource->CommitEditor();
    // With a path that still exists on disk the task is written in place; for a new task or a
    // deleted file, Save As asks for a name.
    if (!TaskPath.isEmpty() && QFileInfo::exists(TaskPath)) {
        FTask.SaveResource(TaskPath);
        FEdited = false;
        return;
    }
    actSaveAsExecute();
}

void TfrmEditor::actSaveAsExecute()
{
    const QString chosen = Prompts().SaveFile(kPackFilter);
    if (chosen.isEmpty())
        return;
    tlResource->setFocus();
    tlResource->CommitEditor();
    // The extension is forced to .mui: a name chosen as "pack.txt" is written as "pack.mui", and
    // ConfirmReplace asks about that file if it exists.
    const QString path = ChangeFileExt(chosen, QStringLiteral(".mui"));
    if (!ConfirmReplace(chosen, path))
        return;
    FTask.SaveResource(path);
    // TaskPath follows the saved copy, so later saves go there.
    TaskPath = path;
    FEdited = false;
    NoteOpened(QString(), path);
}

// Merge-save and removal of invalid entries write another file; the task
// itself is not written, so its changed state stays as it was.
void TfrmEditor::SaveGrid(bool UseAutoClear)
{
    const QString chosen = Prompts().SaveFile(kPackFilter);
    if (chosen.isEmpty())
        return;
    const QString path = ChangeFileExt(chosen, QStringLiteral(".mui"));
    if (!ConfirmReplace(chosen, path))
        return;
    tlResource->setFocus();
    tlResource->CommitEditor();
    // UseAutoClear is true only for actDeleteZoom; the committed editor text is part of the grid
    // that is written.
    TLAction->SaveTree(&FTask, FGrid, path, UseAutoClear);
}

// ---------------------------------------------------------------------------
// Search and filters

void TfrmEditor::edtSearchChange()
{
    // Marks that the search text changed since the last search, which lets Return run one.
    FSearchDefault = true;
}

void TfrmEditor::actFindExecute()
{
    const QString text = edtSearch->text();
    // Empty search text returns to showing all rows; any other text puts the view in filtered mode
    // before SearchGrid runs.
    SetVisibleState(text.isEmpty() ? TVisibleState::All : TVisibleState::Filtered);
    SearchGrid(text);
    FSearchDefault = false;
}

void TfrmEditor::actUntranslateExecute()
{
    // Switches the grid between untranslated-only and all rows, then flips VisibleState to match.
    if (VisibleState == TVisibleState::All)
        TLAction->UntranslatedOnly(FGrid);
    else
        TLAction->AllVisible(FGrid);
    ToggleVisibleState();
}

// ---------------------------------------------------------------------------
// Description dialog: new task, description repair, combine

void TfrmEditor::actNewTaskExecute()
{
    // Only one description dialog at a time; a request while one is open does nothing.
    if (FDescriptionFrm)
        return;
    QString localeId, title, description, version;
    {
        // The dialog comes before the save question, so cancelling it leaves everything as it was.
        const std::unique_ptr<TDescriptionFrm> frm = std::make_unique<TDescriptionFrm>(this);
        FDescriptionFrm = frm.get();
        if (ShowModal(*frm) != QDialog::Accepted)
            return;
        frm->Get(localeId, title, description, version);
    }
    // Cancel in the save question, a cancelled Save As or a failed save keep
    // the open task and its edits; the new task is not made.
    if (FTask.Loaded()) {
        if (!ConfirmDiscard())
            return;
        Clear();
    }
    // Clear has shown the reference against an empty translation column;
    // what is typed from now on creates the new task's modules.
    FTask.NewResource(localeId, description, title, version);
    ShowTaskInfo();
    // Marked edited so that closing asks about saving the new task.
    FEdited = true;
    FUndo->resetClean();
    // With no path, the first save of the new task goes through Save As.
    TaskPath.clear();
}

void TfrmEditor::actEdtDescriptionExecute()
{
    if (FDescriptionFrm)
        return;
    const std::unique_ptr<TDescriptionFrm> frm = std::make_unique<TDescriptionFrm>(this);
    FDescriptionFrm = frm.get();
    // The dialog opens with the task's current values.
    frm->Load(FTask.LocaleID(), FTask.Title(), FTask.Description(), FTask.Ver());
    if (ShowModal(*frm) != QDialog::Accepted)
        return;
    QString localeId, title, description, version;
    frm->Get(localeId, title, description, version);
    // A task whose only fault was its description becomes editable as it
    // stands: its modules were read with it.
    FTask.Correct(localeId, description, title, version);
    ShowTaskInfo();
    FEdited = true;
    FUndo->resetClean();   // not on the undo stack: undoing never reaches the saved state
}

void TfrmEditor::actCombineExecute()
{
    if (FDescriptionFrm)
        return;
    const std::unique_ptr<TDescriptionFrm> frm = std::make_unique<TDescriptionFrm>(this);
    FDescriptionFrm = frm.get();
    // In combine mode the dialog's result is not checked: CombineFinished runs with whatever file
    // and pack count the dialog reports.
    frm->SetOption(TDescriptionFrm::CombineMode);
    ShowModal(*frm);
    CombineFinished(frm->CombinedFile(), frm->CombinedPackCount());
}

// ---------------------------------------------------------------------------
// Checks

void TfrmEditor::actCheckStrExecute()
{
    // The check reads both packs; its messages are kept so a click on a memo line can be mapped
    // back to its entry.
    FStrError.LoadFromFile(&FRefer, &FTask);
    FStrError.CheckError();
    // A message holds the entry's text, line breaks and all; each of its
    // lines leads to the entry.
    FShownMessages = FStrError.Messages();
    ShowMessages(mmoStrError, TCheckStrError::ReportHead(FShownMessages.size()), MessageTexts(FShownMessages));
    // A collapsed error panel is reopened to ErrorPanelHeight taken from the grid: sizes {600, 0}
    // become {440, 160}, and max keeps the grid at zero rather than negative when it is shorter.
    if (FStrError.Checked() && !FShownMessages.isEmpty()) {
        const QList<int> sizes = splr1->sizes();
        if (sizes.size() == 2 && sizes.at(1) == 0)
            splr1->setSizes({std::max(0, sizes.at(0) - ErrorPanelHeight), ErrorPanelHeight});
    }
}

void TfrmEditor::mmoStrErrorClick(const QTextBlock &block)
{
    // MessageAt maps the clicked line to a message index; a negative or out-of-range index is
    // ignored.
    const int shown = MessageAt(block);
    if (shown < 0 || shown >= FShownMessages.size())
        return;
    const QString &module = FShownMessages.at(shown).module;
    const QString &ident = FShownMessages.at(shown).ident;
    if (module.isEmpty() || ident.isEmpty())
        return;
    // The module row is found first, then the entry only among that module's children, so an entry
    // with the same identifier in another module is not matched.
    const int top = TLAction->FindNode(FGrid, colIdent, module);
    if (top < 0)
        return;
    // A filter may hide the entry: it is shown again to be focused.
    FGrid->SetVisible(top, true);
    const int row = TLAction->FindNode(FGrid, top, colIdent, ident);
    if (row < 0)
        return;
    FGrid->SetVisible(row, true);
    // Focus goes to the entry's task cell, then returns to the memo so the next line can be
    // clicked.
    FGrid->SetFocused(row, colTask);
    TLAction->Editing(FGrid, colTask, false);
    mmoStrError->setFocus(Qt::OtherFocusReason);
}

void TfrmEditor::actCheckXmlExecute()
{
    if (FChkXmlFrm)
        return;
    // Reads the checker filled when the task was loaded; when it found nothing, no dialog opens.
    TCheckXmlError &checker = FTask.XmlError();
    if (checker.Errors().isEmpty() && checker.Warnings().isEmpty())
        return;
    const std::unique_ptr<TChkXmlFrm> frm = std::make_unique<TChkXmlFrm>(this);
    FChkXmlFrm = frm.get();
    frm->SetTask(&FTask);
    frm->Load(&checker.Xml(), &checker.Errors(), &checker.Warnings());
    ShowModal(*frm);
}

void TfrmEditor::actModuleCheckExecute()
{
    // Shares FChkXmlFrm with the XML check, so either dialog blocks the other; the
    // duplicate-module check runs on the reference pack, notes its start and any finding in the
    // memo, then shows the dialog.
    if (FChkXmlFrm)
        return;
    const std::unique_ptr<TChkXmlFrm> frm = std::make_unique<TChkXmlFrm>(this);
    FChkXmlFrm = frm.get();
    frm->SetTask(&FRefer);
    mmoStrError->appendPlainText(QStringLiteral("进行模块查重………………"));
    TCheckXmlError &checker = FRefer.XmlError();
    frm->Load(&checker.Xml(), &checker.Errors(), &checker.Warnings());
    if (frm->CheckModule())
        mmoStrError->appendPlainText(QStringLiteral("存在重复模块！"));
    ShowModal(*frm);
}

// ---------------------------------------------------------------------------
// Pack tools

void TfrmEditor::actSimplifyExecute()
{
    const QString chosen = Prompts().SaveFile(kPackFilter);
    if (chosen.isEmpty())
        return;
    // The same forced extension and replace question as Save As apply; Simplify writes from the
    // reference pack only.
    const QString path = ChangeFileExt(chosen, QStringLiteral(".mui"));
    if (ConfirmReplace(chosen, path))
        FEditor->Simplify(&FRefer, path);
}

void TfrmEditor::actExportToDoubCsvExecute()
{
    const QString chosen = Prompts().SaveFile(kCsvFilter);
    if (chosen.isEmpty())
        return;
    if (!ConfirmReplace(chosen, ChangeFileExt(chosen, QStringLiteral(".csv"))))
        return;
    // What an open cell editor holds is part of what the grid shows.
    tlResource->CommitEditor();
    const TBusyCursor busy;
    TLAction->TreeListToCsvEx(&FRefer, &FTask, FGrid, chosen);
    // The status bar shows the file name without its folder.
    statusBar()->showMessage(QStringLiteral("Exported the grid → %1").arg(QFileInfo(chosen).fileName()));
}

void TfrmEditor::actExportTranslationExecute()
{
    QString chosen = Prompts().SaveFile(kExchangeSaveFilter);
    if (chosen.isEmpty())
        return;
    TExchangeFormat format;
    // A name without a known exchange extension gets ".po" and the PO format: "strings" becomes
    // "strings.po", while "strings.xlf" is exported as XLIFF.
    if (!ExchangeFormatOf(chosen, &format)) {
        chosen += QStringLiteral(".po");
        format = TExchangeFormat::Po;
    }
    // What an open cell editor holds is part of the task.
    tlResource->CommitEditor();
    const TBusyCursor busy;
    ExportTranslations(FRefer, FTask, chosen, format);
}

void TfrmEditor::actImportTranslationExecute()
{
    const QString chosen = Prompts().OpenFile(kExchangeOpenFilter);
    if (chosen.isEmpty())
        return;
    TExchangeFormat format;
    // An unknown extension is refused with an error naming the file before anything is read.
    if (!ExchangeFormatOf(chosen, &format))
        throw EQuillonError(chosen, QStringLiteral("not a PO (.po) or XLIFF (.xlf) file"));
    tlResource->CommitEditor();
    // Busy while the file is read; the summary is shown with the usual cursor.
    const TImportSummary summary = [&] { const TBusyCursor busy; return ImportTranslations(FRefer, FTask, chosen, format, false); }();
    // Only a changed task is marked edited and redrawn; a filtered view is filtered again so newly
    // translated entries drop out of it.
    if (summary.changed()) {
        FEdited = true;
        TLAction->UpdateTree(&FRefer, &FTask, FGrid);
        if (VisibleState == TVisibleState::Filtered)
            TLAction->UntranslatedOnly(FGrid);
        ShowTaskInfo();
    }
    QString text = summary.report();
    // At most 20 skipped items are listed: with 25 skipped, the message shows 20 of them and "(5
    // more skipped)".
    constexpr int Shown = 20;
    for (int i = 0; i < summary.skipped.size() && i < Shown; ++i)
        text += QStringLiteral("\n") + summary.skipped.at(i);
    if (summary.skipped.size() > Shown)
        text += QStringLiteral("\n(%1 more skipped)").arg(summary.skipped.size() - Shown);
    // A warning icon marks an import that did not complete.
    Prompts().Message(text.trimmed(), QStringLiteral("Import Translations"), TButtons::Ok,
                      summary.complete() ? TIcon::Information : TIcon::Warning);
}

// ---------------------------------------------------------------------------
// The grid

bool TfrmEditor::tlResourceEditing(int row, int column) const
{
    // Only entry rows (level 1 with no children) of a valid task are editable, and none while a
    // translation job may write into the task.
    return FTask.Valid() && !FTranslating && FGrid->Level(row) == 1 && !FGrid->HasChildren(row);
}

// Every change a committed cell makes to the task counts as an edit, also one
// made without typing (a cell emptied by Ctrl+D and confirmed with Enter).
void TfrmEditor::tlResourceEdited(int row, int column)
{
    // Only edits to the task column of entry rows become undo records through PushCellEdit.
    if (column != colTask || FGrid->Level(row) != 1)
        return;
    PushCellEdit(row);
}

// An editor left with Escape commits nothing, so the cell shows again what
// the task holds (Ctrl+D emptied it before the editor opened).
void TfrmEditor::tlResourceEditCancelled(int row, int column)
{
    if (column != colTask || row < 0 || FGrid->Level(row) != 1)
        return;
    // ReadStr looks the entry up by its module's identifier and its own, with an empty default
    // when the task lacks it.
    FGrid->SetText(row, colTask,
                   FTask.ReadStr(FGrid->TextString(FGrid->Parent(row), colIdent), FGrid->TextString(row, colIdent), QString()));
}

// The save dialog asks before replacing the name typed into it; when the file
// written is another (its extension forced), the question is asked here about
// that one. True when the file may be written.
bool TfrmEditor::ConfirmReplace(const QString &chosen, const QString &written)
{
    // If the written file is the name that was typed, the dialog has already asked; a file that
    // does not exist needs no question.
    if (QFileInfo(written).absoluteFilePath() == QFileInfo(chosen).absoluteFilePath() || !QFileInfo::exists(written))
        return true;
    const QString text = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(written));
    return Prompts().Message(text, QStringLiteral("Quillon"), TButtons::YesNo, TIcon::Warning) == mrYes;
}

void TfrmEditor::colTaskPropertiesChange(int row, int column)
{
    // Set on each keystroke in the task column before the editor commits, so Save and the close
    // question see the change at once.
    if (column == colTask)
        FEdited = true;
}

void TfrmEditor::tlResourceKeyDown(int &Key, Qt::KeyboardModifiers Shift)
{
    // Key is passed by reference, so the grid handler can change it; RecordRemoval wraps the
    // guarded handler and receives the same key.
    RecordRemoval(Key, [&] { RunGuarded([&] { TLAction->KeyDown(FGrid, Key, Shift, colTask); }); });
}

void TfrmEditor::tlResourceKeyUp(int &Key, Qt::KeyboardModifiers Shift)
{
    RunGuarded([&] {
        // A non-empty result is text the grid copied on this key release, and it goes to
        // FClipboard.
        const QString copied = TLAction->KeyUp(FGrid, Key, Shift, colTask, true);
        if (!copied.isEmpty())
            FClipboard.SetText(copied);
    });
}

// ---------------------------------------------------------------------------
// Geometry

void TfrmEditor::UpdateColumnWidths()
{
    // The two columns get equal widths from what is left after the identifier column and a 24
    // pixel allowance: a central width of 1083 with the identifier column at 200 gives (1083 − 200
    // − 24) / 2 = 429 each, and a result of zero or less leaves the widths unchanged.
    const int width = (centralWidget()->width() - tlResource->columnWidth(colIdent) - 24) / 2;
    if (width > 0) {
        tlResource->setColumnWidth(colRefer, width);
        tlResource->setColumnWidth(colTask, width);
    }
}

void TfrmEditor::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    UpdateColumnWidths();
}

void TfrmEditor::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The window is centred on its first show only, so it keeps its place when shown again after
    // being hidden.
    if (FPlaced)
        return;
    FPlaced = true;
    CentreOnScreen(this);
}

// ---------------------------------------------------------------------------
// Machine translation

void TfrmEditor::StopTranslation()
{
    if (FOnlineThread) {
        // StopAndWait blocks until the worker has ended, and the thread is freed before the method
        // object it was given.
        FOnlineThread->StopAndWait();
        FOnlineThread.reset();
    }
    FOnlineMethod.reset();
    // The flag is also cleared when no thread was running, so the job-blocked commands become
    // allowed again.
    FTranslating = false;
}

void TfrmEditor::OnlineTranslate(TTranslateService APIOption)
{
    StopTranslation();
    // FJobFactory, when set, supplies the job instead of a plain TTranslateMethod.
    FOnlineMethod = FJobFactory ? FJobFactory(&FRefer, &FTask, TaskPath, APIOption)
                                : std::make_unique<TTranslateMethod>(&FRefer, &FTask, TaskPath, APIOption);
    {
        // The dialog's language list comes from the job; cancelling returns with the job object
        // made but no thread started and FTranslating still false.
        TOnlineFrm dialog(this);
        dialog.SetOption(APIOption);
        dialog.Load(FOnlineMethod->GetSupportedLang());
        if (ShowModal(dialog) != QDialog::Accepted)
            return;
        FOnlineMethod->SetDstLang(dialog.GetDstLang());
        FOnlineMethod->SetAuth(dialog.GetAppId(), dialog.GetPassword());
    }
    // The handlers are set before the thread starts, and FTranslating is set before start as well,
    // so a progress post arriving at once is not dropped by TranslateProgress.
    FOnlineMethod->SetCallbackContext(this);
    FOnlineMethod->OnTranslating = [this](TTranslateMethod *, int Count) { OnTranslating(Count); };
    FOnlineMethod->OnCompleted = [this](TTranslateMethod *Sender) { TranslateCompleted(Sender); };
    FOnlineMethod->OnProgress = [this](int Pass, int Done, int ToDo) { TranslateProgress(Pass, Done, ToDo); };
    FOnlineThread = std::make_unique<TTranslateThread>(FOnlineMethod.get(), 0, 9999);
    FTranslating = true;
    FOnlineThread->start();
}

// Both callbacks run on this thread while the worker waits for them.
void TfrmEditor::OnTranslating(int Count)
{
    RefreshGridKeepingView();
    mmoStrError->appendPlainText(TTranslateMethod::ProgressLine(Count));
    FTranslating = true;
}

void TfrmEditor::TranslateCompleted(TTranslateMethod *Sender)
{
    // The flag is cleared first, so progress posts still queued are ignored and the job-blocked
    // commands are allowed again.
    FTranslating = false;
    for (const QString &line : Sender->CompletionLines())
        mmoStrError->appendPlainText(line);
    // The clean-up at the end may have taken entries back.
    RefreshGridKeepingView();
    ShowTaskInfo();
}

void TfrmEditor::TranslateProgress(int Pass, int Done, int ToDo)
{
    // Posted by the worker: it may arrive after the job has ended.
    if (!FTranslating)
        return;
    // On the second pass with 40 of 120 entries done, the label reads "Pass 2 of 3: 40 of 120
    // entries".
    lblTranslateProgress->setText(QStringLiteral("Pass %1 of 3: %2 of %3 entries").arg(Pass).arg(Done).arg(ToDo));
    lblTranslateProgress->adjustSize();
}

void TfrmEditor::StopTranslateExecute()
{
    // This only asks the job to end after its current request and does not wait; the completion
    // callback later clears FTranslating.
    if (!FTranslating || !FOnlineMethod)
        return;
    FOnlineMethod->StopAfterRequest();
    mmoStrError->appendPlainText(QStringLiteral("Stopping after the request under way..."));
}

void TfrmEditor::RefreshGridKeepingView()
{
    // Modules and entries are known by name: the rebuild makes new rows.
    QSet<QString> expanded;
    // Expanded modules are remembered by the text of their identifier cell.
    for (int m = 0; m < FGrid->TopCount(); ++m) {
        const int row = FGrid->TopRow(m);
        if (tlResource->isExpanded(FGrid->IndexOf(row)))
            expanded.insert(FGrid->TextString(row, colIdent));
    }
    // Focus is remembered as the module name plus, for an entry row, the entry name; a focused
    // module row leaves focusEntry null, and no focused row leaves both null.
    const int focused = FGrid->FocusedRow();
    const int column = FGrid->FocusedColumn();
    QString focusModule;
    QString focusEntry;
    if (focused >= 0 && focused < FGrid->Count()) {
        const int top = FGrid->Level(focused) == 0 ? focused : FGrid->Parent(focused);
        focusModule = FGrid->TextString(top, colIdent);
        if (top != focused)
            focusEntry = FGrid->TextString(focused, colIdent);
    }
    // The scroll position is saved before the rebuild replaces the rows.
    const int scroll = tlResource->verticalScrollBar()->value();

    TLAction->UpdateTree(&FRefer, &FTask, FGrid);

    int focusRow = -1;
    for (int m = 0; m < FGrid->TopCount(); ++m) {
        const int row = FGrid->TopRow(m);
        const QString name = FGrid->TextString(row, colIdent);
        if (expanded.contains(name)) {
            FGrid->SetExpanded(row, true);
            tlResource->expand(FGrid->IndexOf(row));
        }
        // Only the first module with the remembered name takes the focus; later matches are
        // skipped.
        if (focusRow >= 0 || focusModule.isNull() || name != focusModule)
            continue;
        focusRow = row;
        // If no child has the remembered entry name, focus stays on the module row.
        for (int k = 0; k < FGrid->ChildCount(row) && !focusEntry.isNull(); ++k) {
            if (FGrid->Text(FGrid->Child(row, k), colIdent) == focusEntry) {
                focusRow = FGrid->Child(row, k);
                break;
            }
        }
    }
    if (focusRow >= 0)
        FGrid->SetFocused(focusRow, column < 0 ? 0 : column);
    // Layout runs before the scroll value is restored, so the scroll range already covers the
    // rebuilt rows.
    tlResource->doItemsLayout();
    tlResource->verticalScrollBar()->setValue(scroll);
}
