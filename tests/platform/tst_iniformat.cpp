// The settings file's text: what the program reads from a file is what the toolkit
// reads from it (a file written by an earlier version or by hand), and what the
// program writes the toolkit writes alike and reads back unchanged.
#include "TestMain.h"

#include "platform/IniFormat.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QDateTime>
#include <QFile>
#include <QLineF>
#include <QPoint>
#include <QRect>
#include <QSaveFile>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

using namespace tw;

namespace {

// What the toolkit's own INI reader makes of `text`.
QSettings::SettingsMap toolkitReads(const QByteArray &text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return {};
    f.close();
    QSettings s(path, QSettings::IniFormat);
    QSettings::SettingsMap map;
    for (const QString &key : s.allKeys())
        map.insert(key, s.value(key));
    return map;
}

// The toolkit's own text for `map`.
QByteArray toolkitWrites(const QSettings::SettingsMap &map)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    {
        QSettings s(path, QSettings::IniFormat);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            s.setValue(it.key(), it.value());
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The store's write of `map` to the settings file at `path`.
bool rewrite(const QString &path, const QSettings::SettingsMap &map)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && WriteIniSettings(file, map) && file.commit();
}

void compareMaps(const QSettings::SettingsMap &actual, const QSettings::SettingsMap &expected)
{
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QVariant &a = actual.value(it.key());
        QVERIFY2(a.metaType() == it.value().metaType() && a == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") + a.toString() + QStringLiteral(" / ") + it.value().toString()));
    }
}

} // namespace

class TestIniFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAsTheToolkitDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("sections") << QByteArray("[General]\nA=1\n[Ports]\nCOM1=/dev/ttyS0\nName=Sim modem\n");
        QTest::newRow("quotes and escapes")
            << QByteArray("[Dialer]\nEntry=\"a;b=c, d\"\nPath=C:\\\\x\\ty\nTab=\\t x \\x41\\x20\nOct=\\101\\7z\n"
                          "Odd=\\q\\x\\?\nHalf=\"open\n");
        QTest::newRow("comments") << QByteArray("; a comment\n[A]\nk=v ; after the value\n  ;indented\nj = w \n");
        QTest::newRow("lists") << QByteArray("[L]\nk=a, b ,c\ne=@Invalid()\nq=\"a,b\"\nm=\"a\" , \"b\"\nx=@a,b\ny=@@a,b\n"
                                             "t=@@@b, @String(c), @@d\n");
        QTest::newRow("typed") << QByteArray("[T]\nb=@ByteArray(\\x1\\xff:)\nat=@@x\ns=@String(a\\0b)\n"
                                             "r=@Rect(1 2 3 4)\nz=@Size(5 6)\np=@Point(7 8)\nbad=@Rect(1 2)\nopen=@ByteArray(x\n");
        QTest::newRow("keys") << QByteArray("[Quick%20Connect]\nNode%20Id=5\nsub\\key=1\n%U00E9t%E9=x\n%zz=1\nend%=2\n"
                                            "[%General]\nx=1\n[general]\ny=2\n");
        QTest::newRow("UTF-8") << QByteArray("[U]\nname=Citt\xc3\xa0 \xe2\x9c\x93\nkey\xe2\x82\xac=1\n[Se\xc3\xa7\xc3\xa3o]\na=b\n");
        QTest::newRow("odd lines") << QByteArray("[Broken\nk=v\nno equals here\n  spaced key  =  spaced value  \n");
        QTest::newRow("line ends") << QByteArray("\xef\xbb\xbf[W]\r\nk=v\r\nm=\"multi\nline\"\r\nc=abc\\\ndef\n\rlast=x");
        QTest::newRow("other blanks") << QByteArray("[A]\n\v[V]=1\nk=1\n\f;c=3\n \t[W]\nx=\v2\f\n");
        QTest::newRow("backslash at the end") << QByteArray("[B]\nk=abc  \\");
        QTest::newRow("repeated") << QByteArray("[D]\nk=1\n[E]\nz=1\n[D]\nk=2\nk=3\n");
        QTest::newRow("BOMs and cut characters")
            << QByteArray("[U]\nk=a\\n\xef\xbb\xbf" "b\nq=\xef\xbb\xbfx\nend=Citt\xe0\nmid=a\xc3\\n\xa9" "b\nl=\xef\xbb\xbf" "a, \xef\xbb\xbf" "b\n");
    }
    void readsAsTheToolkitDoes()
    {
        QFETCH(QByteArray, text);
        compareMaps(ParseIniSettings(text), toolkitReads(text));
    }

    // Every kind of value the program or a hand keeps: written as the toolkit
    // writes it, read back by both unchanged.
    void writesAsTheToolkitDoes()
    {
        QByteArray allBytes;
        for (int i = 0; i < 256; ++i)
            allBytes += char(i);
        QSettings::SettingsMap map;
        map.insert(QStringLiteral("Top"), 3);
        map.insert(QStringLiteral("Quick Connect/ComPort"), 7);
        map.insert(QStringLiteral("Quick Connect/TelNumber"), QStringLiteral(" 0039 02;55=1, \"x\" \\ "));
        map.insert(QStringLiteral("Quick Connect/Nested/Deeper Key"), QStringLiteral("line\nbreak\ttab\r\a\b\f\v"));
        map.insert(QStringLiteral("Texts/At"), QStringLiteral("@ByteArray(not bytes)"));
        map.insert(QStringLiteral("Texts/Null"), QStringLiteral("a") + QChar(0) + QStringLiteral("1b"));
        map.insert(QStringLiteral("Texts/Control"), QStringLiteral("\x01" "abc\x1f" "9"));
        map.insert(QStringLiteral("Texts/Unicode"), QStringLiteral("Citt\u00e0 \u20ac \U0001F600 \u00ff"));
        map.insert(QStringLiteral("Texts/Empty"), QString());
        map.insert(QStringLiteral("Texts/Cl\u00e9 \u20ac"), QStringLiteral("key"));
        map.insert(QStringLiteral("Bytes/All"), allBytes);
        map.insert(QStringLiteral("Lists/None"), QStringList());
        map.insert(QStringLiteral("Lists/One"), QStringList{QStringLiteral("a")});
        map.insert(QStringLiteral("Lists/Several"), QStringList{QStringLiteral("a"), QStringLiteral(" b,"), QString()});
        map.insert(QStringLiteral("General/x"), 1);
        map.insert(QStringLiteral("GENERAL/y"), 2); // written by the toolkit as "General"
        map.insert(QStringLiteral("Shapes/Rect"), QRect(1, 2, 3, 4));
        map.insert(QStringLiteral("Shapes/Size"), QSize(5, 6));
        map.insert(QStringLiteral("Shapes/Point"), QPoint(7, 8));

        const QByteArray ours = IniSettingsText(map);
        QByteArray theirs = toolkitWrites(map);
        QCOMPARE(ours, theirs.replace("[%General]\ny=2", "[%GENERAL]\ny=2"));
        const QSettings::SettingsMap back = ParseIniSettings(ours);
        compareMaps(back, toolkitReads(ours));
        // Ints come back as text, as from any INI file; all else as it went.
        QCOMPARE(back.value(QStringLiteral("Quick Connect/ComPort")), QVariant(QStringLiteral("7")));
        QCOMPARE(back.value(QStringLiteral("Bytes/All")), QVariant(allBytes));
        QCOMPARE(back.value(QStringLiteral("Texts/Unicode")), map.value(QStringLiteral("Texts/Unicode")));
        QCOMPARE(back.value(QStringLiteral("Texts/Null")), map.value(QStringLiteral("Texts/Null")));
        QCOMPARE(back.value(QStringLiteral("Texts/Cl\u00e9 \u20ac")), QVariant(QStringLiteral("key")));
        QCOMPARE(back.value(QStringLiteral("Lists/Several")), map.value(QStringLiteral("Lists/Several")));
        QCOMPARE(back.value(QStringLiteral("General/x")), QVariant(QStringLiteral("1")));
        QCOMPARE(back.value(QStringLiteral("GENERAL/y")), QVariant(QStringLiteral("2")));
        TIniFlaw flaw;
        ParseIniSettings(ours, &flaw);
        QVERIFY(!flaw);
    }

    // A U+FEFF that starts a value, or what follows an escape in it, is read as a
    // byte order mark and dropped: it is written escaped, so that both readers
    // read it back.
    void byteOrderMarksInValues()
    {
        QSettings::SettingsMap map;
        map.insert(QStringLiteral("A/start"), QStringLiteral("\uFEFFx"));
        map.insert(QStringLiteral("A/escape"), QStringLiteral("a\n\uFEFFb"));
        map.insert(QStringLiteral("A/list"), QStringList{QStringLiteral("\uFEFFa"), QStringLiteral("\uFEFF1")});
        const QByteArray ours = IniSettingsText(map);
        compareMaps(ParseIniSettings(ours), map);
        compareMaps(toolkitReads(ours), map);
    }

    // Half of a surrogate pair (from a damaged text) has no UTF-8 form: it is
    // written escaped and reads back as it was.
    void loneSurrogatesReadBack()
    {
        QSettings::SettingsMap map;
        map.insert(QStringLiteral("A/high"), QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"));
        map.insert(QStringLiteral("A/low"), QString(QChar(0xDC00)) + QStringLiteral("1"));
        map.insert(QStringLiteral("A/pair"), QStringLiteral("\U0001F600"));
        compareMaps(ParseIniSettings(IniSettingsText(map)), map);
    }

    // What an operator wrote by hand and the program did not change is written
    // back as it stands, whatever the reader makes of it; a changed setting gets
    // its new value in its own line, a new one goes at the end of its section,
    // and nothing needs a copy.
    void handWrittenLinesStayAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("backslash at a line end") << QByteArray("Path=C:\\dir\\\nNext=1\n");
        QTest::newRow("blank after a closing quote") << QByteArray("Name=\"Field\" modem\n");
        QTest::newRow("quotes inside") << QByteArray("Say=say \"hi\" now\n");
        QTest::newRow("unquoted semicolon") << QByteArray("Cmd=run;stop\n");
        QTest::newRow("comment line") << QByteArray("; the modem of the north site\n");
    }
    void handWrittenLinesStayAsWritten()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.conf"));
        const QByteArray text = "[A]\nOther = 1\n" + line + "\n[B]\nk=v\n";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        f.close();
        QSettings::SettingsMap map = ParseIniSettings(text);
        const QSettings::SettingsMap before = map;
        map.insert(QStringLiteral("A/Other"), 2);
        map.insert(QStringLiteral("B/New"), QStringLiteral("n"));
        TakeIniCopyNotes();
        QVERIFY(rewrite(path, map));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QCOMPARE(written, "[A]\nOther = 2\n" + line + "\n[B]\nk=v\nNew=n\n");
        QSettings::SettingsMap expected = before;
        expected.insert(QStringLiteral("A/Other"), QStringLiteral("2"));
        expected.insert(QStringLiteral("B/New"), QStringLiteral("n"));
        compareMaps(ParseIniSettings(written), expected);
        QCOMPARE(TakeIniCopyNotes(), QStringList());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("t.conf")});
    }

    // A changed setting whose line held more than it read (a backslash that took
    // the next line in, text after a closing quote) is written anew from a copy
    // of the file; a second such edit gets a copy of its own, and the first copy
    // stays as it was.
    void eachFlawedEditKeepsItsCopy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.conf"));
        const auto edit = [&path](const QByteArray &text, const QString &key, const QString &value) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                return false;
            f.close();
            QSettings::SettingsMap map = ParseIniSettings(text);
            map.insert(key, value);
            return rewrite(path, map);
        };
        TakeIniCopyNotes();
        const QByteArray first = "[A]\nPath=C:\\dir\\\nNext=1\n";
        QVERIFY(edit(first, QStringLiteral("A/Path"), QStringLiteral("C:/dir")));
        const QString copy = path + QStringLiteral(".bak");
        QCOMPARE(TakeIniCopyNotes(), QStringList{Format(IDS_SETTINGS_COPIED, {path, 2, LoadStr(IDS_INI_JOINED_LINE), copy})});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray second = f.readAll() + "Name=\"Field\" modem\n";
        f.close();
        QCOMPARE(ParseIniSettings(second).value(QStringLiteral("A/Path")), QVariant(QStringLiteral("C:/dir")));
        QVERIFY(edit(second, QStringLiteral("A/Name"), QStringLiteral("Field modem")));
        const QString copy1 = copy + QStringLiteral(".1");
        QCOMPARE(TakeIniCopyNotes(), QStringList{Format(IDS_SETTINGS_COPIED, {path, 3, LoadStr(IDS_INI_INNER_QUOTES), copy1})});
        for (const auto &[name, text] : {std::pair{copy, first}, std::pair{copy1, second}}) {
            QFile c(name);
            QVERIFY(c.open(QIODevice::ReadOnly));
            QCOMPARE(c.readAll(), text);
        }
    }

    // A quote left open on the last line, changed by the program: the file keeps
    // its last line end, so a line added after it by hand stays a line of its own.
    void openQuoteKeepsTheLastLineEnd_data()
    {
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
    }
    void openQuoteKeepsTheLastLineEnd()
    {
        QFETCH(QByteArray, eol);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.conf"));
        const QByteArray text = "[A]" + eol + "k=1" + eol + "Say=\"never closed" + eol;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        f.close();
        QSettings::SettingsMap map = ParseIniSettings(text);
        map.insert(QStringLiteral("A/Say"), QStringLiteral("closed"));
        TakeIniCopyNotes();
        QVERIFY(rewrite(path, map));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        f.close();
        QCOMPARE(written, "[A]" + eol + "k=1" + eol + "Say=closed" + eol);
        const QByteArray byHand = written + "Next=2" + eol;
        QCOMPARE(ParseIniSettings(byHand).value(QStringLiteral("A/Next")), QVariant(QStringLiteral("2")));
        QCOMPARE(ParseIniSettings(byHand).value(QStringLiteral("A/Say")), QVariant(QStringLiteral("closed")));
        QCOMPARE(TakeIniCopyNotes().size(), 1); // the old text kept aside
    }

    // Values of other types, which the toolkit writes as a data stream: read as
    // they were written, and written again alike.
    void streamedValues()
    {
        QSettings::SettingsMap map;
        map.insert(QStringLiteral("S/Date"), QDate(2024, 2, 29));
        map.insert(QStringLiteral("S/Time"), QTime(23, 59, 58, 7));
        map.insert(QStringLiteral("S/DateTime"), QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::UTC));
        map.insert(QStringLiteral("S/Offset"), QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::OffsetFromUTC, 3600));
        map.insert(QStringLiteral("S/Url"), QUrl(QStringLiteral("http://host/a b")));
        map.insert(QStringLiteral("S/Char"), QChar(0x20AC));
        map.insert(QStringLiteral("S/PointF"), QPointF(1.5, -2));
        map.insert(QStringLiteral("S/RectF"), QRectF(1, 2, 3.5, 4));
        map.insert(QStringLiteral("S/LineF"), QLineF(0, 1, 2, 3));
        map.insert(QStringLiteral("S/SizeF"), QSizeF(5, 6.25));
        const QByteArray text = toolkitWrites(map);
        QVERIFY(text.contains("@Variant(") && text.contains("@DateTime("));
        TIniFlaw flaw;
        compareMaps(ParseIniSettings(text, &flaw), map);
        QVERIFY(!flaw);
        QCOMPARE(IniSettingsText(map), text);
    }

    // A stream whose sizes or type the reader cannot trust (a list or a text
    // longer than what follows, a time zone, an object of the window system, a
    // type named by name) is not read: the value reads as its text, and the
    // text does not read whole there.
    void streamsNotRead_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("list of 2^31 items") << QByteArray("@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)");
        QTest::newRow("text of 2 GB") << QByteArray("@Variant(\\0\\0\\0\\n\\x7f\\xff\\xff\\xf0ab)");
        QTest::newRow("bytes, in a list") << QByteArray("1, @Variant(\\0\\0\\0\\f\\0\\0\\x1\\0ab)");
        QTest::newRow("5.6 text") << QByteArray("@DateTime(\\0\\0\\0\\n\\0\\x7f\\xff\\xff\\xf0)");
        QTest::newRow("time zone") << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x87\\xa3"
                                                "\\0\\0\\0\\0\\x3\\x7f\\xff\\xff\\xf0)");
        QTest::newRow("kind read as a time zone") << QByteArray("@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x87\\xa3"
                                                               "\\0\\0\\0\\0\\x30)");
        QTest::newRow("4.0 time zone") << QByteArray("@Variant(\\0\\0\\0\\x10\\0%\\x87\\xa3\\0\\0\\0\\0\\x4)");
        QTest::newRow("colour") << QByteArray("@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)");
        QTest::newRow("type by name") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\nQList<int>\\0)");
    }
    void streamsNotRead()
    {
        QFETCH(QByteArray, value);
        TIniFlaw flaw;
        const QSettings::SettingsMap map = ParseIniSettings("[S]\nok=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x2\\0a)\nv=" + value + "\n",
                                                            &flaw);
        QCOMPARE(map.value(QStringLiteral("S/ok")), QVariant(QStringLiteral("a")));
        const QVariant v = map.value(QStringLiteral("S/v"));
        const QString text = (v.typeId() == QMetaType::QVariantList ? v.toList().constLast() : v).toString();
        QVERIFY2(text.startsWith(QLatin1Char('@')), qPrintable(text));
        QCOMPARE(flaw.line, 3);
        QCOMPARE(flaw.what, LoadStr(IDS_INI_TYPED_VALUE));
        // Written again, it is a text, and reads whole.
        TIniFlaw again;
        compareMaps(ParseIniSettings(IniSettingsText(map), &again), map);
        QVERIFY(!again);
    }

    // Names written by hand that the toolkit reads under a name nothing finds
    // ("/k" for a section "[ ]", "A//b" for a key "\\b") read as the store looks
    // them up, which is also how a rewrite writes them; a key without a name is
    // passed over, and the text does not read whole there.
    void namesAsTheStoreFindsThem()
    {
        const QByteArray text = "[]\nk=v\n[ ]\nm=1\n[A]\n\\b=2\n/c=3\nd/=4\n[/B//]\ne=5\n=x\n";
        TIniFlaw flaw;
        const QSettings::SettingsMap map = ParseIniSettings(text, &flaw);
        QCOMPARE(map.keys(), (QStringList{"A/b", "A/c", "A/d", "B/e", "k", "m"}));
        QCOMPARE(map.value(QStringLiteral("A/d")), QVariant(QStringLiteral("4")));
        QCOMPARE(flaw.line, 11);
        QCOMPARE(flaw.what, LoadStr(IDS_INI_NOT_A_SETTING));
        compareMaps(ParseIniSettings(IniSettingsText(map)), map);
    }

    // Where a text does not read whole, so that a rewrite would lose what it holds
    // there: the first such line is named, with what it is.
    void flawOfAText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("what");
        QTest::newRow("whole") << QByteArray("; note\n[A]\nk=\"a,b\" ; after\nl=a, b\nc=\"abc\"\n\n[B]\nm=\"x\"\n") << 0 << 0;
        QTest::newRow("backslash at a line end")
            << QByteArray("[A]\nk=1\nc=abc\\\ndef\n") << 3 << int(IDS_INI_JOINED_LINE);
        QTest::newRow("text after a closing quote")
            << QByteArray("[A]\nName=\"Field\" modem\n") << 2 << int(IDS_INI_INNER_QUOTES);
        QTest::newRow("quotes inside a value") << QByteArray("[A]\nk=1\nl=2, say \"hi\"\n") << 3 << int(IDS_INI_INNER_QUOTES);
        QTest::newRow("quote open to the end")
            << QByteArray("[Dialer]\nProgram=\"/usr/bin/d\n\n[Ports]\nCOM1=/dev/ttyS0\n") << 2 << int(IDS_INI_QUOTE_SPANS);
        QTest::newRow("quote closed lines later")
            << QByteArray("[A]\r\nk=1\r\nq=\"open\r\n[B]\r\nx=\"y\"\r\n") << 3 << int(IDS_INI_QUOTE_SPANS);
        QTest::newRow("quote open on the last line") << QByteArray("[A]\nk=\"open") << 0 << 0;
        QTest::newRow("not a setting") << QByteArray("[A]\nk=1\nCOM1 /dev/ttyS0\n") << 3 << int(IDS_INI_NOT_A_SETTING);
        QTest::newRow("after a section") << QByteArray("[A] k=1\n") << 1 << int(IDS_INI_NOT_A_SETTING);
        QTest::newRow("given twice") << QByteArray("[A]\nk=1\n[B]\nk=2\n[A]\nk=3\n") << 6 << int(IDS_INI_REPEATED);
        QTest::newRow("Latin-1") << QByteArray("[A]\nk=1\nname=Citt\xe0 x\n") << 3 << int(IDS_INI_NOT_UTF8);
        QTest::newRow("CR line ends") << QByteArray("[A]\rk=1\rbad\r") << 3 << int(IDS_INI_NOT_A_SETTING);
        QTest::newRow("the first of two") << QByteArray("[A]\nx\nk=\"a\nb\"\n") << 2 << int(IDS_INI_NOT_A_SETTING);
    }
    void flawOfAText()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(int, what);
        TIniFlaw flaw;
        const QSettings::SettingsMap map = ParseIniSettings(text, &flaw);
        QCOMPARE(flaw.line, line);
        QCOMPARE(flaw.what, what ? LoadStr(what) : QString());
        // What is read is what the toolkit reads, flaw or none.
        compareMaps(map, toolkitReads(text));
    }
};

TW_TEST_MAIN(TestIniFormat)
#include "tst_iniformat.moc"
