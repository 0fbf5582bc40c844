/*
 * Builds the code processing dialog, a tree with one top row per source file that has records with
 * a positive judge, filled with its literal rows only on first expansion. The module and
 * variable-name cells of literal rows can be edited, and each change is written straight into the
 * finder's record. The folder button runs the finder's scan, reports the string table on the
 * status line and rebuilds the file rows. The second button has the finder replace and then opens
 * a comparison of the folder with its "_new" mirror. Outside programs are chosen by EditorCall and
 * CompareCall and started through the replaceable FLauncher, and every connected handler runs
 * inside RunGuarded.
 */
#include "sourcescan/CodeProcessingWindow.h"

#include "platform/TreeList.h"
#include "platform/ui/Commands.h"
#include "platform/ui/DesktopFonts.h"
#include "platform/ui/DesktopLayout.h"
#include "platform/ui/Prompts.h"
#include "platform/ui/TreeListView.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

// Points at the window only while Execute's exec runs; it is null at all other times.
TfrmPas *frmPas = nullptr;

namespace {

// The one dummy child each file row gets so that it shows an expand arrow; recordOfRow rejects
// rows with this text, and cxTreeList1Expanding deletes it.
const QString kPlaceholder = QStringLiteral("...");

// Editors that open a file at a line, with the arguments that do it.
QStringList editorArguments(const QString &name, const QString &file, int line)
{
    const QString n = QString::number(line);
    static const QStringList colonForm{QStringLiteral("code"), QStringLiteral("codium"), QStringLiteral("code-oss")};
    static const QStringList plusForm{QStringLiteral("gedit"), QStringLiteral("gvim"), QStringLiteral("emacs"),
                                      QStringLiteral("xemacs"), QStringLiteral("gnome-text-editor")};
    static const QStringList dashLForm{QStringLiteral("kate"), QStringLiteral("kwrite")};
    if (colonForm.contains(name))
        return {QStringLiteral("-g"), file + u':' + n};
    if (plusForm.contains(name))
        return {u'+' + n, file};
    if (dashLForm.contains(name))
        return {QStringLiteral("-l"), n, file};
    if (name == QLatin1String("subl"))
        return {file + u':' + n};
    return {};
}

QString baseProgramName(const QString &command)
{
    // Only the first space-separated word counts, stripped of its folders: "/usr/bin/gvim -f"
    // gives "gvim".
    const QString first = command.trimmed().section(u' ', 0, 0, QString::SectionSkipEmpty);
    return QFileInfo(first).fileName();
}

} // namespace

TProgramLauncher TProgramLauncher::System()
{
    TProgramLauncher launcher;
    launcher.Find = [](const QString &program) {
        // An absolute path is accepted only when it is executable; any other name is searched on
        // the PATH. An empty result means not found.
        if (QFileInfo(program).isAbsolute())
            return QFileInfo(program).isExecutable() ? program : QString();
        return QStandardPaths::findExecutable(program);
    };
    launcher.Start = [](const QString &program, const QStringList &arguments) {
        // Does not wait for the program; false only when it could not be started.
        return QProcess::startDetached(program, arguments);
    };
    return launcher;
}

TProgramCall EditorCall(const TProgramLauncher &launcher, const QString &file, int line)
{
    TProgramCall call;
#ifdef Q_OS_WIN
    // On Windows only Notepad++ under the working directory is tried. When it is missing, Program
    // stays empty and Tried holds the full path for the status line.
    const QString notepad = QDir::currentPath() + QStringLiteral("/Notepad++/Notepad++.exe");
    call.Tried.append(notepad);
    if (!launcher.Find(notepad).isEmpty()) {
        call.Program = notepad;
        call.Arguments = {file, QStringLiteral("-n%1").arg(line)};
    }
    return call;
#else
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // VISUAL is tried before EDITOR. A variable naming an editor without a known line form is
    // skipped without entering Tried.
    for (const char *variable : {"VISUAL", "EDITOR"}) {
        const QString command = env.value(QLatin1String(variable));
        if (command.trimmed().isEmpty())
            continue;
        const QString name = baseProgramName(command);
        const QStringList arguments = editorArguments(name, file, line);
        if (arguments.isEmpty())
            continue;
        call.Tried.append(name);
        // The first word is looked up as written, path included, so "/opt/ed/code --wait" resolves
        // to that path. The variable's remaining words are not passed on.
        const QString found = launcher.Find(command.trimmed().section(u' ', 0, 0, QString::SectionSkipEmpty));
        if (!found.isEmpty()) {
            call.Program = found;
            call.Arguments = arguments;
            return call;
        }
    }
    // Fallback order when neither variable helps; Tried keeps every name looked for, so a failure
    // lists them all.
    for (const QString &name : {QStringLiteral("code"), QStringLiteral("kate"), QStringLiteral("gedit")}) {
        call.Tried.append(name);
        const QString found = launcher.Find(name);
        if (!found.isEmpty()) {
            call.Program = found;
            call.Arguments = editorArguments(name, file, line);
            return call;
        }
    }
    return call;
#endif
}

