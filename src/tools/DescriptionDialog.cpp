/*
 * A dialog that edits a language pack's locale id, title, description and version, and in combine
 * mode also takes a pack folder and combines the packs into one .mui file. The constructor builds
 * the widgets and SetOption picks the mode, which sets which panel shows, the captions and the
 * height. Load fills the four fields and Get reads them back. An event filter on those fields
 * drops unwanted keys in the locale id and version fields, moves focus when Enter is released
 * using FEnterDown, and refreshes the hint beside a field when it loses focus. In combine mode, OK
 * runs the combine and records its output file and pack count before the dialog closes.
 */
#include "tools/DescriptionDialog.h"

#include "platform/AppStrings.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/Commands.h"
#include "platform/ui/DesktopLayout.h"
#include "platform/ui/Prompts.h"
#include "tools/PackBuilder.h"
#include "tools/PackTools.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>

namespace {

// Design sizes in pixels: the bottom panel sits at the mode's height minus PanelHeight, that is at
// 211 in description mode and 239 in combine mode.
constexpr int DialogWidth = 372;
constexpr int DescriptionHeight = 252;
constexpr int CombineHeight = 280;
constexpr int PanelHeight = 41;

// CheckLocaleId refuses these ids, compared without regard to case.
const std::array<const char *, 6> kReservedLocaleIds = {"0000", "1028", "1033", "1042", "1049", "2052"};

// Both the main Return key and the keypad Enter count.
bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The control characters both key filters let through: Ctrl+A, Ctrl+C,
// Ctrl+D, Backspace, Enter, Ctrl+V, Ctrl+X.
bool isEditingControl(char16_t c)
{
    // These are the codes TypedCharacter yields: a Ctrl+letter gives the letter's place in the
    // alphabet (Ctrl+V gives 22), Backspace gives 8 and Enter gives 13.
    return c == 1 || c == 3 || c == 4 || c == 8 || c == 13 || c == 22 || c == 24;
}

// Only a single character can pass; a text of two or more characters from one key is refused. The
// dot is allowed only when allowDot is set, which is the version field.
bool acceptsTyped(QStringView typed, bool allowDot)
{
    if (typed.size() != 1)
        return false;
    const char16_t c = typed.front().unicode();
    return isEditingControl(c) || c == u'%' || c == u'\'' || (c >= u'0' && c <= u'9') || (allowDot && c == u'.');
}

// "%s" in a text-table template replaced once by `arg`; the argument itself is
// not read as a template.
QString formatted(const QString &pattern, const QString &arg)
{
    // If the pattern has no "%s" it comes back unchanged, and any other '%' sequence stays as
    // written.
    QString text = pattern;
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, arg);
    return text;
}

} // namespace

TDescriptionFrm::TDescriptionFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DescriptionFrm"));
    // The layout must exist before SetOption, because ApplyOption sets captions and geometry on
    // these widgets.
    CreateLayout();
    SetOption(DescriptionMode);
}

