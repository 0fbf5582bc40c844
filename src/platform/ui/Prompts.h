#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

// Every question the program puts to the user goes through one interface, so
// windows never open a QMessageBox or QFileDialog themselves. The application
// uses TDialogPrompts; tests install a TScriptedPrompts that answers from a
// queue and records what was asked, so no test ever waits on a modal dialog.

enum class TButtons { Ok, YesNo, YesNoCancel };
enum class TIcon { Information, Question, Warning, Error };

// A message box's answer. The values are the classic dialog result codes.
enum class TModalResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
// The short names callers and test scripts compare with and answer by.
inline constexpr TModalResult mrOk = TModalResult::Ok, mrCancel = TModalResult::Cancel, mrYes = TModalResult::Yes,
                              mrNo = TModalResult::No;

struct TPromptRecord
{
    QString kind;    // "message", "error", "open", "save", "folder"
    QString text;    // message and error text
    QString caption;
    QString filter;  // open and save: the filter as the caller wrote it ("Language File|*.mui")
    QString start;   // folder: the folder the picker starts in
    TButtons buttons = TButtons::Ok;      // message only
    TIcon icon = TIcon::Information;      // message only
};

class IPrompts
{
public:
    virtual ~IPrompts() = default;
    virtual TModalResult Message(const QString &text, const QString &caption, TButtons buttons, TIcon icon) = 0;
    virtual void Error(const QString &text) = 0;
    // `filter` has the form "Language File|*.mui" (description and patterns
    // alternating, separated by '|'). An empty result means cancelled.
    virtual QString OpenFile(const QString &filter, const QString &caption = {}) = 0;
    virtual QString SaveFile(const QString &filter, const QString &caption = {}) = 0;
    virtual QString SelectFolder(const QString &caption, const QString &start = {}) = 0;
};

// The installed prompts; a TDialogPrompts unless something else was installed.
IPrompts &Prompts();
// Installs `prompts` (the caller keeps ownership); nullptr restores the default.
void SetPrompts(IPrompts *prompts);
// What SetPrompts last installed; nullptr while the default is in use.
IPrompts *InstalledPrompts();

// The folder the real file dialogs start in; empty: the dialog's own choice.
// The editor sets it to where the last file was opened from and keeps it
// across starts.
QString DialogFolder();
void SetDialogFolder(const QString &folder);

// "Language File|*.mui|All|*.*" -> "Language File (*.mui);;All (*.*)". Patterns
// separated by ';' become space separated, as Qt expects them.
QString QtFileFilter(const QString &filter);

// The real dialogs, parented to the active window.
class TDialogPrompts : public IPrompts
{
public:
    TModalResult Message(const QString &text, const QString &caption, TButtons buttons, TIcon icon) override;
    void Error(const QString &text) override;
    QString OpenFile(const QString &filter, const QString &caption = {}) override;
    QString SaveFile(const QString &filter, const QString &caption = {}) override;
    QString SelectFolder(const QString &caption, const QString &start = {}) override;
};

// Answers questions from a queue, one answer per question of any kind, and
// records every question and error in order. A question that finds no answer,
// or an answer of the wrong kind, is recorded, marks the script as unexpected
// and is answered with cancel; nothing ever blocks.
class TScriptedPrompts : public IPrompts
{
public:
    TModalResult Message(const QString &text, const QString &caption, TButtons buttons, TIcon icon) override;
    void Error(const QString &text) override;
    QString OpenFile(const QString &filter, const QString &caption = {}) override;
    QString SaveFile(const QString &filter, const QString &caption = {}) override;
    QString SelectFolder(const QString &caption, const QString &start = {}) override;

    // The result of the next message box: mrOk, mrYes, mrNo or mrCancel. An
    // answer the box's buttons could not give (mrCancel to a Yes/No box) is
    // taken as unexpected.
    void AnswerMessage(TModalResult result);
    // The path the next file or folder dialog returns; "" is a cancelled dialog.
    void AnswerPath(const QString &path);

    const QList<TPromptRecord> &Asked() const { return FAsked; }
    QStringList Errors() const;
    bool Unexpected() const { return FUnexpected; }
    // Answers queued but not yet asked for.
    int Pending() const { return int(FAnswers.size()); }
    void Clear();

private:
    using TAnswer = std::variant<TModalResult, QString>;
    QString NextPath(TPromptRecord record);

    QList<TAnswer> FAnswers;
    QList<TPromptRecord> FAsked;
    bool FUnexpected = false;
};

// Installs itself for the lifetime of a scope and restores what was installed
// before.
class TPromptsScope : public TScriptedPrompts
{
public:
    TPromptsScope();
    ~TPromptsScope() override;
    TPromptsScope(const TPromptsScope &) = delete;
    TPromptsScope &operator=(const TPromptsScope &) = delete;

private:
    IPrompts *FPrevious;
};
