// The habits a translator brings from other editors, added to the main
// window: undo and redo, keys people expect, files from the command line, a
// later start, drops and the recent list, recovery copies of unsaved work,
// search options, the detail pane and the status line.
#include "editor/MainWindow.h"

#include "editor/GridUndo.h"
#include "editor/RecentFiles.h"
#include "grid/GridActionsInterface.h"
#include "grid/GridColumns.h"
#include "grid/GridSearch.h"
#include "packs/LocaleResource.h"
#include "platform/QuillonError.h"
#include "platform/RecoveryStore.h"
#include "platform/TreeList.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Commands.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"

#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <optional>
#include <QTextBlock>
#include <QPushButton>
#include <QToolButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

namespace {

// The default interval of the recovery copies in milliseconds: 60 * 1000 = 60000, one minute.
// SetAutosaveInterval replaces it, and the timer runs only once UseRecoveryStore has been given a
// store.
constexpr int kAutosaveMs = 60 * 1000;
// The title when no task is loaded, and the suffix after " — " when one is (see FollowState).
const QString kCaption = QStringLiteral("Quillon V1.2");

// Answers the next open-file question with a path given beforehand and hands
// every other question to the prompts installed before, so that files from
// the command line, a drop or the recent list take the very flows of the
// open commands (save question included).
class TGivenPathPrompts : public IPrompts
{
public:
    // FBefore keeps what was installed, so the destructor can put it back. FPrevious keeps the
    // active prompts, which get every question but the first open dialog. Both are read in the
    // initializer list, before SetPrompts(this), so they name what was there before this object.
    explicit TGivenPathPrompts(const QString &path)
        : FPath(path), FBefore(InstalledPrompts()), FPrevious(Prompts())
    {
        SetPrompts(this);
    }
    // Puts back the prompts found at construction. Callers make this object a const local in a
    // scope that holds one Execute, so the override lasts just as long as that command.
    ~TGivenPathPrompts() override { SetPrompts(FBefore); }
    // Copying is deleted, because each copy's destructor would reinstall the earlier prompts once
    // more.
    TGivenPathPrompts(const TGivenPathPrompts &) = delete;
    TGivenPathPrompts &operator=(const TGivenPathPrompts &) = delete;

    // Passed through, so the save question that an open command asks still reaches the user as
    // usual.
    TModalResult Message(const QString &text, const QString &caption, TButtons buttons, TIcon icon) override
    {
        return FPrevious.Message(text, caption, buttons, icon);
    }
    void Error(const QString &text) override { FPrevious.Error(text); }
    // The first open-file question gets the given path, with no dialog shown. Any later one in the
    // same command shows the real dialog through the previous prompts.
    QString OpenFile(const QString &filter, const QString &caption) override
    {
        if (FUsed)
            return FPrevious.OpenFile(filter, caption);
        FUsed = true;
        return FPath;
    }
    // Passed through, so a Save As that the open command asks for (saving a new task first) still
    // shows its dialog.
    QString SaveFile(const QString &filter, const QString &caption) override
    {
        return FPrevious.SaveFile(filter, caption);
    }
    QString SelectFolder(const QString &caption, const QString &start) override
    {
        return FPrevious.SelectFolder(caption, start);
    }

private:
    // The absolute path that answers the first OpenFile.
    QString FPath;
    IPrompts *FBefore;
    IPrompts &FPrevious;
    // Set by the first OpenFile, so the given path answers at most one question.
    bool FUsed = false;
};

// An event filter made of a function.
class TEventHook : public QObject
{
public:
    // The parent owns the hook, so it is deleted together with the widget it is made for.
    TEventHook(QObject *parent, std::function<bool(QEvent *)> hook) : QObject(parent), FHook(std::move(hook)) {}

protected:
    // The watched object is ignored, so each hook serves a single object. A true result consumes
    // the event; false lets it go on to its target.
    bool eventFilter(QObject *, QEvent *event) override { return FHook(event); }

private:
    std::function<bool(QEvent *)> FHook;
};

// Only the file's extension is checked, not its contents, and case does not matter: "Lang.MUI"
// passes.
bool IsPackFile(const QString &path)
{
    return path.endsWith(QStringLiteral(".mui"), Qt::CaseInsensitive);
}

// Keeps local files with the pack extension. Remote URLs and other files are left out. A null mime
// or one without URLs gives an empty list.
QStringList DroppedPacks(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile() && IsPackFile(url.toLocalFile()))
            files.append(url.toLocalFile());
    return files;
}

// Always formatted with English grouping, whatever the system locale is. For example, 1234567
// becomes "1,234,567".
QString Number(qsizetype n)
{
    return QLocale(QLocale::English).toString(qlonglong(n));
}

// The letter after '&' in a menu title, lower-cased; null when there is none.
QChar AccessKey(const QString &title)
{
    // Only the first '&' counts. "&File" gives 'f', while a title that ends in '&' or has none
    // gives a null QChar.
    const qsizetype at = title.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < title.size() ? title.at(at + 1).toLower() : QChar();
}

} // namespace

