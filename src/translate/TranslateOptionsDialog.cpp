/*
 * Builds a fixed-size, hand-placed dialog whose layout depends on the chosen service. UpdateLayout
 * shows or hides the Baidu group, resizes the window and moves the bottom panel. Load fills the
 * language list, then picks again the code stored last time and the credentials. OK stores both
 * again before the dialog closes. SetOption must come before Load and OK, because both read
 * FOption to pick the code list and the settings name.
 */
#include "translate/TranslateOptionsDialog.h"

#include "platform/QuillonError.h"
#include "platform/ui/DesktopFonts.h"
#include "platform/ui/Prompts.h"
#include "translate/OnlineServices.h"
#include "translate/StoredCredentials.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace {

// The bottom panel's height, measured up from the dialog's bottom edge: 356 - 51 = 305 with the
// Baidu group, 206 - 51 = 155 without it.
constexpr int kBottomHeight = 51;

// No size is given to the label, so adjustSize fits it to its text.
QLabel *label(QWidget *parent, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// The target language is kept by its code, one per service, beside the credentials.
QString languageValueName(std::optional<TTranslateService> option)
{
    // With no option set, and for BaiduAndGoogle, the Baidu name is used.
    return option == TTranslateService::Google ? QStringLiteral("GoogleDstLang") : QStringLiteral("BaiduDstLang");
}

} // namespace

TOnlineFrm::TOnlineFrm(QWidget *parent, std::shared_ptr<IBaiduAuth> Auth)
    : QDialog(parent)
    , FAuth(std::move(Auth))
{
    FormCreate();
}

TOnlineFrm::~TOnlineFrm() = default;

QString TOnlineFrm::WarningText()
{
    return QStringLiteral(u"请选择翻译语言\n此操作将会自动把语言包翻译为该语言\n自动翻译期间，部分功能将无法使用！");
}

QString TOnlineFrm::BaiduHintText()
{
    return QStringLiteral(u"请填写百度翻译API的APPID和密钥\n详见：https://fanyi-api.baidu.com/");
}

void TOnlineFrm::FormCreate()
{
    setWindowTitle(QStringLiteral("Online Auto Translate"));
    setFont(DesktopFont(QStringLiteral("Tahoma"), 8));
    // Sized for the Baidu layout, which stays until SetOption changes it.
    setFixedSize(ClientWidth, BaiduClientHeight);

    lbWarning = new QLabel(this);
    lbWarning->setGeometry(27, 24, 326, 41);
    lbWarning->setWordWrap(true);

    grpBaiduUser = new QGroupBox(QStringLiteral(u"百度翻译API"), this);
    grpBaiduUser->setGeometry(24, 88, 329, 154);
    lbBaidu = new QLabel(grpBaiduUser);
    lbBaidu->setGeometry(24, 24, 281, 41);
    lbBaidu->setWordWrap(true);
    lbAppId = label(grpBaiduUser, QStringLiteral(u"App ID："), 24, 83);
    edtAppId = new QLineEdit(grpBaiduUser);
    edtAppId->setGeometry(91, 80, 220, 21);
    lbPassword = label(grpBaiduUser, QStringLiteral(u"密钥："), 24, 123);
    edtPassword = new QLineEdit(grpBaiduUser);   // shown as typed, so a pasted key can be checked
    edtPassword->setGeometry(91, 120, 220, 21);

    grpLanguages = new QGroupBox(QStringLiteral(u"语言列表"), this);
    grpLanguages->setGeometry(24, 244, 329, 55);
    lbLanguage = label(grpLanguages, QStringLiteral(u"翻译语言："), 24, 25);
    cbbLanguages = new QComboBox(grpLanguages);
    cbbLanguages->setGeometry(91, 22, 220, 21);
    // Shown while no language is chosen; the job then keeps English.
    cbbLanguages->setPlaceholderText(QStringLiteral(u"英语 - English"));
    cbbLanguages->setCurrentIndex(-1);

    pnBottom = new QFrame(this);
    bvBottom = new QFrame(pnBottom);
    bvBottom->setFrameShape(QFrame::HLine);
    bvBottom->setFrameShadow(QFrame::Sunken);
    btnOK = new QPushButton(QStringLiteral(u"确定"), pnBottom);
    btnOK->setGeometry(197, 16, 75, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral(u"取消"), pnBottom);
    btnCancel->setGeometry(278, 16, 75, 25);
    connect(btnOK, &QPushButton::clicked, this, &TOnlineFrm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Also places the bottom panel, which depends on the fixed size set above.
    UpdateLayout();
    QPalette palette = lbWarning->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0xA5, 0x00));
    lbWarning->setPalette(palette);
}

