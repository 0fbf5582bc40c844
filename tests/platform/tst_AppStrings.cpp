/*
 * Tests the application's string table. LoadAppStrings(languageId) fills global QString slots from
 * one of the two text columns of AppStringTable(): 1033 takes the English column, and any other ID
 * takes the Chinese one. Each data row names a language, a pointer to one slot and its exact
 * expected text. loadsColumn loads that language and reads the slot through the pointer. The other
 * two tests walk the whole table, first for its shape and then to check that each load rewrites
 * every slot.
 */
#include "platform/AppStrings.h"

#include <QSet>
#include <QtTest>

class tst_AppStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsColumn_data();
    void loadsColumn();
    void tableIsComplete();
    void reloadSwitchesLanguage();
};

void tst_AppStrings::loadsColumn_data()
{
    QTest::addColumn<int>("languageId");
    // The slot is passed as a pointer into the globals, because the value can only be read after
    // LoadAppStrings has filled it.
    QTest::addColumn<QString *>("slot");
    QTest::addColumn<QString>("expected");

    // Rows chosen for what is easy to get wrong: odd spellings, the two blanks
    // and the full-width colon, the CR LF inside one text.
    QTest::newRow("en sSaveChanges") << 1033 << &sSaveChanges
                                     << QStringLiteral("Translation changed, do you want to save it?");
    QTest::newRow("en sSourceLocaleID") << 1033 << &sSourceLocaleID
                                        << QString::fromUtf8(u8"Source  LocaleID\uFF1A");
    // The comparison is exact, so changing the spelling in the table without changing this row
    // fails the test.
    QTest::newRow("en sTranslateCompleted") << 1033 << &sTranslateCompleted
                                            << QStringLiteral("Translattion Completed!");
    QTest::newRow("en sSelectPackFolder")
        << 1033 << &sSelectPackFolder
        << QStringLiteral("Please select the folder of the language pack file\r\nThis operation will merge all "
                          "language pack files in this folder into one language pack file");
    QTest::newRow("en sErrNotMatch")
        << 1033 << &sErrNotMatch
        << QStringLiteral("[NotMatch]%s   The format of Format-String is damaged! It may be lost, redundant, or out of order.");
    QTest::newRow("en sErrIncludeBlank") << 1033 << &sErrIncludeBlank
                                         << QStringLiteral("[InclueBlank]%s   Format-String contains spaces!");

    QTest::newRow("zh sSaveChanges") << 2052 << &sSaveChanges << QString::fromUtf8(u8"文件已经更改，是否保存？");
    QTest::newRow("zh sSourceLocaleID") << 2052 << &sSourceLocaleID
                                        << QString::fromUtf8(u8"参照语言包  LocaleID：");
    QTest::newRow("zh sTranslateCompleted") << 2052 << &sTranslateCompleted << QString::fromUtf8(u8"翻译完成!");
    QTest::newRow("zh sSelectPackFolder")
        << 2052 << &sSelectPackFolder
        << QString::fromUtf8(u8"请选择语言包所在的文件夹\r\n此操作将会把该文件夹下的所有语言包合并为一个语言包");
    QTest::newRow("zh sErrNotMatch") << 2052 << &sErrNotMatch
                                     << QString::fromUtf8(u8"[NotMatch]%s   Format字符串可能缺失、多余、顺序不正确!");
    // Any language other than 1033 takes the Chinese column.
    QTest::newRow("other id takes zh") << 1066 << &sMenuEdit << QString::fromUtf8(u8"&编译");
}

void tst_AppStrings::loadsColumn()
{
    QFETCH(int, languageId);
    QFETCH(QString *, slot);
    QFETCH(QString, expected);

    // The slots are shared globals, so each row loads its own language first. Otherwise the result
    // would depend on which row ran before it.
    LoadAppStrings(languageId);
    QCOMPARE(*slot, expected);
}

void tst_AppStrings::tableIsComplete()
{
    const auto table = AppStringTable();
    QVERIFY(!table.empty());
    // Pinning the first and last slots catches a table that was cut short or reordered at either
    // end.
    QCOMPARE(table.front().slot, &sPackDamagedFix);
    QCOMPARE(table.back().slot, &sRawLineColumn);

    QSet<QByteArray> keys;
    QSet<const QString *> slots;
    for (const TAppString &row : table) {
        // row.key is a C string; copying it into a QByteArray lets QSet compare keys by content
        // instead of by pointer.
        const QByteArray key(row.key);
        // A duplicate key, or two rows writing the same slot, would let one row silently overwrite
        // the other's text.
        QVERIFY2(!keys.contains(key), key.constData());
        QVERIFY2(!slots.contains(row.slot), key.constData());
        keys.insert(key);
        slots.insert(row.slot);
        QVERIFY2(key.startsWith('s'), key.constData());
        QVERIFY2(!QString::fromUtf8(row.english).isEmpty(), key.constData());
        QVERIFY2(!QString::fromUtf8(row.chinese).isEmpty(), key.constData());
    }
}

void tst_AppStrings::reloadSwitchesLanguage()
{
    // Every slot follows the most recent load, whichever column it was.
    LoadAppStrings(2052);
    // Loading 2052 first means the English values seen below can only come from this argument-less
    // call. They cannot be left over from startup.
    LoadAppStrings();
    for (const TAppString &row : AppStringTable())
        QCOMPARE(*row.slot, QString::fromUtf8(row.english));
    LoadAppStrings(2052);
    for (const TAppString &row : AppStringTable())
        QCOMPARE(*row.slot, QString::fromUtf8(row.chinese));
}

// The strings need no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_AppStrings)
#include "tst_AppStrings.moc"