// Expects the commands, FMenus (indexes 0 to 2 are used), Panel1, FGrid, tlResource and
// mmoStrError to exist already, since it adds to all of them. It ends by running FollowState, so
// the title and counts are right from the first paint.
void TfrmEditor::CreateHabits()
{
    // Made first, because FillRecentMenu below reads it.
    FRecent = std::make_unique<TRecentFiles>();
    setAcceptDrops(true);

    // Undo and redo of the changes made in the grid.
    FUndo = new QUndoStack(this);
    // Past 1000 steps the stack drops its oldest commands, so undo goes back at most 1000 edits.
    FUndo->setUndoLimit(1000);
    // Registers a command under its object name, stores it in its FCommands member, and adds it to
    // the window so its shortcut works even when no open menu shows it. It returns the command for
    // the chained builder calls.
    const auto add = [this](TCommand *&slot, const char *name, const QString &caption) -> TCommand & {
        TCommand *command = actmng1->Add(QString::fromLatin1(name));
        slot = command;
        command->setText(caption);
        addAction(command);
        return *command;
    };
    // Disabled while a job runs, because the job writes and saves the task itself. Its text names
    // the step that would be undone, for example "Undo " followed by the top command's text.
    add(FCommands.actUndo, "actUndo", QStringLiteral("Undo"))
        .Keys(QKeySequence(Qt::CTRL | Qt::Key_Z))
        .Rule([this] { return FUndo->canUndo() && !FTranslating; })
        .Action([this] { UndoRedo(true); })
        .OnUpdate([this](TCommand &command) {
            command.setText(FTranslating ? QStringLiteral("Undo (not while a translation runs)")
                            : FUndo->canUndo() ? QStringLiteral("Undo %1").arg(FUndo->undoText())
                                                : QStringLiteral("Undo"));
        });
    // Redo gets no Keys call here; its two shortcuts are set just below.
    add(FCommands.actRedo, "actRedo", QStringLiteral("Redo"))
        .Rule([this] { return FUndo->canRedo() && !FTranslating; })
        .Action([this] { UndoRedo(false); })
        .OnUpdate([this](TCommand &command) {
            command.setText(FTranslating ? QStringLiteral("Redo (not while a translation runs)")
                            : FUndo->canRedo() ? QStringLiteral("Redo %1").arg(FUndo->redoText())
                                                : QStringLiteral("Redo"));
        });
    // setShortcuts replaces the whole list, so Ctrl+Shift+Z and Ctrl+Y both redo.
    FCommands.actRedo
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The two F3 commands are disabled while the grid has no rows.
    const auto gridFilled = [this] { return FGrid->Count() > 0; };
    add(FCommands.actNextUntranslated, "actNextUntranslated", QStringLiteral("Next Untranslated"))
        .Keys(QKeySequence(Qt::Key_F3))
        .Rule(gridFilled)
        .Action([this] { GoToUntranslated(true); });
    add(FCommands.actPrevUntranslated, "actPrevUntranslated", QStringLiteral("Previous Untranslated"))
        .Keys(QKeySequence(Qt::SHIFT | Qt::Key_F3))
        .Rule(gridFilled)
        .Action([this] { GoToUntranslated(false); });
    // The undo and untranslated commands go at the end of the second menu, each pair after a
    // separator.
    FMenus[1]->addSeparator();
    FMenus[1]->addAction(FCommands.actUndo);
    FMenus[1]->addAction(FCommands.actRedo);
    FMenus[1]->addSeparator();
    FMenus[1]->addAction(FCommands.actNextUntranslated);
    FMenus[1]->addAction(FCommands.actPrevUntranslated);

    // Ctrl+S saves as well; the design's key stays the first.
    TCommand *save = FCommands.actSave;
    // shortcut() is the primary key. Reading it before setShortcuts keeps the design's key first
    // and adds Ctrl+S second.
    save->setShortcuts({save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S)});
    // Ctrl+U in an open cell editor toggles the filter, not the line edit's erase.
    tlResource->SetWindowKeys({QKeySequence(Qt::CTRL | Qt::Key_U)});

    // File > Recent.
    FMenus[0]->addSeparator();
    // The Recent submenu goes at the end of the first menu, after a separator.
    FRecentMenu = FMenus[0]->addMenu(QStringLiteral("&Recent"));
    FRecentMenu->setObjectName(QStringLiteral("mnuRecent"));
    // Filled now from the empty list; it is disabled until it has items.
    FillRecentMenu();

    // View: the detail pane.
    FViewMenu = menuBar()->findChild<QMenu *>(QStringLiteral("mnuView"));
    // An existing "mnuView" menu is reused. Otherwise one is made with the menu bar's font and
    // placed before the third menu.
    if (!FViewMenu) {
        FViewMenu = new QMenu(QStringLiteral("&View"), menuBar());
        FViewMenu->setObjectName(QStringLiteral("mnuView"));
        FViewMenu->setFont(menuBar()->font());
        menuBar()->insertMenu(FMenus[2]->menuAction(), FViewMenu);
    }
    // Closable and movable, but not floatable.
    FDetailPane = new QDockWidget(QStringLiteral("Details"), this);
    FDetailPane->setObjectName(QStringLiteral("dockDetail"));
    FDetailPane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    // Its two text panes are made when it is first shown: the start stays quick.
    addDockWidget(Qt::BottomDockWidgetArea, FDetailPane);
    // Hidden at start. The View entry or the stored settings (UseSettings) show it.
    FDetailPane->hide();
    // toggleViewAction checks and unchecks itself with the dock's visibility, so the menu entry
    // always matches the pane.
    QAction *toggleDetail = FDetailPane->toggleViewAction();
    toggleDetail->setText(QStringLiteral("&Details of the Entry"));
    FViewMenu->addAction(toggleDetail);
    // All three signals refill the pane. FillDetailPane returns at once while the pane is hidden,
    // so focus moves and edits cost nothing then.
    connect(FDetailPane, &QDockWidget::visibilityChanged, this, [this] { FillDetailPane(); });
    connect(FGrid, &TTreeList::FocusChanged, this, [this] { FillDetailPane(); });
    connect(FGrid, &QAbstractItemModel::dataChanged, this, [this] { FillDetailPane(); });

    // Search options in a small drop-down beside the search box, so that the
    // search row still fits a narrow window.
    auto *row = qobject_cast<QHBoxLayout *>(Panel1->layout());
    // InstantPopup opens the options menu on any click of the arrow.
    auto *options = new QToolButton(Panel1);
    options->setObjectName(QStringLiteral("btnSearchOptions"));
    options->setArrowType(Qt::DownArrow);
    options->setAutoRaise(true);
    options->setPopupMode(QToolButton::InstantPopup);
    options->setToolTip(QStringLiteral("Search options"));
    auto *optionsMenu = new QMenu(options);
    // On by default, the same default that UseSettings reads.
    chkSearchCase = optionsMenu->addAction(QStringLiteral("Ignore case"));
    chkSearchCase->setObjectName(QStringLiteral("chkSearchCase"));
    chkSearchCase->setCheckable(true);
    chkSearchCase->setChecked(true);
    // Off by default, matching the default of "Search/Identifiers".
    chkSearchIdent = optionsMenu->addAction(QStringLiteral("Search identifiers too"));
    chkSearchIdent->setObjectName(QStringLiteral("chkSearchIdent"));
    chkSearchIdent->setCheckable(true);
    options->setMenu(optionsMenu);
    // Placed just before btnSearch, only when the search row's layout is a QHBoxLayout.
    if (row)
        row->insertWidget(row->indexOf(btnSearch), options);
    // While search results are shown, changing an option runs the search again with the text still
    // in the box.
    for (QAction *box : {chkSearchCase, chkSearchIdent})
        connect(box, &QAction::toggled, this, [this] {
            // A search on show follows its options.
            if (VisibleState == TVisibleState::Filtered && !edtSearch->text().isEmpty())
                FCommands.actFind->Execute();
        });

    // The status line: counts that follow every edit and job, and results.
    FCountsLabel = new QLabel(this);
    // A permanent widget stays on the right and is not hidden by showMessage.
    FCountsLabel->setObjectName(QStringLiteral("lblTranslatedCount"));
    statusBar()->setObjectName(QStringLiteral("sbMessages"));
    statusBar()->addPermanentWidget(FCountsLabel);
    // These signals only mark the counts as dirty. FollowState recounts once when the application
    // is idle, so a burst of changes costs one count.
    connect(FGrid, &QAbstractItemModel::modelReset, this, [this] { FCountsDirty = true; });
    connect(FGrid, &QAbstractItemModel::dataChanged, this, [this] { FCountsDirty = true; });
    connect(FGrid, &QAbstractItemModel::rowsRemoved, this, [this] { FCountsDirty = true; });
    connect(FGrid, &QAbstractItemModel::rowsInserted, this, [this] { FCountsDirty = true; });
    // Each grid edit raises FChangeCount. The recovery copy compares it with FCopiedChangeCount to
    // know whether there is something new to copy.
    connect(FGrid, &TTreeList::Edited, this, [this] { ++FChangeCount; });

    // The check memo navigates from the keyboard and on a double click too.
    mmoStrError->installEventFilter(new TEventHook(mmoStrError, [this](QEvent *event) {
        // Any event other than Return or Enter passes through. Those keys go to the message on the
        // text cursor's line and are consumed (true), so the memo does not handle them too.
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        RunGuarded([this] { mmoStrErrorClick(mmoStrError->textCursor().block()); });
        return true;
    }));
    // The filter is installed on the viewport, because a plain text edit gets its mouse events
    // there. It returns false, so the double click still selects a word as usual.
    mmoStrError->viewport()->installEventFilter(new TEventHook(mmoStrError, [this](QEvent *event) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The point is in viewport coordinates, which is what cursorForPosition expects.
            const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
            RunGuarded([this, at] { mmoStrErrorClick(mmoStrError->cursorForPosition(at).block()); });
        }
        return false;
    }));

    // Recovery copies: on a timer and when the application loses the focus.
    FAutosave = new QTimer(this);
    // Only the interval is set here; UseRecoveryStore starts or stops the timer.
    FAutosave->setInterval(kAutosaveMs);
    connect(FAutosave, &QTimer::timeout, this, &TfrmEditor::WriteRecoveryCopy);
    // Any state other than active (inactive, hidden or suspended) writes a copy straight away.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            WriteRecoveryCopy();
    });

    // FollowState runs after every evaluation of the command rules.
    connect(actmng1, &TCommandManager::Updated, this, &TfrmEditor::FollowState);
    LoadHabitTexts();
    FollowState();
}

