#pragma once

#include "checks/FormatCheck.h"
#include "editor/RecentFiles.h"
#include "grid/GridColumns.h"
#include "packs/LocaleResource.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Prompts.h"
#include "translate/TranslateService.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class IEditorManager;
class ITLAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTextBlock;
class QTimer;
class QToolButton;
class QAbstractButton;
class TCommand;
class TChkXmlFrm;
class TCommandManager;
class TDescriptionFrm;
class TTreeList;
class TTreeListView;
class TTranslateMethod;
class TTranslateThread;
// Habits of a day's work (MainWindowHabits.cpp).
class QDockWidget;
class QSettings;
class QUndoStack;
class TRecoveryStore;

// The window's commands, made once when it is built (CreateCommands and
// CreateHabits) and reached through these members. Each keeps its name as its
// object name, for menus that list them and for tests.
struct TEditorCommands
{
    TCommand *actOpenRefer = nullptr;
    TCommand *actNewTask = nullptr;
    TCommand *actOpenTask = nullptr;
    TCommand *actSave = nullptr;
    TCommand *actSaveAs = nullptr;
    TCommand *actClose = nullptr;
    TCommand *actCloseAll = nullptr;
    TCommand *actEdtDescription = nullptr;
    TCommand *actCheckStr = nullptr;
    TCommand *actCheckXml = nullptr;
    TCommand *actModuleCheck = nullptr;
    TCommand *actSimplify = nullptr;
    TCommand *actCombine = nullptr;
    TCommand *actBaidu = nullptr;
    TCommand *actGoogle = nullptr;
    TCommand *actBaiduGoogle = nullptr;
    TCommand *actExportToDoubCsv = nullptr;
    TCommand *actNewUpdateTask = nullptr;
    TCommand *actPasProcess = nullptr;
    TCommand *actFind = nullptr;
    TCommand *actUntranslate = nullptr;
    TCommand *actSaveNew = nullptr;
    TCommand *actDeleteZoom = nullptr;
    TCommand *actExportTranslation = nullptr;
    TCommand *actImportTranslation = nullptr;
    TCommand *actStopTranslate = nullptr;
    // Habits of a day's work (MainWindowHabits.cpp).
    TCommand *actUndo = nullptr;
    TCommand *actRedo = nullptr;
    TCommand *actNextUntranslated = nullptr;
    TCommand *actPrevUntranslated = nullptr;
};

// What the grid shows: every row, or only some (the untranslated entries, or
// the results of a search).
enum class TVisibleState { All, Filtered };