TProgramCall CompareCall(const TProgramLauncher &launcher, const QString &left, const QString &right)
{
    TProgramCall call;
#ifdef Q_OS_WIN
    const QString bcompare = QDir::currentPath() + QStringLiteral("/BCompare.exe");
    call.Tried.append(bcompare);
    if (!launcher.Find(bcompare).isEmpty()) {
        call.Program = bcompare;
        // Asks for the folder comparison view, then the two folders.
        call.Arguments = {QStringLiteral("/fv=\"Folder Compare\""), left, right};
    }
    return call;
#else
    // The first of these found on the PATH wins, called with just the two folders.
    for (const QString &name : {QStringLiteral("meld"), QStringLiteral("kdiff3"), QStringLiteral("bcompare")}) {
        call.Tried.append(name);
        const QString found = launcher.Find(name);
        if (!found.isEmpty()) {
            call.Program = found;
            call.Arguments = {left, right};
            return call;
        }
    }
    return call;
#endif
}

TfrmPas::TfrmPas(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                         | Qt::WindowCloseButtonHint),
      FFinder(std::make_unique<TFindx>()), FList(new TTreeList(ColumnCount, this)),
      cxTreeList1(new TTreeListView), BtnOpenBase(new QToolButton), BtnOpenTranslate(new QToolButton),
      lblStatus(new QLabel), FLauncher(TProgramLauncher::System())
{
    setObjectName(QStringLiteral("frmPas"));
    setWindowTitle(QStringLiteral("PasManage"));
    setFont(DesktopFont(QStringLiteral("Tahoma"), 8));
    SizeToScreen(this, QSize(865, 585));

    auto *tabs = new QTabWidget;
    auto *page = new QWidget;
    tabs->addTab(page, QStringLiteral("代码处理"));

    auto *toolbar = new QToolBar;
    BtnOpenBase->setObjectName(QStringLiteral("BtnOpenBase"));
    BtnOpenBase->setText(QStringLiteral("选择源码文件夹"));
    BtnOpenBase->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BtnOpenBase->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtnOpenTranslate->setObjectName(QStringLiteral("BtnOpenTranslate"));
    BtnOpenTranslate->setText(QStringLiteral("生成LoadLocaleResources语句"));
    BtnOpenTranslate->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BtnOpenTranslate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addWidget(BtnOpenBase);
    toolbar->addSeparator();
    toolbar->addWidget(BtnOpenTranslate);

    FList->SetHeaders({QStringLiteral("所在位置"), QStringLiteral("字符串"), QStringLiteral("模组"),
                       QStringLiteral("变量名"), QString()});
    // Only these two columns can open an editor, and cxTreeList1Editing narrows that further to
    // literal rows.
    FList->SetColumnEditable(colModule, true);
    FList->SetColumnEditable(colVarName, true);
    FList->SetCanEdit([this](int row, int column) { return cxTreeList1Editing(row, column); });
    cxTreeList1->setObjectName(QStringLiteral("cxTreeList1"));
    cxTreeList1->SetList(FList);
    // The hidden column holds each literal row's record number as text, which recordOfRow reads
    // back.
    cxTreeList1->setColumnHidden(colIndex, true);
    cxTreeList1->setColumnWidth(colPlace, 326);
    cxTreeList1->setColumnWidth(colText, 151);
    cxTreeList1->setColumnWidth(colModule, 174);
    cxTreeList1->setColumnWidth(colVarName, 260);
    cxTreeList1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the window see the view's Resize events so that the columns are scaled again.
    cxTreeList1->installEventFilter(this);

    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(toolbar);
    pageLayout->addWidget(cxTreeList1, 1);

    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblStatus->setContentsMargins(4, 2, 4, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs, 1);
    layout->addWidget(lblStatus);

    connect(BtnOpenBase, &QToolButton::clicked, this, [this] { RunGuarded([this] { BtnOpenBaseClick(); }); });
    connect(BtnOpenTranslate, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { BtnOpenTranslateClick(); }); });
    connect(cxTreeList1, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { RunGuarded([&] { cxTreeList1Expanding(FList->RowOf(index)); }); });
    // Each keystroke in an open cell editor is written to the record at once, before the edit is
    // committed.
    connect(cxTreeList1, &TTreeListView::EditorTextChanged, this,
            [this](int row, int column) { RunGuarded([&] { editorTextChanged(row, column); }); });
    // A committed edit (a paste, say) is written through like a typed one.
    connect(FList, &TTreeList::Edited, this, [this](int row, int column) {
        RunGuarded([&] {
            if (column == colModule)
                cxTreeList1Column3PropertiesChange(row, FList->TextString(row, column));
            else if (column == colVarName)
                cxTreeList1Column4PropertiesChange(row, FList->TextString(row, column));
        });
    });
    connect(cxTreeList1, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { RunGuarded([&] { cxTreeList1DblClick(FList->RowOf(index)); }); });
}