// The window is going: signals that widgets and the application send while
// it is taken apart (the dock hiding, the focus leaving) must not reach it.
void TfrmEditor::DetachHabits()
{
    // Each disconnect drops every connection from that sender to this window, so the dock hiding,
    // the focus leaving or a last update cannot call into a window that is being taken apart. The
    // timer is stopped for the same reason.
    if (FDetailPane)
        disconnect(FDetailPane, nullptr, this, nullptr);
    disconnect(qGuiApp, nullptr, this, nullptr);
    if (actmng1)
        disconnect(actmng1, nullptr, this, nullptr);
    if (FAutosave)
        FAutosave->stop();
}

void TfrmEditor::LoadHabitTexts()
{
    // The format check menu is taken to be the third menu, so the method needs at least three.
    if (FMenus.size() < 3)
        return;
    // "&Format Check" and "&File" share F: the check menu takes the next
    // letter of its title that no other menu uses.
    const QString check = FMenus[2]->title();
    const QChar key = AccessKey(check);
    QList<QChar> taken;
    // Collects the access keys of every other menu, the View menu included.
    for (int i = 0; i < FMenus.size(); ++i)
        if (i != 2)
            taken.append(AccessKey(FMenus[i]->title()));
    if (FViewMenu)
        taken.append(AccessKey(FViewMenu->title()));
    // Nothing changes when the check menu has no access key or its key clashes with no other menu.
    if (key.isNull() || !taken.contains(key))
        return;
    QString plain = check;
    // Takes out the first '&' only, so the letters are searched in the title as it is shown.
    plain.remove(check.indexOf(QLatin1Char('&')), 1);
    // The first letter or digit not taken gets the '&'. With 'f' taken, "Format Check" becomes
    // "F&ormat Check". When every character is taken, the title is left as it was.
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain.at(i).toLower();
        if (c.isLetterOrNumber() && !taken.contains(c)) {
            FMenus[2]->setTitle(plain.left(i) + QLatin1Char('&') + plain.mid(i));
            return;
        }
    }
}