void TOnlineFrm::UpdateLayout()
{
    lbWarning->setText(WarningText());
    lbBaidu->setText(BaiduHintText());
    // Before SetOption, and for a value no service has, the layout stays.
    if (FOption) {
        switch (*FOption) {
        case TTranslateService::Baidu:
        case TTranslateService::BaiduAndGoogle:
            grpBaiduUser->setVisible(true);
            grpLanguages->move(24, 244);
            setFixedSize(ClientWidth, BaiduClientHeight);
            break;
        case TTranslateService::Google:
            grpBaiduUser->setVisible(false);
            // The language group takes the place the hidden Baidu group leaves free.
            grpLanguages->move(24, 88);
            setFixedSize(ClientWidth, GoogleClientHeight);
            break;
        }
    }
    // Must follow setFixedSize, since height() is read here.
    pnBottom->setGeometry(0, height() - kBottomHeight, width(), kBottomHeight);
    bvBottom->setGeometry(0, 0, width(), 2);
}

void TOnlineFrm::SetOption(TTranslateService Option)
{
    FOption = Option;
    UpdateLayout();
}

void TOnlineFrm::Load(const QStringList &Langs)
{
    cbbLanguages->clear();
    cbbLanguages->addItems(Langs);
    // addItems would select the first row; without this reset a language would look chosen when
    // none was stored.
    cbbLanguages->setCurrentIndex(-1);
    // The language chosen last time for this service is chosen again.
    const QStringList codes = LanguageCodes(FOption == TTranslateService::Google);
    // A row maps to a code only when both lists have the same length. indexOf gives -1 for a code
    // that is not in the list, which leaves no language chosen.
    if (codes.size() == Langs.size()) {
        const QString code = TRegistryCtrl().GetString(languageValueName(FOption), QString());
        if (!code.isEmpty())
            cbbLanguages->setCurrentIndex(int(codes.indexOf(code)));
    }
    // The credential store is made on first use when the constructor got none.
    if (!FAuth)
        FAuth = BaiduAuth();
    QString appId;
    QString key;
    FAuth->LoadAuth(appId, key);
    edtAppId->setText(appId);
    edtPassword->setText(key);
}

int TOnlineFrm::GetDstLang() const
{
    return cbbLanguages->currentIndex();
}

QString TOnlineFrm::GetAppId() const
{
    return edtAppId->text();
}

QString TOnlineFrm::GetPassword() const
{
    return edtPassword->text();
}

void TOnlineFrm::btnOKClick()
{
    // Stored on every OK, also when the Baidu group is hidden: the loaded
    // values then go back unchanged.
    try {
        if (!FAuth)
            FAuth = BaiduAuth();
        FAuth->SaveAuth(edtAppId->text(), edtPassword->text());
        const QStringList codes = LanguageCodes(FOption == TTranslateService::Google);
        const int chosen = GetDstLang();
        // With no row chosen, or lists that do not match, the stored language stays as it was.
        if (chosen >= 0 && codes.size() == cbbLanguages->count())
            TRegistryCtrl().AddOrSet(languageValueName(FOption), codes.at(chosen));
    } catch (const EQuillonError &e) {
        // Failing to store the credentials or the language keeps the dialog open, so the user can
        // retry or cancel.
        Prompts().Error(e.message());
        return;
    }
    accept();
}
