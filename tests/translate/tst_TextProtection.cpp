// The text tool of the translation job: Format specifiers, batch lines and
// what the service sends back.

#include "translate/TextProtection.h"

#include <QtTest>

namespace {

// "offset,length,flag,forward,backward" per record, records joined by " | ".
QString describe(const TFlagList &flags)
{
    // The three text fields are filled by one multi-argument arg call, so a percent sign inside
    // the flag or the surrounding text is not read as a further placeholder.
    QStringList parts;
    for (const TFlagRec &f : flags)
        parts.append(QStringLiteral("%1,%2,%3,%4,%5").arg(f.Offset).arg(f.Length).arg(f.Flag, f.ForwardStr, f.BackwardStr));
    return parts.join(QLatin1String(" | "));
}

QString describe(const TDecodeList &items)
{
    // Indices are printed as given, so -1 shows an index the decoder could not read, as in the
    // rows "-1,-1,Hello" and "0,-1,X".
    QStringList parts;
    for (const TDecodeItem &i : items)
        parts.append(QStringLiteral("%1,%2,%3").arg(i.ModuleIdx).arg(i.KeyIdx).arg(i.Result));
    return parts.join(QLatin1String(" | "));
}

} // namespace

class tst_TextProtection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getFormatFlags_data();
    void getFormatFlags();
    void hasFormatUpperOnly_data();
    void hasFormatUpperOnly();
    void hasCode_data();
    void hasCode();
    void encodeThenDecode();
    void decode_data();
    void decode();
    void xmlSafe_data();
    void xmlSafe();
};

void tst_TextProtection::getFormatFlags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Offset counts from 1 in UTF-16 units: "%d" starts at the sixth character of "Copy %d". Text
    // between two specifiers goes to the forward text of the later one, and only text after the
    // last one goes to its backward text.
    QTest::newRow("two specifiers") << "Copy %d files to %s." << "6,2,%d,Copy , | 18,2,%s, files to ,.";
    QTest::newRow("specifier first") << "%d files" << "1,2,%d,, files";
    QTest::newRow("adjacent") << "%s%d" << "1,2,%s,, | 3,2,%d,,";
    QTest::newRow("Chinese before") << u"共%d个"_qs << u"2,2,%d,共,个"_qs;
    // The emoji is two UTF-16 units, so "%s" starts at 3.
    QTest::newRow("surrogate pair counts two") << u"😀%s!"_qs << u"3,2,%s,😀,!"_qs;
    QTest::newRow("argument index") << "%0:s" << "1,4,%0:s,,";
    QTest::newRow("minus and width") << "a %-5d" << "3,4,%-5d,a ,";
    // A trailing percent sign with nothing after it is plain text, kept in the backward text.
    QTest::newRow("precision") << "%.2f%" << "1,4,%.2f,,%";
    QTest::newRow("space before letter") << "% d" << "1,3,% d,,";
    QTest::newRow("semicolon is a letter") << "%;" << "1,2,%;,,";
    // Width and precision together are not read as a specifier, so this text has no flags at all.
    QTest::newRow("width and precision together") << "%8.2f" << "";
    QTest::newRow("percent at end") << "100%" << "";
    QTest::newRow("no percent") << "Open file" << "";
    // Found by fuzzing: a lone surrogate hid every specifier of the text.
    QTest::newRow("lone surrogates around") << u"\xD834%d\xDC00x"_qs << u"2,2,%d,\xD834,\xDC00x"_qs;
}

void tst_TextProtection::getFormatFlags()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TStrProcess tool;
    TFlagList flags{TFlagRec{}};   // emptied first
    tool.GetFormatFlags(text, flags);
    QCOMPARE(describe(flags), expected);
    // HasFormat without the uppercase restriction reports a specifier exactly when GetFormatFlags
    // finds one.
    QCOMPARE(tool.HasFormat(text, false), !expected.isEmpty());

    QString joined;
    // Joining the forward text, flag and backward text of all records must rebuild the input, so
    // no character is lost or repeated between records.
    for (const TFlagRec &f : flags)
        joined += f.ForwardStr + f.Flag + f.BackwardStr;
    if (!flags.isEmpty())
        QCOMPARE(joined, text);
}

void tst_TextProtection::hasFormatUpperOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("any");
    QTest::addColumn<bool>("upper");

    QTest::newRow("lower") << "%s" << true << false;
    QTest::newRow("upper") << "%S" << true << true;
    // With true, HasFormat counts only specifiers with an uppercase letter, and one such specifier
    // among lowercase ones is enough.
    QTest::newRow("lower then upper") << "%d of %X" << true << true;
    QTest::newRow("none") << "50% off" << false << false;
}

void tst_TextProtection::hasFormatUpperOnly()
{
    QFETCH(QString, text);
    QFETCH(bool, any);
    QFETCH(bool, upper);
    TStrProcess tool;
    QCOMPARE(tool.HasFormat(text, false), any);
    QCOMPARE(tool.HasFormat(text, true), upper);
}

void tst_TextProtection::hasCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");   // 0: no residue

    // The position counts from 1. Bare marker digits, five digits in a row and four numbers joined
    // by dashes are taken as marker residue, while three numbers or a four-digit year without two
    // sixes are not.
    QTest::newRow("marker digits") << "66" << 1;
    QTest::newRow("spaced marker") << "6 6" << 1;
    QTest::newRow("five digits") << "12345" << 1;
    QTest::newRow("four numbers") << "1-2-3-4" << 1;
    QTest::newRow("two sixes inside a year") << "1966" << 3;
    QTest::newRow("inside words") << "Save 66 files" << 6;
    QTest::newRow("after Chinese") << u"保存66"_qs << 3;
    QTest::newRow("three numbers") << "1-2-3" << 0;
    QTest::newRow("a year") << "2020" << 0;
    QTest::newRow("plain") << "Open file" << 0;
    // The lone surrogate is one unit, so "66" starts at 2.
    QTest::newRow("after a lone surrogate") << u"\xDC00" u"66"_qs << 2;
}

