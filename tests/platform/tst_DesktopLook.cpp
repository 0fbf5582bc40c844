// Fonts, colours, layout helpers and the interface language that make the
// windows fit a Linux desktop.
#include "platform/InterfaceLanguage.h"
#include "platform/ui/DesktopColors.h"
#include "platform/ui/DesktopFonts.h"
#include "platform/ui/DesktopLayout.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Fonts, contrast, row tints, language choice and layout fitting are checked here. Each slot with
// a _data twin runs once per row of its table.
class tst_DesktopLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fallbackFonts_data();
    void fallbackFonts();
    void installedFontIsKept();
    void contrast();
    void readableText_data();
    void readableText();
    void evenRowTint();
    void languageOfDesktop_data();
    void languageOfDesktop();
    void elidingLabel();
    void designLayoutFitsTexts();
};

void tst_DesktopLook::fallbackFonts_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("chinese");
    // Each row gives a face name, a point size and whether a Chinese sans-serif face should
    // replace it.
    QTest::newRow("Tahoma") << QStringLiteral("Tahoma") << 8.0 << false;
    QTest::newRow("YaHei") << QStringLiteral("Microsoft YaHei UI") << 9.0 << true;
    QTest::newRow("SimSun") << QStringLiteral("SimSun") << 10.0 << true;
    // The fractional 9.75 checks that DesktopFont keeps a non-integer point size exactly.
    QTest::newRow("宋体") << QStringLiteral(u"宋体") << 9.75 << true;
}

void tst_DesktopLook::fallbackFonts()
{
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(bool, chinese);
    // When the face is installed, DesktopFont keeps it, as installedFontIsKept shows. No fallback
    // would then be exercised.
    if (QFontDatabase::hasFamily(family))
        QSKIP("the named face is installed here");

    const QFont font = DesktopFont(family, points);
    QCOMPARE(font.pointSizeF(), points);
    const QString shown = QFontInfo(font).family();
    // QFontInfo reports the face actually resolved, not the one requested. Any family whose name
    // contains one of these substrings, in any letter case, counts as a serif or brush face.
    for (const char *serif : {"Serif", "Song", "Ming", "AR PL"})
        QVERIFY2(!shown.contains(QLatin1String(serif), Qt::CaseInsensitive), qPrintable(shown));
    if (chinese) {
        const QString sans = ChineseSansFamily();
        if (sans.isEmpty())
            QSKIP("no Chinese sans-serif face installed (fonts-wqy-microhei)");
        // A Chinese row must resolve to exactly the face ChineseSansFamily reports. When that
        // function reports none, the row is skipped rather than failed.
        QCOMPARE(shown, sans);
        QVERIFY(QFontMetrics(font).inFont(QChar(0x4E2D)));   // 中
    } else {
        // A Latin face that is missing falls back to the desktop's general font.
        QCOMPARE(shown, QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    }
}

void tst_DesktopLook::installedFontIsKept()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY(!families.isEmpty());
    // The first family in the database is certain to be installed, so both its name and its size
    // must come back unchanged.
    const QFont font = DesktopFont(families.first(), 11);
    QCOMPARE(font.family(), families.first());
    QCOMPARE(font.pointSizeF(), 11.0);
}

void tst_DesktopLook::contrast()
{
    // The ratio runs from 1 to 21. Scaling by 100 and rounding compares 21 without floating-point
    // noise.
    QCOMPARE(qRound(ContrastRatio(Qt::black, Qt::white) * 100), 2100);
    QCOMPARE(ContrastRatio(QColor(0, 64, 128), QColor(0, 64, 128)), 1.0);
    // The reference pairs of the WCAG text: #777 on white is just below 4.5.
    QVERIFY(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
    // One step darker crosses 4.5, the threshold that readableText below requires of every chosen
    // colour.
    QVERIFY(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
}

void tst_DesktopLook::readableText_data()
{
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept");
    // kept is true only where the preferred colour already reaches 4.5 against the background. In
    // every other row, ReadableTextColor must pick a different colour.
    QTest::newRow("dark blue on the light tint") << QColor(0, 64, 128) << QColor(227, 253, 245) << true;
    QTest::newRow("dark blue on a dark base") << QColor(0, 64, 128) << QColor(42, 42, 42) << false;
    QTest::newRow("dark blue on a blue highlight") << QColor(0, 64, 128) << QColor(42, 130, 218) << false;
    QTest::newRow("orange on a light window") << QColor(0xFF, 0xA5, 0x00) << QColor(239, 239, 239) << false;
    // 128 against 118 is nearly the same grey, far below 4.5.
    QTest::newRow("grey on mid grey") << QColor(128, 128, 128) << QColor(118, 118, 118) << false;
}

void tst_DesktopLook::readableText()
{
    QFETCH(QColor, preferred);
    QFETCH(QColor, background);
    QFETCH(bool, kept);
    const QColor chosen = ReadableTextColor(preferred, background);
    QVERIFY2(ContrastRatio(chosen, background) >= 4.5, qPrintable(chosen.name()));
    // A function that always replaced the colour, or never did, fails one of the rows.
    QCOMPARE(chosen == preferred, kept);
}

void tst_DesktopLook::evenRowTint()
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    // An alternate base that differs from the base is returned as it stands.
    QCOMPARE(EvenRowTint(palette), QColor(50, 50, 50));
    // A theme whose alternate base is the base itself: a tint of the highlight.
    palette.setColor(QPalette::AlternateBase, QColor(30, 30, 30));
    const QColor tint = EvenRowTint(palette);
    QVERIFY(tint != QColor(30, 30, 30));
    QVERIFY(tint.blue() > tint.red());
    // The fallback tint must differ from the base and lean towards the highlight, whose blue of
    // 218 outweighs its red of 42. It must also stay within 1.5 contrast of the base.
    QVERIFY(ContrastRatio(tint, palette.color(QPalette::Base)) < 1.5);   // a tint, not a new colour
}

void tst_DesktopLook::languageOfDesktop_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<int>("expected");
    QTest::newRow("zh") << QStringList{QStringLiteral("zh")} << ChineseLanguageId;
    QTest::newRow("zh-CN") << QStringList{QStringLiteral("zh-CN"), QStringLiteral("en")} << ChineseLanguageId;
    QTest::newRow("zh_TW") << QStringList{QStringLiteral("zh_TW")} << ChineseLanguageId;
    QTest::newRow("zh-Hans-CN") << QStringList{QStringLiteral("zh-Hans-CN")} << ChineseLanguageId;
    // With English listed ahead of Chinese, English wins. zh-CN followed by en gives Chinese, so
    // list order matters.
    QTest::newRow("en-US") << QStringList{QStringLiteral("en-US"), QStringLiteral("zh-CN")} << EnglishLanguageId;
    QTest::newRow("de") << QStringList{QStringLiteral("de-DE")} << EnglishLanguageId;
    // Sharing only a first letter with zh is not enough; zu stays English.
    QTest::newRow("zu is not zh") << QStringList{QStringLiteral("zu")} << EnglishLanguageId;
    QTest::newRow("C locale") << QStringList{QStringLiteral("C")} << EnglishLanguageId;
    // An empty list and the C locale both fall back to English.
    QTest::newRow("none") << QStringList{} << EnglishLanguageId;
}

