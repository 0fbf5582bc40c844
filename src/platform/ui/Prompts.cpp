/*
 * Sends every user question through an installed IPrompts, which defaults to a function-local
 * TDialogPrompts, and converts pipe-separated filters into Qt's name-filter syntax. TDialogPrompts
 * shows modal QMessageBox and QFileDialog instances on the active window; its file dialogs start
 * in the shared dialog folder. TScriptedPrompts appends each question to FAsked and answers from
 * the FAnswers queue in order. A missing or mismatched answer marks the script as unexpected and
 * is answered with cancel. TPromptsScope installs itself on construction and reinstalls the
 * previously installed prompts on destruction, so nested scopes must end in the reverse order of
 * their creation.
 */
#include "platform/ui/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// Not owned here; null means the default prompts are used.
IPrompts *GInstalled = nullptr;

IPrompts &DefaultPrompts()
{
    // Created on first use and kept until the program exits.
    static TDialogPrompts prompts;
    return prompts;
}

bool Offers(TButtons buttons, TModalResult result)
{
    switch (buttons) {
    case TButtons::Ok:
        return result == mrOk;
    case TButtons::YesNo:
        return result == mrYes || result == mrNo;
    case TButtons::YesNoCancel:
        return result == mrYes || result == mrNo || result == mrCancel;
    }
    // Reached only for a value outside the enum.
    return false;
}

// The first concrete extension of a filter's first pattern list ("mui" from
// "*.mui"), so a name typed without one still gets it.
QString DefaultSuffix(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return {};
    // Only the first pattern list is examined. For example, "All|*.*;*.mui" gives "mui", because
    // "*.*" is skipped for its second '*'; "*.tar.gz" gives "tar.gz".
    for (const QString &pattern : parts.at(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString p = pattern.trimmed();
        if (p.startsWith(QLatin1String("*.")) && p.indexOf(QLatin1Char('*'), 1) < 0 && !p.contains(QLatin1Char('?')))
            return p.mid(2);
    }
    return {};
}

QString RunFileDialog(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // A rejected dialog and an empty selection both give an empty string, which callers read as
    // cancelled.
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

IPrompts &Prompts()
{
    // The global is read on every call, so installing new prompts takes effect on the next
    // question.
    return GInstalled ? *GInstalled : DefaultPrompts();
}

void SetPrompts(IPrompts *prompts)
{
    GInstalled = prompts;
}

IPrompts *InstalledPrompts()
{
    return GInstalled;
}

QString QtFileFilter(const QString &filter)
{
    // An empty or blank filter gives an empty Qt filter.
    if (filter.trimmed().isEmpty())
        return {};
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() == 1)
        return parts.first().trimmed();   // a bare pattern list; Qt reads it as it is

    // Matches a final parenthesised group that contains no further parentheses, optionally
    // followed by spaces.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\([^()]*\\)\\s*$"));
    QStringList filters;
    // Descriptions sit at even indices and their patterns follow them. A final description without
    // patterns gets "*", so "Text|*.txt;*.log|All" becomes "Text (*.txt *.log);;All (*)".
    for (int i = 0; i < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        QStringList patterns;
        if (i + 1 < parts.size())
            patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns)
            p = p.trimmed();
        // Entries that were only whitespace are empty after trimming and are dropped here.
        patterns.removeAll(QString());
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Qt takes the patterns from the last parentheses of an entry; a
        // description that already shows them ("Text (*.txt)") is kept as it is.
        if (trailingPatterns.match(description).hasMatch())
            filters << description;
        else if (description.isEmpty())
            filters << patterns.join(QLatin1Char(' '));
        else
            filters << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QLatin1String(";;"));
}

// --- TDialogPrompts ---------------------------------------------------------

TModalResult TDialogPrompts::Message(const QString &text, const QString &caption, TButtons buttons, TIcon icon)
{
    // With no active window the box has no parent.
    QMessageBox box(QApplication::activeWindow());
    box.setText(text);
    box.setWindowTitle(caption);
    switch (icon) {
    case TIcon::Information: box.setIcon(QMessageBox::Information); break;
    case TIcon::Question: box.setIcon(QMessageBox::Question); break;
    case TIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case TIcon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    switch (buttons) {
    case TButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        // Escape on an Ok box also answers Ok.
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case TButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case TButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    box.exec();
    // Any button other than Ok, Yes or No, including no button at all, becomes mrCancel.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return mrCancel;
    }
}

void TDialogPrompts::Error(const QString &text)
{
    // The caption is the fixed text "Error", the same one the scripted prompts record.
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Error"), text);
}

namespace {

QString &DialogFolderSlot()
{
    // A function-local static, so it is set up on first use and shared by every TDialogPrompts.
    static QString folder;
    return folder;
}

} // namespace

QString DialogFolder()
{
    return DialogFolderSlot();
}

void SetDialogFolder(const QString &folder)
{
    DialogFolderSlot() = folder;
}

QString TDialogPrompts::OpenFile(const QString &filter, const QString &caption)
{
    QFileDialog dialog(QApplication::activeWindow(), caption);
    // An empty folder leaves the starting directory to the dialog.
    if (!DialogFolder().isEmpty())
        dialog.setDirectory(DialogFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QtFileFilter(filter));
    return RunFileDialog(dialog);
}

QString TDialogPrompts::SaveFile(const QString &filter, const QString &caption)
{
    QFileDialog dialog(QApplication::activeWindow(), caption);
    if (!DialogFolder().isEmpty())
        dialog.setDirectory(DialogFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtFileFilter(filter));
    // With "*.mui" a name typed as "strings" is saved as "strings.mui"; an empty suffix adds
    // nothing.
    dialog.setDefaultSuffix(DefaultSuffix(filter));
    return RunFileDialog(dialog);
}

QString TDialogPrompts::SelectFolder(const QString &caption, const QString &start)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, start);
}

