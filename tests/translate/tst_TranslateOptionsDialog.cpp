// The options dialog and the stored credentials, in a settings folder of the test's own.

#include "platform/ui/Prompts.h"
#include "translate/TranslateOptionsDialog.h"
#include "translate/OnlineServices.h"
#include "translate/StoredCredentials.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Before each test slot QtTest calls init, which gives every test its own empty folder for the
// credential store.
class tst_TranslateOptionsDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void layout_data();
    void layout();
    void firstRunThenRestart();
    void cancelStoresNothing();
    void execDrivenByTimer();
    void languageRememberedPerService();
    void saveFailureKeepsDialogOpen();
    void valueTypes_data();
    void valueTypes();
    void valuesOfOtherKindsSurviveWrites();

private:
    // The file that the redirected credentials format keeps inside the test folder.
    QString storeFile() const { return FDir->filePath(QStringLiteral("Corvane/Quillon.reg")); }
    // Writes a store file in registry export form, with the given lines under the application's
    // key and a second key holding a same-named value that must be ignored.
    void writeStore(const QByteArray &lines);

    // Held by pointer so that init can replace it; the previous folder and its files are removed
    // when it is replaced.
    std::unique_ptr<QTemporaryDir> FDir;
};

void tst_TranslateOptionsDialog::init()
{
    // A fresh folder per test: a new file name also leaves the settings cache behind.
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // CredentialsFormat is a QSettings format, and pointing its user-scope path at the new folder
    // keeps the tests away from the user's real settings and from each other.
    QSettings::setPath(CredentialsFormat(), QSettings::UserScope, FDir->path());
}

void tst_TranslateOptionsDialog::writeStore(const QByteArray &lines)
{
    // The subfolder must exist before QFile can create the file in it.
    QVERIFY(QDir().mkpath(FDir->filePath(QStringLiteral("Corvane"))));
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Corvane\\Quillon\\2.0]\n" + lines
               + "\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"BaiduAppId\"=\"not ours\"\n");
}

void tst_TranslateOptionsDialog::layout_data()
{
    QTest::addColumn<QList<TTranslateService>>("options");
    QTest::addColumn<bool>("baiduShown");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("languagesTop");

    using S = TTranslateService;
    // SetOption is applied in order and the last value decides. Baidu layouts show the credentials
    // group and are 356 pixels high; Google layouts hide it and shrink by 150 to 206, which moves
    // the languages group up from 244 to 88.
    QTest::newRow("as created") << QList<S>{} << true << 356 << 244;
    QTest::newRow("baidu") << QList<S>{S::Baidu} << true << 356 << 244;
    QTest::newRow("google") << QList<S>{S::Google} << false << 206 << 88;
    // BaiduAndGoogle gets the Baidu layout.
    QTest::newRow("3 as baidu") << QList<S>{S::Google, S::BaiduAndGoogle} << true << 356 << 244;
    // An unknown service value leaves the layout that was set before it.
    QTest::newRow("other keeps the layout") << QList<S>{S::Google, S(7)} << false << 206 << 88;
}

void tst_TranslateOptionsDialog::layout()
{
    QFETCH(QList<TTranslateService>, options);
    QFETCH(bool, baiduShown);
    QFETCH(int, height);
    QFETCH(int, languagesTop);
    // The dialog takes a shared credentials controller, which loads and stores the app id and key.
    TOnlineFrm dialog(nullptr, std::make_shared<TBaiduAuthCtrl>());
    for (TTranslateService option : options)
        dialog.SetOption(option);
    dialog.show();
    // Visibility and geometry are checked only after the window is shown on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.grpBaiduUser->isVisible(), baiduShown);
    QCOMPARE(dialog.size(), QSize(384, height));
    QCOMPARE(dialog.grpLanguages->y(), languagesTop);
    // In the 356-pixel layout the OK button sits at 321, and in the 206-pixel one at 171.
    QCOMPARE(dialog.btnOK->mapTo(&dialog, QPoint()).y(), height - 51 + 16);   // buttons stay at the bottom
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Online Auto Translate"));
    // The warning label is drawn in orange (255, 165, 0).
    QCOMPARE(dialog.lbWarning->palette().color(QPalette::WindowText), QColor(0xFF, 0xA5, 0x00));
}