// Runs whenever the commands' rules are evaluated (the application is idle).
void TfrmEditor::FollowState()
{
    // Returns until CreateHabits has made the stack and the label this method uses.
    if (!FUndo)
        return;
    // With a task loaded, the title is the file name, a "*" when edited, then the caption. For
    // "C:/x/de.mui" with changes this gives "de.mui* — " followed by the caption; an unsaved new
    // task shows "New task".
    QString title = kCaption;
    if (FTask.Loaded()) {
        const QString name = TaskPath.isEmpty() ? QStringLiteral("New task") : QFileInfo(TaskPath).fileName();
        title = name + (FEdited ? QStringLiteral("*") : QString()) + QStringLiteral(" — ") + kCaption;
    }
    // Set only when it differs, because this runs at every idle evaluation.
    if (windowTitle() != title)
        setWindowTitle(title);
    // Once the reference is closed, its path is forgotten, so neither the recent list nor a
    // recovery copy names a pack that is no longer open.
    if (!FRefer.Loaded())
        FReferPath.clear();
    // A job writes the task and saves it as it goes: what was undoable before
    // it no longer is.
    if (FTranslating && FUndo->count() > 0)
        FUndo->clear();
    // A save clears FEdited, and setClean then makes the current undo index the state that undo or
    // redo can return to as unedited.
    if (!FEdited && !FUndo->isClean())
        FUndo->setClean();   // saved (or nothing changed the task): the state to come back to
    // Nothing is unsaved, so the change count restarts and any recovery copy is removed.
    if (!FEdited) {
        FChangeCount = 0;
        FCopiedChangeCount = -1;
        if (FRecovery && FRecovery->HasCopy())
            FRecovery->Remove();
    }
    // Recounts only when a grid signal marked the counts. An empty grid leaves the label blank.
    if (FCountsDirty) {
        FCountsDirty = false;
        const TGridCounts counts = CountEntries(FGrid, colTask);
        FCountsLabel->setText(counts.entries == 0 ? QString()
                                                  : QStringLiteral("translated %1 of %2 · %3 untranslated")
                                                        .arg(Number(counts.translated), Number(counts.entries),
                                                             Number(counts.untranslated())));
    }
}

QString TfrmEditor::StatusMessage() const
{
    // statusBar() is not const in QMainWindow, hence the cast. CreateHabits has already made the
    // bar, so this only reads it.
    return const_cast<TfrmEditor *>(this)->statusBar()->currentMessage();
}

// ---------------------------------------------------------------------------
// Files from anywhere

// Opening a reference and a task together builds the grid once, when both
// are open (or when the opening stops half way).
class TGridDeferral
{
public:
    // Sets the deferred flag for its lifetime. The destructor clears the flag before calling
    // RefreshGrid, otherwise RefreshGrid would defer again. The destructor runs on every way out
    // of the opening, early returns included.
    TGridDeferral(TfrmEditor &editor, bool &deferred, bool &stale) : FEditor(editor), FDeferred(deferred), FStale(stale)
    {
        FDeferred = true;
    }
    ~TGridDeferral()
    {
        FDeferred = false;
        if (FStale)
            FEditor.RefreshGrid();
    }

private:
    TfrmEditor &FEditor;
    bool &FDeferred;
    bool &FStale;
};

void TfrmEditor::OpenFiles(const QStringList &files)
{
    // Only two or more files defer the grid; a single file builds it as usual.
    std::optional<TGridDeferral> once;
    if (files.size() >= 2)
        once.emplace(*this, FGridDeferred, FGridStale);
    // At most two files are used: the first as the reference, the second as the task. The rest are
    // ignored.
    for (int i = 0; i < files.size() && i < 2; ++i) {
        // Made absolute, so relative command-line paths resolve against the current folder.
        const QString path = QFileInfo(files.at(i)).absoluteFilePath();
        // A missing file reports an error and ends the opening, so no task is opened after a
        // reference that was not there.
        if (!QFileInfo(path).isFile()) {
            Prompts().Error(QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(path)));
            return;
        }
        // Lives until the end of the loop body, so it answers the open dialog of this one Execute.
        const TGivenPathPrompts given(path);
        // When Execute returns false, the task is not opened.
        if (!(i == 0 ? FCommands.actOpenRefer : FCommands.actOpenTask)->Execute())
            return;
    }
}