TfrmPas::~TfrmPas()
{
    // The list is a child of the window and would go before the view that
    // shows it; the view lets go of it first.
    cxTreeList1->removeEventFilter(this);
    cxTreeList1->SetList(nullptr);
}

void TfrmPas::Execute(QWidget *owner)
{
    // A second call while the window is open returns at once and shows nothing.
    if (frmPas)
        return;
    TfrmPas form(owner);
    frmPas = &form;
    struct TClear
    {
        // Resets the global when exec returns or the stack unwinds, so a later call can open the
        // window again.
        ~TClear() { frmPas = nullptr; }
    } clear;
    form.exec();
}

QString TfrmPas::StatusText() const
{
    return lblStatus->text();
}

void TfrmPas::setStatus(const QString &text)
{
    lblStatus->setText(text);
}

void TfrmPas::BtnOpenBaseClick()
{
    const QString folder = Prompts().SelectFolder(QStringLiteral("选择源码文件夹"), FPath);
    // An empty folder means the prompt was cancelled; the list and FPath keep what they hold.
    if (folder.isEmpty())
        return;
    FList->Clear();
    FUnfilled.clear();
    // Stored absolute and cleaned, with native separators, so that FPath + "_new" names the mirror
    // folder.
    FPath = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    LoadFolder();
    FillFileNodes();
}

void TfrmPas::LoadFolder()
{
    setStatus(QString());
    const QString table = FFinder->MainForm(FPath, 0);
    // An empty table path is shown as the table not being written, and the finder's TablePath is
    // named instead.
    if (table.isEmpty())
        setStatus(QStringLiteral("字符串全表未覆盖：%1").arg(QDir::toNativeSeparators(FFinder->TablePath())));
    else if (FFinder->TableCutCells() > 0)
        setStatus(QStringLiteral("字符串全表已写入：%1（%2 个单元格的文本超过单元格上限，已截断并以“…[cut]”标记）")
                      .arg(QDir::toNativeSeparators(table))
                      .arg(FFinder->TableCutCells()));
    else
        setStatus(QStringLiteral("字符串全表已写入：%1").arg(QDir::toNativeSeparators(table)));
}

void TfrmPas::FillFileNodes()
{
    // With no records, the list is left as it is; the folder button has cleared it already.
    if (FFinder->Count() == 0)
        return;
    QStringList paths;
    QSet<QString> seen;
    for (int i = 0; i < FFinder->Count(); ++i) {
        // Only records with a positive judge get a file row, and each path appears once.
        if (FFinder->GetJudge(i) <= 0)
            continue;
        const QString path = FFinder->GetPath(i);
#ifdef Q_OS_WIN
        const QString key = path.toCaseFolded();   // one file, however its name is written
#else
        const QString key = path;                  // names differing in case are different files here
#endif
        if (seen.contains(key))
            continue;
        seen.insert(key);
        paths.append(path);
    }
    // Rows are ordered by path, ignoring case.
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    FList->BeginUpdate();
    FList->Clear();
    FUnfilled.clear();
    for (const QString &path : paths) {
        // Each file gets a top row holding one placeholder child, and its path is kept in
        // FUnfilled until the row is first expanded.
        const int node = FList->AddTop(path);
        FList->AddChild(node, kPlaceholder);
        FUnfilled.insert(path);
    }
    FList->EndUpdate();
}

void TfrmPas::cxTreeList1Expanding(int row)
{
    // Only a top row with exactly one child can still be unfilled. A file with a single literal
    // also has one child once filled, which is why FUnfilled is checked next.
    if (row < 0 || row >= FList->Count() || FList->Level(row) != 0 || FList->ChildCount(row) != 1)
        return;
    const QString path = FList->TextString(row, colPlace);
    // remove returns false for a path that was already filled, so its rows are never added twice.
    if (!FUnfilled.remove(path))
        return;
    // Row by row rather than one reset: a reset would collapse the node that
    // is being opened.
    FList->DeleteRow(FList->Child(row, 0));
    // Scans every record on each fill; the children follow the record order.
    for (int i = 0; i < FFinder->Count(); ++i) {
        const TFindx::FRecord &r = FFinder->Record(i);
        if (r.Judge <= 0 || r.Path != path)
            continue;
        const QString place = QStringLiteral("%1 %2").arg(QStringLiteral("第%1行:").arg(r.Line), r.LineContent);
        const int child = FList->AddChild(row, place);
        FList->SetText(child, colText, r.StrContent);
        FList->SetText(child, colModule, r.Module);
        FList->SetText(child, colVarName, r.VarName);
        FList->SetText(child, colIndex, QString::number(i));
    }
}