// The main window: the reference and the task pack side by side in the grid,
// the commands that open, edit, save and close them, and the status area.
// The window holds the state; the work is done by the packs and the grid
// operations it calls.
class TfrmEditor : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmEditor(QWidget *parent = nullptr);
    ~TfrmEditor() override;

    // Closes the task; ClearAll closes the reference too.
    void Clear();
    void ClearAll();
    // Builds the grid from both packs, or, while a pair is being opened,
    // notes that it must be built once the opening ends.
    void RefreshGrid();
    // The save question: Yes, No or Cancel; nothing when there is nothing to ask.
    std::optional<TModalResult> AskSaveChanges();
    void ShowReferInfo();
    void ShowTaskInfo();
    void OpenTaskFile(const QString &Path);
    void FocusSearch();
    void SetVisibleState(TVisibleState state);
    void ToggleVisibleState();
    // Brings the window forward when a later start of the program asks for it.
    void RestoreFromOtherStart();
    // Starts a machine-translation job with the given service.
    void OnlineTranslate(TTranslateService APIOption);
    // Stops a running job and waits for its worker (no longer than the
    // request under way); the packs are the window's again afterwards.
    void StopTranslation();
    // The Stop command (Esc while a job runs): the job ends after the request
    // under way, saves what it wrote and reports; the memo keeps its lines.
    void StopTranslateExecute();
    // Makes the job for OnlineTranslate; tests replace it (no pauses, a fake
    // service). The default builds the job for the chosen service.
    using TJobFactory = std::function<std::unique_ptr<TTranslateMethod>(TbxLocaleResource *Refer, TbxLocaleResource *Task,
                                                                        const QString &Path, TTranslateService APIOption)>;
    void SetJobFactory(TJobFactory factory) { FJobFactory = std::move(factory); }

    // State, read by the commands' rules and by tests.
    TbxLocaleResource &Refer() { return FRefer; }
    TbxLocaleResource &Task() { return FTask; }
    bool Edited() const { return FEdited; }
    const QString &GetTaskPath() const { return TaskPath; }
    TVisibleState GetVisibleState() const { return VisibleState; }
    bool Translating() const { return FTranslating; }
    TTreeList *Grid() const { return FGrid; }
    TTreeListView *GridView() const { return tlResource; }
    TCommandManager *CommandManager() const { return actmng1; }
    const TEditorCommands &Commands() const { return FCommands; }
    QLineEdit *SearchBox() const { return edtSearch; }
    QPlainTextEdit *Memo() const { return mmoStrError; }
    QSplitter *Splitter() const { return splr1; }
    const TCheckStrError &StrError() const { return FStrError; }
    QLabel *StatusLabel(const QString &name) const;
    QMenu *GridMenu() const { return pmRight; }

    // --- Habits of a day's work (MainWindowHabits.cpp) ---
    // Opens files as if they were chosen in the open dialogs: the reference,
    // then the task (the command line, a later start of the program).
    void OpenFiles(const QStringList &files);
    // Dropped files: two open as reference and task; one as the task when a
    // reference is loaded, else as the reference.
    void OpenDroppedFiles(const QStringList &files);
    // Recent files, the dialogs' last folder and the window's place are read
    // from and kept in `settings` (not owned); without it nothing is kept.
    void UseSettings(QSettings *settings);
    void StoreSettings();
    const TRecentFiles &RecentFiles() const { return *FRecent; }
    QMenu *RecentMenu() const { return FRecentMenu; }
    // Recovery copies go to `store` (not owned); without it none are made.
    void UseRecoveryStore(TRecoveryStore *store);
    // Writes the recovery copy now when the task has unsaved changes.
    void WriteRecoveryCopy();
    // Asks about each recovery copy left by an editor that did not end
    // normally; one may be opened as the task.
    void OfferRecovery();
    void SetAutosaveInterval(int ms);
    int ChangeCount() const { return FChangeCount; }
    QAction *SearchCaseBox() const { return chkSearchCase; }
    QAction *SearchIdentBox() const { return chkSearchIdent; }
    QDockWidget *DetailPane() const { return FDetailPane; }
    // The detail pane's text of the reference (colRefer) or the translation (colTask).
    QString DetailText(TGridColumn column) const;
    QString StatusMessage() const;
    QLabel *CountsLabel() const { return FCountsLabel; }
    QUndoStack *UndoStack() const { return FUndo; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void InitInterface();
    void LoadInterfaceTexts();
    void CreateLayout();
    void CreateCommands();
    void BindButton(QAbstractButton *button, TCommand *command);
    void UpdateColumnWidths();

    // Command actions.
    void actOpenReferExecute();
    void actOpenTaskExecute();
    void actSaveExecute();
    void actSaveAsExecute();
    void actCloseExecute();
    void actCloseAllExecute();
    void actFindExecute();
    void actUntranslateExecute();
    void actNewTaskExecute();
    void actEdtDescriptionExecute();
    void actCheckStrExecute();
    void actCheckXmlExecute();
    void actModuleCheckExecute();
    void actSimplifyExecute();
    void actCombineExecute();
    void actExportToDoubCsvExecute();
    // The pair out to PO or XLIFF, and such a file's translations into the task.
    void actExportTranslationExecute();
    void actImportTranslationExecute();
    // A click on a message of the string check goes to its entry.
    void mmoStrErrorClick(const QTextBlock &block);
    // Asks before a save replaces `written`, the file really written for the
    // name `chosen` in the save dialog; true when it may be written.
    bool ConfirmReplace(const QString &chosen, const QString &written);
    void SaveGrid(bool UseAutoClear);
    // Runs the close question and the save it may call for; false when the
    // task must stay as it is (Cancel, a cancelled Save As, a failed save).
    bool ConfirmDiscard();

    // Habits of a day's work (MainWindowHabits.cpp).
    void CreateHabits();
    void LoadHabitTexts();
    void FollowState();
public:
    // Follows the state outside the commands: title, counts, recovery copy.
    // Runs whenever the commands' rules are evaluated.
    void FollowStateNow() { FollowState(); }
private:
    void NoteOpened(const QString &reference, const QString &task);
    void OpenRecent(int index);
    void FillRecentMenu();
    void SearchGrid(const QString &text);
    void GoToUntranslated(bool forward);
    void FillDetailPane();
    bool LoadTaskBusy(const QString &Path);
    void CombineFinished(const QString &output, int packs);
    void TaskReplaced();
    void WindowClosing();
    void DetachHabits();
    // Undo: every change to the task made in the grid goes through these.
    void PushCellEdit(int row);
    void RecordRemoval(int Key, const std::function<void()> &keyDown);
    void UndoRedo(bool undo);

    // Grid handlers.
    bool tlResourceEditing(int row, int column) const;
    void tlResourceEdited(int row, int column);
    void tlResourceEditCancelled(int row, int column);
    void OnTranslating(int Count);
    void TranslateCompleted(TTranslateMethod *Sender);
    void TranslateProgress(int Pass, int Done, int ToDo);
    // Rebuilds the grid from both packs, keeping the expanded modules, the
    // focused cell and the scroll position.
    void RefreshGridKeepingView();
    void colTaskPropertiesChange(int row, int column);
    void tlResourceKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void tlResourceKeyUp(int &Key, Qt::KeyboardModifiers Shift);
    void edtSearchChange();

    // Components.
    TCommandManager *actmng1 = nullptr;
    TEditorCommands FCommands;
    QWidget *Panel1 = nullptr;
    QToolButton *btnOpenRefer = nullptr;
    QToolButton *btnOpenTask = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnSaveAs = nullptr;
    QToolButton *btnSaveNew = nullptr;
    QToolButton *btnDeleteZoom = nullptr;
    QLabel *lbSearch = nullptr;
    QLineEdit *edtSearch = nullptr;
    QPushButton *btnSearch = nullptr;
    QPushButton *btnNotTrans = nullptr;
    TTreeList *FGrid = nullptr;
    TTreeListView *tlResource = nullptr;
    QMenu *pmRight = nullptr;
    QAction *mItDelete = nullptr;
    QSplitter *splr1 = nullptr;
    QWidget *pnlError = nullptr;
    QPlainTextEdit *mmoStrError = nullptr;
    QWidget *StatusBar1 = nullptr;
    QLabel *lbRefLocalId = nullptr;
    QLabel *lbRefTitle = nullptr;
    QLabel *lbTaskLocaleId = nullptr;
    QLabel *lbTaskTitle = nullptr;
    QLabel *lblModuleCount = nullptr;
    QLabel *lblDictCount = nullptr;
    QLabel *lblTranslateProgress = nullptr;
    QLabel *lblTaskModuleCnt = nullptr;
    QLabel *lblTaskDictCnt = nullptr;
    QList<QMenu *> FMenus;

    // State.
    TbxLocaleResource FRefer;
    TbxLocaleResource FTask;
    std::shared_ptr<ITLAction> TLAction;
    std::shared_ptr<IEditorManager> FEditor;
    TCheckStrError FStrError;
    TCheckMessages FShownMessages;   // the format check's messages the memo shows
    bool FEdited = false;
    // While a pair is opened the grid is built once, for both packs: the
    // reference's grid alone would be thrown away at once (a second of
    // work on a pack of a million entries).
    bool FGridDeferred = false;
    bool FGridStale = false;
    QString TaskPath;
    TVisibleState VisibleState = TVisibleState::All;
    TClipboard FClipboard;
    bool FTranslating = false;
    // Declared after the packs, so that they outlive the job that borrows them.
    std::unique_ptr<TTranslateMethod> FOnlineMethod;
    std::unique_ptr<TTranslateThread> FOnlineThread;
    TJobFactory FJobFactory;
    bool FSearchDefault = false;
    bool FPlaced = false;
    // One dialog of each kind at a time; set while it is shown.
    QPointer<TChkXmlFrm> FChkXmlFrm;
    QPointer<TDescriptionFrm> FDescriptionFrm;

    // Habits of a day's work (MainWindowHabits.cpp).
    std::unique_ptr<TRecentFiles> FRecent;
    QSettings *FSettings = nullptr;
    TRecoveryStore *FRecovery = nullptr;
    QTimer *FAutosave = nullptr;
    int FChangeCount = 0;          // changes since the task was opened or saved
    int FCopiedChangeCount = -1;   // FChangeCount at the last recovery copy
    QString FReferPath;
    QMenu *FRecentMenu = nullptr;
    QMenu *FViewMenu = nullptr;
    QAction *chkSearchCase = nullptr;
    QAction *chkSearchIdent = nullptr;
    QDockWidget *FDetailPane = nullptr;
    QPlainTextEdit *FDetailRefer = nullptr;
    QPlainTextEdit *FDetailTask = nullptr;
    QLabel *FCountsLabel = nullptr;
    bool FCountsDirty = true;
    QUndoStack *FUndo = nullptr;
};