void TfrmEditor::OpenDroppedFiles(const QStringList &files)
{
    // Filtered again here, because callers may pass any files.
    QStringList packs;
    for (const QString &file : files)
        if (IsPackFile(file))
            packs.append(file);
    if (packs.isEmpty())
        return;
    // Two or more packs, or no reference loaded, go through OpenFiles, where the first becomes the
    // reference.
    if (packs.size() >= 2 || !FRefer.Loaded()) {
        OpenFiles(packs);
        return;
    }
    // One pack with a reference already loaded opens as the task. Dropping "de.mui" onto an open
    // reference is such a case.
    const TGivenPathPrompts given(QFileInfo(packs.first()).absoluteFilePath());
    FCommands.actOpenTask->Execute();
}

void TfrmEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted only when at least one pack is among the URLs; otherwise the drop is refused.
    if (!DroppedPacks(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmEditor::dropEvent(QDropEvent *event)
{
    const QStringList files = DroppedPacks(event->mimeData());
    if (files.isEmpty())
        return;
    // A zero-length single shot runs after the drop has returned to the event loop. The file list
    // is captured by value.
    event->acceptProposedAction();
    // Opened once the drop has ended: the save question must not run inside it.
    QTimer::singleShot(0, this, [this, files] { OpenDroppedFiles(files); });
}

// Runs after an opening. An empty reference means only the task was opened.
void TfrmEditor::NoteOpened(const QString &reference, const QString &task)
{
    if (!FRecent)
        return;
    const QString file = reference.isEmpty() ? task : reference;
    // The reference path is remembered only when that reference really loaded.
    if (!reference.isEmpty() && FRefer.Loaded())
        FReferPath = QFileInfo(reference).absoluteFilePath();
    // Recent entries are kept by reference. The task is added only when it is loaded and has a
    // path, so an unsaved new task is left out.
    if (!FReferPath.isEmpty())
        FRecent->Add(FReferPath, FTask.Loaded() && !TaskPath.isEmpty() ? QFileInfo(TaskPath).absoluteFilePath()
                                                                        : QString());
    // The dialogs start next time in the folder of the file just opened.
    FRecent->SetLastFolder(QFileInfo(file).absolutePath());
    SetDialogFolder(FRecent->LastFolder());
    FillRecentMenu();
    // Stored at once, so the list survives a program that does not end normally.
    StoreSettings();
    // The status line reports the opened pack's entries and modules, the reference taking
    // precedence over the task.
    if (!reference.isEmpty() && FRefer.Loaded())
        statusBar()->showMessage(QStringLiteral("Opened %1: %2 entries in %3 modules")
                                     .arg(QFileInfo(reference).fileName(), Number(FRefer.ChildCount()),
                                          Number(FRefer.ModuleNames().size())));
    else if (!task.isEmpty() && FTask.Loaded())
        statusBar()->showMessage(QStringLiteral("Opened %1: %2 entries in %3 modules")
                                     .arg(QFileInfo(task).fileName(), Number(FTask.ChildCount()),
                                          Number(FTask.ModuleNames().size())));
}

// Rebuilt from scratch each time. Entries are numbered from 1 with an access key, for example "&1
// en.mui + de.mui". The tooltip holds the full paths. Each entry is disabled while a job runs.
void TfrmEditor::FillRecentMenu()
{
    if (!FRecentMenu)
        return;
    FRecentMenu->clear();
    const QList<TRecentPair> &items = FRecent->Items();
    for (int i = 0; i < items.size(); ++i) {
        const TRecentPair &pair = items.at(i);
        QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(pair.reference).fileName());
        if (!pair.task.isEmpty())
            text += QStringLiteral(" + ") + QFileInfo(pair.task).fileName();
        QAction *action = FRecentMenu->addAction(text);
        action->setToolTip(pair.task.isEmpty() ? pair.reference : pair.reference + u'\n' + pair.task);
        action->setEnabled(!FTranslating);
        connect(action, &QAction::triggered, this, [this, i] { RunGuarded([this, i] { OpenRecent(i); }); });
    }
    FRecentMenu->setEnabled(!items.isEmpty());
}

// The index is checked again, since the list can change between the menu being filled and being
// used. Nothing opens while a job runs.
void TfrmEditor::OpenRecent(int index)
{
    if (index < 0 || index >= FRecent->Items().size() || FTranslating)
        return;
    // A copy, because Remove and the openings below change the list.
    const TRecentPair pair = FRecent->Items().at(index);
    // If either file is missing, the whole pair is removed, stored and reported.
    for (const QString &file : {pair.reference, pair.task}) {
        if (!file.isEmpty() && !QFileInfo(file).isFile()) {
            FRecent->Remove(pair);
            FillRecentMenu();
            StoreSettings();
            Prompts().Error(QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(file)));
            return;
        }
    }
    std::optional<TGridDeferral> once;
    if (!pair.task.isEmpty())
        once.emplace(*this, FGridDeferred, FGridStale);
    // The reference is opened again only when another one, or none, is loaded. For the same
    // reference, only the task is opened.
    if (!FRefer.Loaded() || FReferPath != pair.reference) {
        const TGivenPathPrompts given(pair.reference);
        if (!FCommands.actOpenRefer->Execute())
            return;
    }
    // Any failure of the task opening just ends here; the reference stays open.
    if (!pair.task.isEmpty()) {
        const TGivenPathPrompts given(pair.task);
        FCommands.actOpenTask->Execute();
    }
}