bool TfrmPas::cxTreeList1Editing(int row, int column) const
{
    if (column != colModule && column != colVarName)
        return false;
    // Editable only in the module and variable-name columns, and only on second-level rows without
    // children.
    return row >= 0 && row < FList->Count() && FList->Level(row) == 1 && !FList->HasChildren(row);
}

int TfrmPas::recordOfRow(int row) const
{
    // File rows, the placeholder row, and rows whose hidden index is not a number or is out of the
    // finder's range all give -1.
    if (row < 0 || row >= FList->Count() || FList->Level(row) != 1 || FList->HasChildren(row)
        || FList->Text(row, colPlace) == kPlaceholder)
        return -1;
    bool ok = false;
    const int index = FList->Text(row, colIndex).toInt(&ok);
    return ok && index >= 0 && index < FFinder->Count() ? index : -1;
}

void TfrmPas::editorTextChanged(int row, int column)
{
    // Reads the text from the open line edit; when no line edit is open, nothing is written.
    auto *editor = qobject_cast<QLineEdit *>(cxTreeList1->OpenEditor());
    if (!editor)
        return;
    if (column == colModule)
        cxTreeList1Column3PropertiesChange(row, editor->text());
    else if (column == colVarName)
        cxTreeList1Column4PropertiesChange(row, editor->text());
}

void TfrmPas::cxTreeList1Column3PropertiesChange(int row, const QString &text)
{
    // Writes the module to the record behind the row; other rows are ignored.
    const int index = recordOfRow(row);
    if (index >= 0)
        FFinder->SetModule(index, text);
}

void TfrmPas::cxTreeList1Column4PropertiesChange(int row, const QString &text)
{
    // Same as the module handler, but for the variable name.
    const int index = recordOfRow(row);
    if (index >= 0)
        FFinder->SetVarName(index, text);
}

void TfrmPas::cxTreeList1DblClick(int row)
{
    // Only literal rows open a file; the record gives both the path and the line.
    const int index = recordOfRow(row);
    if (index < 0)
        return;
    const QString path = FFinder->GetPath(index);
    if (path.isEmpty())
        return;
    const TProgramCall call = EditorCall(FLauncher, path, FFinder->GetLine(index));
    // With no editor found, the status line lists every program that was looked for.
    if (call.Program.isEmpty()) {
        setStatus(QStringLiteral("未找到能按行打开文件的编辑器（%1）").arg(call.Tried.join(QStringLiteral(", "))));
        return;
    }
    if (!FLauncher.Start(call.Program, call.Arguments))
        setStatus(QStringLiteral("无法启动 %1").arg(call.Program));
}

void TfrmPas::BtnOpenTranslateClick()
{
    // Does nothing until a folder has been chosen.
    if (FPath.isEmpty())
        return;
    FFinder->Replace();
    // The comparison always pairs the folder with the same path plus "_new".
    const TProgramCall call = CompareCall(FLauncher, FPath, FPath + QStringLiteral("_new"));
    if (call.Program.isEmpty()) {
        setStatus(QStringLiteral("未找到文件夹比较工具（%1）").arg(call.Tried.join(QStringLiteral(", "))));
        return;
    }
    if (!FLauncher.Start(call.Program, call.Arguments))
        setStatus(QStringLiteral("无法启动 %1").arg(call.Program));
}

void TfrmPas::cxTreeList1Resize()
{
    // Splits the dialog's width, not the view's, into eight parts. Width 824 gives u = 100: place
    // 400, text 200, module 100, variable name 100. Below a width of 32, u is 0 or less and the
    // widths stay as they are.
    const int u = (width() - 24) / 8;
    if (u <= 0)
        return;
    cxTreeList1->setColumnWidth(colPlace, 4 * u);
    cxTreeList1->setColumnWidth(colText, 2 * u);
    cxTreeList1->setColumnWidth(colModule, u);
    cxTreeList1->setColumnWidth(colVarName, u);
}

bool TfrmPas::eventFilter(QObject *watched, QEvent *event)
{
    // Only reacts to the event and returns the base result, so the resize still reaches the view.
    if (watched == cxTreeList1 && event->type() == QEvent::Resize)
        cxTreeList1Resize();
    return QDialog::eventFilter(watched, event);
}
