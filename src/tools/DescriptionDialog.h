#pragma once

#include <QDialog>
#include <QString>
#include <QStringView>

class QLabel;
class QLineEdit;
class QPushButton;
class QKeyEvent;

// The small dialog for the four description fields of a pack: LocaleID,
// Title, Description and Version. In its combine mode it adds a folder row
// and its OK button merges the folder's packs into a new pack.
//
// The hints beside the fields only advise; apart from the folder check of the
// combine mode nothing keeps the dialog from closing with OK.
class TDescriptionFrm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int DescriptionMode = 1;
    static constexpr int CombineMode = 2;

    explicit TDescriptionFrm(QWidget *parent = nullptr);

    // 2: combine mode; any other value: description mode.
    void SetOption(int Option);
    int Option() const { return FOption; }
    void Load(const QString &LocaleId, const QString &Title, const QString &Description, const QString &Ver);
    // The four texts as typed, not trimmed.
    void Get(QString &LocaleId, QString &Title, QString &Description, QString &Ver) const;

    // What the LocaleID and Version fields take from the keyboard: one typed
    // character, tested whole. Control characters travel as their codes
    // (Ctrl+A is 1, Backspace 8, Enter 13).
    static bool LocaleIdAccepts(QStringView typed);
    static bool VersionAccepts(QStringView typed);
    // LocaleIDs that Windows locales already use, compared without case.
    static bool IsReservedLocaleId(const QString &LocaleId);
    // The character a key stroke types, as the key filters see it; empty for
    // keys that type nothing (arrows, Delete, Escape, Tab, ...).
    static QString TypedCharacter(const QKeyEvent &event);

    // After a combine: the file written (empty when none was) and how many
    // packs of the folder went into it.
    QString CombinedFile() const { return FCombinedFile; }
    int CombinedPackCount() const { return FCombinedPacks; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void CreateLayout();
    void ApplyOption();
    // The reserved-LocaleID test behind Enter and leaving the field; false
    // (and the field's text selected) when the LocaleID is taken.
    bool CheckLocaleId();
    void FieldLeft(QLineEdit *edit);
    void EnterReleased(QLineEdit *edit);
    void FocusField(QWidget *field);
    void SetHint(QLabel *hint, const QString &text, bool warning);
    void btnOKClick();
    void btnPositionClick();

    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QLineEdit *edtLocaleId = nullptr;
    QLineEdit *edtTitle = nullptr;
    QLineEdit *edtDescription = nullptr;
    QLineEdit *edtVersion = nullptr;
    QLabel *lbLocaleId = nullptr;
    QLabel *lbTitle = nullptr;
    QLabel *lbDescription = nullptr;
    QLabel *lbVersion = nullptr;
    QLabel *lbExpLocaleId = nullptr;
    QLabel *lbExpTitle = nullptr;
    QLabel *lbExpDescription = nullptr;
    QLabel *lbExpVersion = nullptr;
    QWidget *pnBottom = nullptr;
    QWidget *pnCombine = nullptr;
    QLabel *lbPosition = nullptr;
    QLineEdit *edtPosition = nullptr;
    QPushButton *btnPosition = nullptr;
    int FOption = DescriptionMode;
    QString FCombinedFile;
    int FCombinedPacks = 0;
    // Enter acts when released, and only when it went down here: the Enter
    // that opened the dialog (in a menu, a question) is released in it.
    bool FEnterDown = false;
};