// A null pointer means nothing is stored from now on.
void TfrmEditor::UseSettings(QSettings *settings)
{
    FSettings = settings;
    if (!FSettings)
        return;
    FRecent->Load(*FSettings);
    if (!FRecent->LastFolder().isEmpty())
        SetDialogFolder(FRecent->LastFolder());
    // restoreGeometry returns false for missing or invalid data, and the window is then placed as
    // usual.
    if (restoreGeometry(FSettings->value(QStringLiteral("Window/Geometry")).toByteArray()))
        FPlaced = true;   // not centred again: the window goes where it was
    // Same defaults as the ones CreateHabits sets on the boxes.
    chkSearchCase->setChecked(FSettings->value(QStringLiteral("Search/IgnoreCase"), true).toBool());
    chkSearchIdent->setChecked(FSettings->value(QStringLiteral("Search/Identifiers"), false).toBool());
    // Showing the pane fires visibilityChanged, which makes and fills its text panes.
    FDetailPane->setVisible(FSettings->value(QStringLiteral("Window/DetailPane"), false).toBool());
    FillRecentMenu();
}

// sync writes the values to storage at once, not at some later time.
void TfrmEditor::StoreSettings()
{
    if (!FSettings)
        return;
    FRecent->Save(*FSettings);
    FSettings->setValue(QStringLiteral("Window/Geometry"), saveGeometry());
    FSettings->setValue(QStringLiteral("Window/DetailPane"), FDetailPane->isVisible());
    FSettings->setValue(QStringLiteral("Search/IgnoreCase"), chkSearchCase->isChecked());
    FSettings->setValue(QStringLiteral("Search/Identifiers"), chkSearchIdent->isChecked());
    FSettings->sync();
}

// Runs on a normal close. The recovery copy goes, because the save question already decided what
// happens to unsaved work.
void TfrmEditor::WindowClosing()
{
    StoreSettings();
    // A normal close: what was not saved was given up in the save question.
    if (FRecovery)
        FRecovery->Remove();
}

// A new task: the undo steps, the change count and the recovery copy all belonged to the old one,
// so they are cleared, and the counts are recomputed.
void TfrmEditor::TaskReplaced()
{
    if (FUndo)
        FUndo->clear();
    FChangeCount = 0;
    FCopiedChangeCount = -1;
    FCountsDirty = true;
    if (FRecovery)
        FRecovery->Remove();
}

// The busy cursor lasts for the load; the result is that of LoadResource.
bool TfrmEditor::LoadTaskBusy(const QString &Path)
{
    const TBusyCursor busy;
    return FTask.LoadResource(Path);
}

// Nothing is shown when the combined file was not written.
void TfrmEditor::CombineFinished(const QString &output, int packs)
{
    if (output.isEmpty() || !QFileInfo::exists(output))
        return;
    const QString name = QFileInfo(output).fileName();
    statusBar()->showMessage(QStringLiteral("Combined %1 packs → %2").arg(Number(packs), name));
    // While a job runs, there is only the message: opening the pack would replace packs the job
    // uses.
    if (FTranslating)
        return;
    const TModalResult answer = Prompts().Message(QStringLiteral("Open the combined pack %1 as the reference?").arg(name),
                                         QStringLiteral("Quillon"), TButtons::YesNo, TIcon::Question);
    if (answer != mrYes)
        return;
    // A single file opens as the reference through the reference command, save question included.
    OpenFiles({output});
    // Once the pack is loaded, the message is replaced by one with its counts.
    if (FRefer.Loaded())
        statusBar()->showMessage(QStringLiteral("Combined %1 packs: %2 entries in %3 modules → %4")
                                     .arg(Number(packs), Number(FRefer.ChildCount()),
                                          Number(FRefer.ModuleNames().size()), name));
}

// ---------------------------------------------------------------------------
// Recovery copies

void TfrmEditor::UseRecoveryStore(TRecoveryStore *store)
{
    // Needs CreateHabits to have made the timer. A store starts the timer; null stops it.
    FRecovery = store;
    if (FRecovery)
        FAutosave->start();
    else
        FAutosave->stop();
}

void TfrmEditor::SetAutosaveInterval(int ms)
{
    FAutosave->setInterval(ms);
}

// No copy is written without a store, without unsaved changes, without a task, or while a job runs
// (the job saves the task itself).
void TfrmEditor::WriteRecoveryCopy()
{
    if (!FRecovery || !FEdited || !FTask.Loaded() || FTranslating)
        return;
    // Skipped when the last copy already holds every change. When the copy was removed elsewhere
    // (HasCopy false), it is written again.
    if (FRecovery->HasCopy() && FCopiedChangeCount == FChangeCount)
        return;
    try {
        // The store hands back the path to write, and the task is saved there. The store also
        // records the task's absolute path (empty for a new task), the reference and the change
        // count.
        FRecovery->Write([this](const QString &path) { FTask.SaveResource(path); },
                         TaskPath.isEmpty() ? QString() : QFileInfo(TaskPath).absoluteFilePath(), FReferPath,
                         FChangeCount);
        // Updated only after a successful write, so after a failure the next tick or focus loss
        // tries again.
        FCopiedChangeCount = FChangeCount;
    } catch (const EQuillonError &e) {
        // Shown where it does not interrupt the typing; tried again later.
        statusBar()->showMessage(QStringLiteral("No recovery copy: %1").arg(e.message()));
    }
}