// --- TScriptedPrompts -------------------------------------------------------

void TScriptedPrompts::AnswerMessage(TModalResult result)
{
    // Message answers and path answers share one queue and are consumed strictly in the order the
    // questions arrive.
    FAnswers.append(TAnswer(std::in_place_type<TModalResult>, result));
}

void TScriptedPrompts::AnswerPath(const QString &path)
{
    FAnswers.append(TAnswer(std::in_place_type<QString>, path));
}

TModalResult TScriptedPrompts::Message(const QString &text, const QString &caption, TButtons buttons, TIcon icon)
{
    TPromptRecord record;
    record.kind = QStringLiteral("message");
    record.text = text;
    record.caption = caption;
    record.buttons = buttons;
    record.icon = icon;
    // The question is recorded before the answer is checked, so unexpected questions still show up
    // in Asked().
    FAsked.append(record);

    if (FAnswers.isEmpty()) {
        FUnexpected = true;
        return mrCancel;
    }
    // A wrong-kind answer is consumed anyway: a queued path met by a message is discarded, and the
    // message gets mrCancel.
    const TAnswer answer = FAnswers.takeFirst();
    const TModalResult *result = std::get_if<TModalResult>(&answer);
    // For example, mrCancel queued for a Yes/No box is not offered, so the script is marked
    // unexpected.
    if (!result || !Offers(buttons, *result)) {
        FUnexpected = true;
        return mrCancel;
    }
    return *result;
}

// Errors consume no answer and never mark the script as unexpected.
void TScriptedPrompts::Error(const QString &text)
{
    TPromptRecord record;
    record.kind = QStringLiteral("error");
    record.text = text;
    record.caption = QStringLiteral("Error");
    FAsked.append(record);
}

// Shared by the open, save and folder pickers; it records the question and then takes a path
// answer from the queue.
QString TScriptedPrompts::NextPath(TPromptRecord record)
{
    FAsked.append(record);
    if (FAnswers.isEmpty()) {
        FUnexpected = true;
        return {};
    }
    const TAnswer answer = FAnswers.takeFirst();
    const QString *path = std::get_if<QString>(&answer);
    if (!path) {
        FUnexpected = true;
        return {};
    }
    return *path;
}

QString TScriptedPrompts::OpenFile(const QString &filter, const QString &caption)
{
    TPromptRecord record;
    record.kind = QStringLiteral("open");
    record.caption = caption;
    record.filter = filter;
    return NextPath(record);
}

QString TScriptedPrompts::SaveFile(const QString &filter, const QString &caption)
{
    TPromptRecord record;
    record.kind = QStringLiteral("save");
    record.caption = caption;
    record.filter = filter;
    return NextPath(record);
}

QString TScriptedPrompts::SelectFolder(const QString &caption, const QString &start)
{
    TPromptRecord record;
    record.kind = QStringLiteral("folder");
    record.caption = caption;
    record.start = start;
    return NextPath(record);
}

QStringList TScriptedPrompts::Errors() const
{
    QStringList errors;
    // Only records of kind "error" are collected, in the order they were made.
    for (const TPromptRecord &record : FAsked)
        if (record.kind == QLatin1String("error"))
            errors << record.text;
    return errors;
}

void TScriptedPrompts::Clear()
{
    FAnswers.clear();
    FAsked.clear();
    // The unexpected flag is reset too, so the object can serve a fresh script.
    FUnexpected = false;
}

// --- TPromptsScope ----------------------------------------------------------

TPromptsScope::TPromptsScope()
    : FPrevious(InstalledPrompts())
{
    // FPrevious was read before this call; it is null when the default was in use, and the
    // destructor then restores the default.
    SetPrompts(this);
}

TPromptsScope::~TPromptsScope()
{
    SetPrompts(FPrevious);
}