void tst_TranslateOptionsDialog::firstRunThenRestart()
{
    // init made a fresh folder, so the first dialog finds no stored values.
    QVERIFY(!QFile::exists(storeFile()));
    TGoogleTranslate google{QUrl()};
    {
        TOnlineFrm dialog(nullptr, std::make_shared<TBaiduAuthCtrl>());
        dialog.SetOption(TTranslateService::Baidu);
        dialog.Load(google.GetSupportedLanguages());
        QCOMPARE(dialog.edtAppId->text(), QString());
        QCOMPARE(dialog.edtPassword->text(), QString());
        QCOMPARE(dialog.cbbLanguages->count(), 104);
        // With no language stored the list has no current item; English is shown only as a
        // placeholder, and GetDstLang returns -1.
        QCOMPARE(dialog.cbbLanguages->currentText(), QString());
        QCOMPARE(dialog.cbbLanguages->placeholderText(), u"英语 - English"_qs);
        QCOMPARE(dialog.GetDstLang(), -1);

        dialog.edtAppId->setText(QStringLiteral("2015063000000001"));
        // The key holds a quote, a backslash and a Chinese character, which tests escaping in the
        // stored file.
        dialog.edtPassword->setText(u"k\"ey\\中"_qs);
        dialog.cbbLanguages->setCurrentIndex(62);
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        // Accepting the dialog stores the credentials and the chosen index 62.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.GetDstLang(), 62);
    }

    QFile file(storeFile());
    // ReadUser and WriteUser are masked off because Qt reports them for the current user next to
    // the owner bits; what remains must be read and write for the owner alone.
    QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);   // nobody else may read the key
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // In the stored line the quote and the backslash each get a backslash; the comparison stops
    // before the Chinese character.
    QVERIFY2(text.contains(QLatin1String("[HKEY_CURRENT_USER\\Software\\Corvane\\Quillon\\2.0]\n"
                                         "\"BaiduAppId\"=\"2015063000000001\"\n"
                                         "\"BaiduPassWord\"=\"k\\\"ey\\\\")),
             qPrintable(text));

    TOnlineFrm again(nullptr, std::make_shared<TBaiduAuthCtrl>());
    // The second dialog is for Google. It gets the stored credentials, but the index 62 saved for
    // Baidu is not its language, so GetDstLang is -1.
    again.SetOption(TTranslateService::Google);
    again.Load(google.GetSupportedLanguages());
    QCOMPARE(again.edtAppId->text(), QStringLiteral("2015063000000001"));
    QCOMPARE(again.edtPassword->text(), u"k\"ey\\中"_qs);
    QCOMPARE(again.GetDstLang(), -1);
}

void tst_TranslateOptionsDialog::cancelStoresNothing()
{
    TOnlineFrm dialog(nullptr, std::make_shared<TBaiduAuthCtrl>());
    dialog.SetOption(TTranslateService::Baidu);
    dialog.Load({QStringLiteral("a"), QStringLiteral("b")});
    dialog.edtAppId->setText(QStringLiteral("id"));
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Both strings start non-empty, so the empty results show that LoadAuth found nothing stored.
    QString appId = QStringLiteral("x");
    QString key = QStringLiteral("x");
    TBaiduAuthCtrl().LoadAuth(appId, key);
    QCOMPARE(appId, QString());
    QCOMPARE(key, QString());
}