// Asks about each record in turn. No discards that copy and goes on to the next. Yes recovers it
// and ends. Any other answer ends at once and leaves the remaining copies for later.
void TfrmEditor::OfferRecovery()
{
    if (!FRecovery)
        return;
    for (const TRecoveryRecord &record : FRecovery->List()) {
        const QString name = record.originalPath.isEmpty() ? QStringLiteral("a new task")
                                                           : QFileInfo(record.originalPath).fileName();
        const TModalResult answer =
            Prompts().Message(QStringLiteral("Recover %1, %2, %3 changes?")
                                  .arg(name, QLocale(QLocale::English).toString(record.time.time(), QStringLiteral("HH:mm")),
                                       Number(record.changes)),
                              QStringLiteral("Quillon"), TButtons::YesNoCancel, TIcon::Question);
        if (answer == mrNo) {
            TRecoveryStore::Discard(record);
            continue;
        }
        if (answer != mrYes)
            return;
        // The recorded reference is opened first when it exists and is not the loaded one. If it
        // fails to open, the recovery still goes on.
        if (!record.referencePath.isEmpty() && QFileInfo(record.referencePath).isFile()
            && (!FRefer.Loaded() || FReferPath != record.referencePath)) {
            const TGivenPathPrompts given(record.referencePath);
            FCommands.actOpenRefer->Execute();
        }
        // An open task goes through the close question first. Cancel, or a failed save, keeps it
        // and ends.
        if (FTask.Loaded()) {
            if (!ConfirmDiscard())
                return;
            Clear();
        }
        // If the copy does not load, the method returns and the copy stays for another try.
        OpenTaskFile(record.copyPath);
        if (!FTask.Loaded())
            return;
        // Saved where the user chooses: Save asks for the place.
        TaskPath.clear();
        // The task is marked edited with the recorded count, so it shows as unsaved.
        FEdited = true;
        FChangeCount = record.changes;
        // -1 never equals a change count, so the WriteRecoveryCopy below always writes.
        FCopiedChangeCount = -1;
        // This editor's own copy takes over before the old one goes.
        WriteRecoveryCopy();
        // The old copy is discarded only after this editor's own copy has been written.
        TRecoveryStore::Discard(record);
        statusBar()->showMessage(QStringLiteral("Recovered %1 (%2 changes): save it to keep it").arg(name, Number(record.changes)));
        return;
    }
}

// ---------------------------------------------------------------------------
// Finding and reading

void TfrmEditor::SearchGrid(const QString &text)
{
    // The null checks cover a search made before CreateHabits made the boxes.
    const TSearchOptions options{chkSearchCase && chkSearchCase->isChecked(), chkSearchIdent && chkSearchIdent->isChecked()};
    int shown = 0;
    {
        const TBusyCursor busy;
        // With both options off, the grid actions' own Find runs and the shown entries are
        // counted. Otherwise FindWithOptions does the search and returns the count.
        if (!options.caseInsensitive && !options.identifiers) {
            TLAction->Find(text, FGrid);
            shown = ShownEntryCount(FGrid);
        } else {
            shown = FindWithOptions(FGrid, text, options);
        }
    }
    // An empty text clears the status message and leaves the modules as they are.
    if (text.isEmpty()) {
        statusBar()->clearMessage();
        return;
    }
    // Each module whose top row is still visible is expanded, so its matches can be seen.
    for (int m = 0; m < FGrid->TopCount(); ++m) {
        const int top = FGrid->TopRow(m);
        if (FGrid->Visible(top))
            tlResource->expand(FGrid->IndexOf(top));
    }
    // For example, 2500 matches gives "2,500 matches"; exactly one gives "1 match".
    statusBar()->showMessage(shown == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(Number(shown)));
}

void TfrmEditor::GoToUntranslated(bool forward)
{
    // The open cell editor is committed first, so its text is saved and counted before the search
    // for the next untranslated entry.
    tlResource->CommitEditor();
    // A negative row means there is no untranslated entry in that direction from the focused row.
    const int row = NextUntranslated(FGrid, FGrid->FocusedRow(), colTask, forward);
    if (row < 0) {
        statusBar()->showMessage(forward ? QStringLiteral("No untranslated entry below")
                                         : QStringLiteral("No untranslated entry above"));
        return;
    }
    // The cell is focused in the task column, scrolled into view, and its editor opened.
    FGrid->SetFocused(row, colTask);
    FGrid->MakeVisible(row);
    TLAction->Editing(FGrid, colTask, true);
}