void tst_DesktopLook::languageOfDesktop()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(int, expected);
    QCOMPARE(LanguageForUiLanguages(uiLanguages), expected);
}

void tst_DesktopLook::elidingLabel()
{
    QWidget parent;
    TElidingLabel label(&parent);
    const QString text = QStringLiteral("Sentences Count-Translation:1234567");
    label.setText(text);
    label.setGeometry(0, 0, 1000, 20);
    // At 1000 pixels the whole text fits and is shown unelided.
    QCOMPARE(label.ShownText(), text);
    label.setGeometry(0, 0, 60, 20);
    // Narrowing changes only what is drawn: text() keeps the full string, while ShownText ends in
    // U+2026 and fits in 60 pixels.
    QCOMPARE(label.text(), text);
    QVERIFY(label.ShownText().endsWith(QChar(0x2026)));
    QVERIFY(label.fontMetrics().horizontalAdvance(label.ShownText()) <= 60);
    // A zero minimum width lets a layout shrink the label below its text width.
    QCOMPARE(label.minimumSizeHint().width(), 0);
}

void tst_DesktopLook::designLayoutFitsTexts()
{
    // A form drawn for a narrower font: the label's 40 pixels are too few.
    QWidget form;
    auto *label = new QLabel(QStringLiteral("Description:"), &form);
    // The field starts at x 52, just 2 pixels past the label's right edge. The label must
    // therefore grow without overlapping it.
    label->setGeometry(10, 10, 40, 17);
    auto *edit = new QLineEdit(&form);
    edit->setGeometry(52, 8, 100, 21);
    auto *panel = new QWidget(&form);
    panel->setGeometry(0, 40, 200, 40);
    auto *button = new QPushButton(QStringLiteral("Cancel"), panel);
    // The button spans 120 to 195 inside the 200-wide panel, so growing it leaves little room.
    button->setGeometry(120, 8, 75, 25);

    // QSize(200, 80) is the form's design size, from which the fitting is measured.
    FitDesignLayout(&form, QSize(200, 80));
    const QSize fitted = form.size();
    for (QWidget *w : std::initializer_list<QWidget *>{label, button}) {
        QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
        QVERIFY(w->height() >= w->sizeHint().height());
    }
    QVERIFY(edit->height() >= edit->sizeHint().height());
    // The order and the proportions stay: the field after the label, the
    // panel below both, everything inside the form.
    QVERIFY(label->geometry().right() < edit->geometry().left());
    QVERIFY(edit->geometry().bottom() < panel->geometry().top());
    for (QWidget *w : std::initializer_list<QWidget *>{label, edit, panel})
        QVERIFY(form.rect().contains(w->geometry()));
    QVERIFY(panel->rect().contains(button->geometry()));
    // Equal minimum and maximum sizes fix the form at the fitted size.
    QCOMPARE(form.minimumSize(), fitted);
    QCOMPARE(form.maximumSize(), fitted);

    // Fitting again measures from the design, so nothing grows twice.
    FitDesignLayout(&form, QSize(200, 80));
    QCOMPARE(form.size(), fitted);
}

// QTEST_MAIN creates a QApplication, which widgets and font metrics need.
QTEST_MAIN(tst_DesktopLook)
#include "tst_DesktopLook.moc"
