#pragma once

#include "translate/TranslateService.h"

#include <QDialog>
#include <QStringList>

#include <memory>
#include <optional>

class IBaiduAuth;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The options of a translation job: the target language out of the service's
// list and, for Baidu, the account's app id and key, kept in the user's
// settings. Created per job start, shown modally, then read and freed.
class TOnlineFrm : public QDialog
{
    Q_OBJECT
public:
    // Auth: where the credentials are kept; BaiduAuth() when not given.
    explicit TOnlineFrm(QWidget *parent = nullptr, std::shared_ptr<IBaiduAuth> Auth = nullptr);
    ~TOnlineFrm() override;

    // The job's service: Google hides the Baidu group, the others show it.
    void SetOption(TTranslateService Option);
    // The service's language lines, in table order; then the stored credentials.
    void Load(const QStringList &Langs);
    // The row of the chosen language, -1 when none was chosen.
    int GetDstLang() const;
    QString GetAppId() const;
    QString GetPassword() const;

    static constexpr int ClientWidth = 384;
    static constexpr int BaiduClientHeight = 356;   // 385 with the window frame
    static constexpr int GoogleClientHeight = 206;  // 235 with the window frame

    // The components, for tests.
    QLabel *lbWarning = nullptr;
    QGroupBox *grpBaiduUser = nullptr;
    QLabel *lbBaidu = nullptr;
    QLabel *lbAppId = nullptr;
    QLineEdit *edtAppId = nullptr;
    QLabel *lbPassword = nullptr;
    QLineEdit *edtPassword = nullptr;
    QGroupBox *grpLanguages = nullptr;
    QLabel *lbLanguage = nullptr;
    QComboBox *cbbLanguages = nullptr;
    QFrame *pnBottom = nullptr;
    QFrame *bvBottom = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    static QString WarningText();
    static QString BaiduHintText();

private:
    void FormCreate();
    void UpdateLayout();
    void btnOKClick();

    std::optional<TTranslateService> FOption;   // none until SetOption
    std::shared_ptr<IBaiduAuth> FAuth;
};