void tst_TranslateOptionsDialog::execDrivenByTimer()
{
    TOnlineFrm dialog(nullptr, std::make_shared<TBaiduAuthCtrl>());
    dialog.SetOption(TTranslateService::Google);
    dialog.Load({QStringLiteral("a"), QStringLiteral("b")});
    // A zero timer fires only once exec has started its event loop, so it reaches the modal
    // dialog.
    QTimer::singleShot(0, [] {
        auto *modal = qobject_cast<TOnlineFrm *>(QApplication::activeModalWidget());
        QVERIFY(modal);
        modal->cbbLanguages->setCurrentIndex(1);
        // Return activates the default button, which is OK.
        QTest::keyClick(modal, Qt::Key_Return);   // the default button
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.GetDstLang(), 1);
}

// The target language chosen last time for a service is chosen again.
void tst_TranslateOptionsDialog::languageRememberedPerService()
{
    TGoogleTranslate google{QUrl()};
    TBaiduTranslate baidu{QUrl()};
    // Each call builds a new dialog with a new controller, so the remembered choice has to come
    // from the store; index -1 confirms without touching the list.
    const auto choose = [](TTranslateService option, const QStringList &langs, int index) {
        TOnlineFrm dialog(nullptr, std::make_shared<TBaiduAuthCtrl>());
        dialog.SetOption(option);
        dialog.Load(langs);
        if (index >= 0)
            dialog.cbbLanguages->setCurrentIndex(index);
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        return dialog.GetDstLang();
    };
    QCOMPARE(choose(TTranslateService::Google, google.GetSupportedLanguages(), 17), 17);   // French
    QCOMPARE(choose(TTranslateService::Baidu, baidu.GetSupportedLanguages(), 12), 12);    // German
    // Reopened and confirmed without choosing: the same languages again.
    QCOMPARE(choose(TTranslateService::Google, google.GetSupportedLanguages(), -1), 17);
    QCOMPARE(choose(TTranslateService::Baidu, baidu.GetSupportedLanguages(), -1), 12);
}

void tst_TranslateOptionsDialog::saveFailureKeepsDialogOpen()
{
    // The settings folder lies under a plain file: nothing can be written.
    QFile blocker(FDir->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The settings path now names a plain file, so no folder can be created under it.
    QSettings::setPath(CredentialsFormat(), QSettings::UserScope, blocker.fileName());

    // TPromptsScope collects error prompts instead of showing them, so the test can read them.
    TPromptsScope prompts;
    TOnlineFrm dialog(nullptr, std::make_shared<TBaiduAuthCtrl>());
    dialog.SetOption(TTranslateService::Baidu);
    dialog.Load({});
    dialog.show();
    dialog.edtAppId->setText(QStringLiteral("id"));
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    // The dialog stays open after the failed save.
    QVERIFY(dialog.isVisible());
    QCOMPARE(prompts.Errors().size(), 1);
    // The message must name the path that could not be written.
    QVERIFY2(prompts.Errors().first().contains(QLatin1String("blocker")), qPrintable(prompts.Errors().first()));
}

void tst_TranslateOptionsDialog::valueTypes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("string");   // GetString(name, "def")
    QTest::addColumn<int>("integer");      // GetInteger(name, -7)
    QTest::addColumn<bool>("boolean");     // GetBool(name, false)

    // GetString reads only string values, and GetInteger and GetBool only dword values; anything
    // else, including the digit string "5", gives the default.
    QTest::newRow("string") << QByteArray(R"("V"="abc")") << "abc" << -7 << false;
    QTest::newRow("escapes") << QByteArray(R"("V"="a\\b\"c")") << R"(a\b"c)" << -7 << false;
    QTest::newRow("number string") << QByteArray(R"("V"="5")") << "5" << -7 << false;
    QTest::newRow("dword") << QByteArray(R"("V"=dword:0000002a)") << "def" << 42 << true;
    QTest::newRow("dword zero") << QByteArray(R"("V"=dword:00000000)") << "def" << 0 << false;
    // A dword is read as a signed 32-bit number, so ffffffff gives -1, and a nonzero dword is
    // true.
    QTest::newRow("dword all ones") << QByteArray(R"("V"=dword:ffffffff)") << "def" << -1 << true;
    // The expandable-string type is read as neither a string nor a number.
    QTest::newRow("expandable string") << QByteArray(R"("V"=hex(2):25,00,00,00)") << "def" << -7 << false;
    QTest::newRow("missing") << QByteArray() << "def" << -7 << false;
}

void tst_TranslateOptionsDialog::valueTypes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, string);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    writeStore(line);
    TRegistryCtrl store;
    QCOMPARE(store.GetString(QStringLiteral("V"), QStringLiteral("def")), string);
    QCOMPARE(store.GetInteger(QStringLiteral("V"), -7), integer);
    QCOMPARE(store.GetBool(QStringLiteral("V"), false), boolean);
    // Only the values under our key count.
    QCOMPARE(store.GetString(QStringLiteral("BaiduAppId"), QStringLiteral("def")), QStringLiteral("def"));
}

void tst_TranslateOptionsDialog::valuesOfOtherKindsSurviveWrites()
{
    // This value has a type the store does not write itself, and it must come back byte for byte
    // after the other writes.
    writeStore(R"("Path"=hex(2):25,00,00,00)");
    {
        // The block ends the store's life before the file is read.
        TRegistryCtrl store;
        store.AddOrSet(QStringLiteral("Count"), 7);
        store.AddOrSet(QStringLiteral("Flag"), true);
        store.AddOrSet(QStringLiteral("Name"), QStringLiteral("n"));
    }
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("\"Path\"=hex(2):25,00,00,00\n"), text.constData());
    // Integers and booleans are written as dwords, with true as 1.
    QVERIFY2(text.contains("\"Count\"=dword:00000007\n"), text.constData());
    QVERIFY2(text.contains("\"Flag\"=dword:00000001\n"), text.constData());

    TRegistryCtrl store;
    QCOMPARE(store.GetInteger(QStringLiteral("Count"), 0), 7);
    QCOMPARE(store.GetBool(QStringLiteral("Flag"), false), true);
    // A dword value is not returned as a string, so the default comes back.
    QCOMPARE(store.GetString(QStringLiteral("Count"), QStringLiteral("def")), QStringLiteral("def"));
    QCOMPARE(store.GetString(QStringLiteral("Name"), QString()), QStringLiteral("n"));
}

QTEST_MAIN(tst_TranslateOptionsDialog)
#include "tst_TranslateOptionsDialog.moc"