void TfrmEditor::FillDetailPane()
{
    // A hidden pane is neither built nor filled.
    if (!FDetailPane || !FDetailPane->isVisible())
        return;
    // The two read-only panes, reference then task, are made on first show in one row with the
    // grid's font.
    if (!FDetailRefer) {
        auto *detail = new QWidget(FDetailPane);
        auto *detailRow = new QHBoxLayout(detail);
        detailRow->setContentsMargins(2, 2, 2, 2);
        for (QPlainTextEdit **pane : {&FDetailRefer, &FDetailTask}) {
            *pane = new QPlainTextEdit(detail);
            (*pane)->setReadOnly(true);
            (*pane)->setFont(tlResource->font());
            detailRow->addWidget(*pane);
        }
        FDetailRefer->setObjectName(QStringLiteral("mmoDetailRefer"));
        FDetailTask->setObjectName(QStringLiteral("mmoDetailTask"));
        FDetailPane->setWidget(detail);
    }
    const int row = FGrid->FocusedRow();
    // Only level 1 rows (entries) fill the panes; a module row or no focus empties them.
    const bool entry = row >= 0 && row < FGrid->Count() && FGrid->Level(row) == 1;
    const QString refer = entry ? FGrid->TextString(row, colRefer) : QString();
    const QString task = entry ? FGrid->TextString(row, colTask) : QString();
    // Set only when the text differs, because setPlainText moves the cursor to the start and this
    // runs on every data change.
    if (FDetailRefer->toPlainText() != refer)
        FDetailRefer->setPlainText(refer);
    if (FDetailTask->toPlainText() != task)
        FDetailTask->setPlainText(task);
}

QString TfrmEditor::DetailText(TGridColumn column) const
{
    // Any other column, or panes not yet made, gives an empty string.
    const QPlainTextEdit *pane = column == colRefer ? FDetailRefer : column == colTask ? FDetailTask : nullptr;
    return pane ? pane->toPlainText() : QString();
}

// ---------------------------------------------------------------------------
// Undo and redo

namespace {

// Bundles what an undo command needs to reach the grid, the task and the grid actions.
TGridUndoTarget MakeTarget(TTreeList *grid, TbxLocaleResource *task, ITLAction *actions, TTreeListView *view)
{
    TGridUndoTarget target;
    target.grid = grid;
    target.task = task;
    target.actions = actions;
    target.show = [grid, view](int row) {
        // An undone change is shown, also when a filter had hidden its row.
        const int top = grid->Level(row) == 0 ? row : grid->Parent(row);
        // Both visibility changes go in one update.
        grid->BeginUpdate();
        grid->SetVisible(top, true);
        grid->SetVisible(row, true);
        grid->EndUpdate();
        // A module is focused in column 0, an entry in the task column.
        grid->SetFocused(row, grid->Level(row) == 0 ? 0 : colTask);
        grid->MakeVisible(row);
        Q_UNUSED(view);
    };
    return target;
}

} // namespace

// Runs after an entry's cell was edited. The module is the ident of the parent row, and the old
// text is read from the task before the write. If the write fails, nothing is marked and no step
// is pushed.
void TfrmEditor::PushCellEdit(int row)
{
    const QString module = FGrid->TextString(FGrid->Parent(row), colIdent);
    const QString ident = FGrid->TextString(row, colIdent);
    const QString after = FGrid->TextString(row, colTask);
    const QString before = FTask.ReadStr(module, ident, QString());
    bool changed = false;
    if (!RunGuarded([&] { changed = FTask.WriteStr(module, ident, after); }))
        return;
    // Any change to the task counts as an edit, also one that leaves the
    // text as it read (an empty element removed); only a text that differs
    // is worth an undo step.
    if (changed)
        FEdited = true;
    // Unchanged text, or no stack yet, leaves no undo step.
    if (before == after || !FUndo)
        return;
    FUndo->push(new TCellEditCommand(MakeTarget(FGrid, &FTask, TLAction.get(), tlResource), module, ident, before,
                                     after, true));
}

// Wraps the grid's key handler. Keys other than Delete, or no valid focused row, just run it
// unchanged.
void TfrmEditor::RecordRemoval(int Key, const std::function<void()> &keyDown)
{
    const int row = FGrid->FocusedRow();
    if (Key != Qt::Key_Delete || !FUndo || row < 0 || row >= FGrid->Count()) {
        keyDown();
        return;
    }
    // The removal command is made before keyDown, while the rows are still there. It is pushed
    // only when the row count fell; otherwise the unique_ptr deletes it.
    const int count = FGrid->Count();
    auto removal = std::make_unique<TRowsRemovedCommand>(MakeTarget(FGrid, &FTask, TLAction.get(), tlResource), row);
    keyDown();
    if (FGrid->Count() < count)
        FUndo->push(removal.release());
}

// The open cell editor is committed first, so its text becomes its own step before undo or redo
// moves past it. The index before the step is kept for the edited check.
void TfrmEditor::UndoRedo(bool undo)
{
    tlResource->CommitEditor();
    const int from = FUndo->index();
    RunGuarded([&] {
        if (undo)
            FUndo->undo();
        else
            FUndo->redo();
    });
    // Back at the saved state nothing is left to save; a step that changed
    // the task leaves it edited. Removed rows do not change the task.
    const int clean = FUndo->cleanIndex();
    // A clean index of -1 means the saved state can no longer be reached: the task stays edited,
    // or becomes edited when the steps just taken changed it. Otherwise FEdited follows the steps
    // between the saved index and the new one. For example, saved at 3, two edits reach 5, and two
    // undos return to 3, an empty range.
    if (clean < 0)
        FEdited = FEdited || ChangesTask(*FUndo, from, FUndo->index());
    else
        FEdited = ChangesTask(*FUndo, clean, FUndo->index());
}