void TDescriptionFrm::CreateLayout()
{
    const auto edit = [this](const char *name, int top) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(78, top, 121, 21);
        // The filter routes this field's keys and focus changes through eventFilter.
        e->installEventFilter(this);
        return e;
    };
    const auto label = [this](QWidget *parent, const char *name, int left, int top, int width) {
        auto *l = new QLabel(parent);
        l->setObjectName(QString::fromLatin1(name));
        // The label is moved 3 pixels down so its text lines up with the edit beside it.
        l->setGeometry(left, top + 3, width, 17);
        return l;
    };
    edtLocaleId = edit("edtLocaleId", 29);
    edtTitle = edit("edtTitle", 66);
    edtDescription = edit("edtDescription", 102);
    edtVersion = edit("edtVersion", 139);
    // Input methods would bring whole phrases past the key filter.
    edtLocaleId->setAttribute(Qt::WA_InputMethodEnabled, false);
    edtVersion->setAttribute(Qt::WA_InputMethodEnabled, false);

    lbLocaleId = label(this, "lbLocaleId", 19, 29, 58);
    lbLocaleId->setText(QStringLiteral("LocaleID："));
    lbTitle = label(this, "lbTitle", 19, 66, 58);
    lbDescription = label(this, "lbDescription", 19, 102, 58);
    lbVersion = label(this, "lbVersion", 19, 139, 58);
    // Hint labels run from x 212 to 4 pixels short of the dialog's right edge.
    lbExpLocaleId = label(this, "lbExpLocaleId", 212, 29, DialogWidth - 212 - 4);
    lbExpTitle = label(this, "lbExpTitle", 212, 66, DialogWidth - 212 - 4);
    lbExpDescription = label(this, "lbExpDescription", 212, 102, DialogWidth - 212 - 4);
    lbExpVersion = label(this, "lbExpVersion", 212, 139, DialogWidth - 212 - 4);

    pnCombine = new QWidget(this);
    pnCombine->setObjectName(QStringLiteral("pnCombine"));
    // The combine panel fills y 166 to 207, just above where the bottom panel starts in combine
    // mode; ApplyOption shows it only in that mode.
    pnCombine->setGeometry(0, 166, DialogWidth, PanelHeight);
    lbPosition = label(pnCombine, "lbPosition", 19, 10, 58);
    edtPosition = new QLineEdit(pnCombine);
    edtPosition->setObjectName(QStringLiteral("edtPosition"));
    edtPosition->setGeometry(78, 10, 194, 21);
    // The edit is disabled, so the path can only be set through btnPosition.
    edtPosition->setEnabled(false);
    btnPosition = new QPushButton(pnCombine);
    btnPosition->setObjectName(QStringLiteral("btnPosition"));
    btnPosition->setGeometry(280, 8, 75, 25);
    // Not auto-default, so the button does not become the dialog's default button when it has
    // focus.
    btnPosition->setAutoDefault(false);
    connect(btnPosition, &QPushButton::clicked, this, [this] { btnPositionClick(); });

    pnBottom = new QWidget(this);
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    btnOK = new QPushButton(pnBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(124, 8, 75, 25);
    btnCancel = new QPushButton(pnBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(212, 8, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The position panel is left out of this tab chain.
    setTabOrder(edtLocaleId, edtTitle);
    setTabOrder(edtTitle, edtDescription);
    setTabOrder(edtDescription, edtVersion);
    setTabOrder(edtVersion, btnOK);
    setTabOrder(btnOK, btnCancel);
}

void TDescriptionFrm::SetOption(int Option)
{
    // The mode can be changed after construction; ApplyOption rebuilds the captions and resizes
    // the dialog each time.
    FOption = Option;
    ApplyOption();
}

void TDescriptionFrm::ApplyOption()
{
    const bool combine = FOption == CombineMode;
    const int height = combine ? CombineHeight : DescriptionHeight;
    pnCombine->setVisible(combine);
    SetDesignGeometry(pnBottom, QRect(0, height - PanelHeight, DialogWidth, PanelHeight));
    btnOK->setText(combine ? sMergeCaption : sOK);
    setWindowTitle(combine ? QStringLiteral("Language Package Combine") : QStringLiteral("LocaleDescription"));
    btnCancel->setText(sCancel);
    btnPosition->setText(sPackPath);
    lbTitle->setText(sTitleLabel);
    lbDescription->setText(sDescriptionLabel);
    lbVersion->setText(sVersionLabel);
    lbPosition->setText(sPathLabel);
    SetHint(lbExpLocaleId, sHintLocaleID, false);
    SetHint(lbExpTitle, sHintTitle, false);
    SetHint(lbExpDescription, sHintDescription, false);
    SetHint(lbExpVersion, sHintVersion, false);
    FitDesignLayout(this, QSize(DialogWidth, height));
}

void TDescriptionFrm::Load(const QString &LocaleId, const QString &Title, const QString &Description,
                           const QString &Ver)
{
    edtLocaleId->setText(LocaleId);
    edtTitle->setText(Title);
    edtDescription->setText(Description);
    edtVersion->setText(Ver);
}

void TDescriptionFrm::Get(QString &LocaleId, QString &Title, QString &Description, QString &Ver) const
{
    // The texts come back as typed; nothing here checks them.
    LocaleId = edtLocaleId->text();
    Title = edtTitle->text();
    Description = edtDescription->text();
    Ver = edtVersion->text();
}

bool TDescriptionFrm::LocaleIdAccepts(QStringView typed)
{
    return acceptsTyped(typed, false);
}

bool TDescriptionFrm::VersionAccepts(QStringView typed)
{
    return acceptsTyped(typed, true);
}

bool TDescriptionFrm::IsReservedLocaleId(const QString &LocaleId)
{
    for (const char *reserved : kReservedLocaleIds)
        if (LocaleId.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Maps a key press to the character the filters judge. Example: Ctrl+V gives Key_V - Key_A + 1 =
// 22. Other control texts, DEL and keys with no text give an empty string, which the filter lets
// through, so arrow keys and similar keys still work.
QString TDescriptionFrm::TypedCharacter(const QKeyEvent &event)
{
    const int key = event.key();
    if ((event.modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(char16_t(key - Qt::Key_A + 1)));
    if (key == Qt::Key_Backspace)
        return QString(QChar(u'\b'));
    if (isEnter(key))
        return QString(QChar(u'\r'));
    const QString text = event.text();
    if (text.isEmpty() || text.front().unicode() < 32 || text.front().unicode() == 127)
        return {};
    return text;
}

void TDescriptionFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus and selection go to the locale id field each time the dialog is shown.
    FocusField(edtLocaleId);
}

bool TDescriptionFrm::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // Only the four described fields are filtered; edtPosition and the buttons go straight to the
    // base filter.
    const bool field = edit && (edit == edtLocaleId || edit == edtTitle || edit == edtDescription || edit == edtVersion);
    if (!field)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter walks the fields when it is released; it must not reach the
        // dialog as a press, which would close it through the OK button.
        if (isEnter(key->key())) {
            // The press is remembered, so a release acts only if its press came in one of the
            // fields.
            FEnterDown = true;
            return true;
        }
        if (edit == edtLocaleId || edit == edtVersion) {
            const QString typed = TypedCharacter(*key);
            // An empty result passes; a typed character the field refuses is swallowed and never
            // reaches the edit.
            if (!typed.isEmpty() && !(edit == edtVersion ? VersionAccepts(typed) : LocaleIdAccepts(typed)))
                return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeat releases are ignored, so holding Enter advances focus only once, on the real
        // release.
        if (isEnter(key->key()) && !key->isAutoRepeat()) {
            if (FEnterDown)
                EnterReleased(edit);
            FEnterDown = false;
            return true;
        }
        break;
    }
    case QEvent::FocusOut:
        // The event still goes on to the base filter after the hint is updated.
        FieldLeft(edit);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TDescriptionFrm::EnterReleased(QLineEdit *edit)
{
    // A reserved locale id keeps focus where it is, with the text selected.
    if (edit == edtLocaleId) {
        if (CheckLocaleId())
            FocusField(edtTitle);
    } else if (edit == edtTitle) {
        FocusField(edtDescription);
    } else if (edit == edtDescription) {
        FocusField(edtVersion);
    } else if (edit == edtVersion) {
        // From the last field, Enter moves focus to OK instead of pressing it.
        btnOK->setFocus(Qt::TabFocusReason);
    }
}

void TDescriptionFrm::FieldLeft(QLineEdit *edit)
{
    if (edit == edtLocaleId) {
        // An empty locale id gets a red hint to fill it in; the reserved check runs only on a
        // non-empty id.
        if (edit->text().isEmpty())
            SetHint(lbExpLocaleId, formatted(sSuggestFill, sLocaleIDLabel), true);
        else
            CheckLocaleId();
        return;
    }
    QLabel *hint = nullptr;
    QString example, what;
    if (edit == edtTitle) {
        hint = lbExpTitle;
        example = sHintTitle;
        what = sTitleInfo;
    } else if (edit == edtDescription) {
        hint = lbExpDescription;
        example = sHintDescription;
        what = sDescriptionInfo;
    } else {
        hint = lbExpVersion;
        example = sHintVersion;
        what = sVersionInfo;
    }
    if (edit->text().isEmpty())
        SetHint(hint, formatted(sSuggestFill, what), true);
    else
        SetHint(hint, example, false);
}

bool TDescriptionFrm::CheckLocaleId()
{
    const QString id = edtLocaleId->text();
    // A reserved id gets a red hint and the whole text is selected, so the next typing replaces
    // it; the false result stops Enter from moving on.
    if (IsReservedLocaleId(id)) {
        SetHint(lbExpLocaleId, formatted(sLocaleIDUsed, id), true);
        edtLocaleId->selectAll();
        return false;
    }
    SetHint(lbExpLocaleId, sHintLocaleID, false);
    return true;
}

void TDescriptionFrm::FocusField(QWidget *field)
{
    field->setFocus(Qt::TabFocusReason);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->selectAll();
}

void TDescriptionFrm::SetHint(QLabel *hint, const QString &text, bool warning)
{
    QPalette palette = hint->palette();
    // Outside a warning, the hint takes the application palette's normal color for this widget,
    // which undoes an earlier red.
    palette.setColor(QPalette::WindowText,
                     warning ? QColor(Qt::red) : QApplication::palette(hint).color(QPalette::WindowText));
    hint->setPalette(palette);
    hint->setText(text);
}

void TDescriptionFrm::btnPositionClick()
{
    const QString folder = Prompts().SelectFolder(sSelectPackFolder);
    // An empty result, as from a cancelled prompt, keeps the previous path.
    if (!folder.isEmpty())
        edtPosition->setText(folder);
}

void TDescriptionFrm::btnOKClick()
{
    if (FOption == CombineMode) {
        const QString folder = edtPosition->text();
        // If the path is not an existing folder, the dialog stays open; an empty path also counts
        // as not a folder.
        if (!QFileInfo(folder).isDir())
            return;
        // The dialog closes whether the output file was chosen or not, and
        // after an error of the combine, which the boundary has shown.
        RunGuarded([&] {
            const std::shared_ptr<IEditorManager> editor = NewEditorManager();
            const QString chosen = Prompts().SaveFile(QStringLiteral("Language File|*.mui"));
            if (chosen.isEmpty())
                return;
            QString localeId, title, description, version;
            Get(localeId, title, description, version);
            const QString output = ChangeFileExt(chosen, QStringLiteral(".mui"));
            // The pack count is the number of entries TCombine::ListFiles returns for the folder,
            // taken before the combine runs.
            const int packs = int(TCombine::ListFiles(folder).size());
            {
                const TBusyCursor busy;
                editor->Combine(folder, output, localeId, title, description, version);
            }
            // Both values are set only after a combine that returned normally; a cancelled save
            // prompt or an error leaves them as they were.
            FCombinedFile = output;
            FCombinedPacks = packs;
        });
    }
    // The dialog is accepted in both modes.
    accept();
}