void tst_TextProtection::hasCode()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    TStrProcess tool;
    // Starting from -7 shows that the position is written in every case, with 0 when nothing is
    // found.
    int pos = -7;
    QCOMPARE(tool.HasCode(text, pos), position > 0);
    QCOMPARE(pos, position);
}

void tst_TextProtection::encodeThenDecode()
{
    TStrProcess tool;
    // An entry is "66-", the module index, "-", the key index, ":", the text and a newline.
    QCOMPARE(tool.Encode(QStringLiteral("Open file"), 3, 17), QStringLiteral("66-3-17:Open file\n"));

    const QString batch = tool.Encode(QStringLiteral("Open file"), 3, 17) + tool.Encode(u"保存 "_qs, 0, 0)
                          + tool.Encode(QStringLiteral("x"), 12, 4000);
    TDecodeList items;
    tool.Decode(batch, items);
    // The trailing space of the second entry is trimmed when it is decoded.
    QCOMPARE(describe(items), u"3,17,Open file | 0,0,保存 | 12,4000,x"_qs);
}

void tst_TextProtection::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // A full-width colon, a semicolon or spaces around the parts still end a marker.
    QTest::newRow("full-width colon") << u"66-0-1:Hello\n66-0-2：World"_qs << "0,1,Hello | 0,2,World";
    QTest::newRow("semicolon") << "66-0-1;Hello" << "0,1,Hello";
    QTest::newRow("spaced out") << "66 - 0 - 1 : Hello" << "0,1,Hello";
    // Sixes that are spaced or tripled leave the marker unreadable: the text is kept with both
    // indices -1.
    QTest::newRow("spaced sixes unreadable") << "6 6-0-1:Hello" << "-1,-1,Hello";
    QTest::newRow("three sixes unreadable") << "666-0-1:Hello" << "-1,-1,Hello";
    // A key index too large to read becomes -1, while the module index is still read.
    QTest::newRow("index too large") << "66-0-99999999999:X" << "0,-1,X";
    QTest::newRow("run together") << "66-0-1:Hello66-0-2:World" << "0,1,Hello | 0,2,World";
    // Text before the first marker is dropped, and a text with no marker yields no items.
    QTest::newRow("text before first marker dropped") << "Sure! 66-0-1:A" << "0,1,A";
    QTest::newRow("no marker") << "Hello World" << "";
    // Incomplete markers inside an entry stay part of its text.
    QTest::newRow("half a marker is text") << "66-0-1:Take 6-2 or 66-3:now 66-0-2:B" << "0,1,Take 6-2 or 66-3:now | 0,2,B";
    QTest::newRow("marker without a colon is text") << "66-0-1:A 66-0-2 B" << "0,1,A 66-0-2 B";
    QTest::newRow("a six before a marker") << "66-0-1:A6x66-0-2:B" << "0,1,A6x | 0,2,B";
    QTest::newRow("marker at the very end") << "66-0-1:A66-0-2:" << "0,1,A | 0,2,";
    QTest::newRow("controls trimmed") << "66-0-1:\t padded \r\n" << "0,1,padded";
    // Tabs, ASCII spaces and line ends are trimmed from each entry, but the ideographic space
    // U+3000 is kept.
    QTest::newRow("ideographic space kept") << u"66-0-1:\u3000x\u3000"_qs << u"0,1,\u3000x\u3000"_qs;
    QTest::newRow("marker inside an entry splits it") << "66-0-0:Call 66-0-2: now" << "0,0,Call | 0,2,now";
    // Found by fuzzing: one lone surrogate in an answer lost the whole batch.
    QTest::newRow("lone surrogate in an answer") << u"66-0-1:A\xD834" u"B\n66-0-2:C"_qs << u"0,1,A\xD834" u"B | 0,2,C"_qs;
}

void tst_TextProtection::decode()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    TStrProcess tool;
    TDecodeList items{TDecodeItem{}};   // emptied first
    tool.Decode(text, items);
    QCOMPARE(describe(items), expected);
}

void tst_TextProtection::xmlSafe_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Tab, CR, LF, ordinary characters and U+FFFD pass unchanged.
    QTest::newRow("clean") << u"Open\tfile\r\n\u4F60\uFFFD"_qs << u"Open\tfile\r\n\u4F60\uFFFD"_qs;
    QTest::newRow("control first") << u"\x01Open"_qs << "Open";
    QTest::newRow("control after plain text") << u"Open\x02 file\x1F"_qs << "Open file";
    // Other control characters, lone surrogates and the noncharacters U+FFFE and U+FFFF are
    // removed, while a valid surrogate pair stays.
    QTest::newRow("pair kept, lone surrogates dropped") << u"a\xD83D\xDE00" u"b\xD83D" u"c\xDE00"_qs << u"a\xD83D\xDE00" u"bc"_qs;
    QTest::newRow("noncharacters dropped") << u"x\uFFFEy\uFFFF"_qs << "xy";
}

void tst_TextProtection::xmlSafe()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TStrProcess::XmlSafe(text), expected);
}

QTEST_GUILESS_MAIN(tst_TextProtection)
#include "tst_TextProtection.moc"
