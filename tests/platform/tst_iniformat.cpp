// The settings file's text: what the program reads from a file is what the toolkit
// reads from it (a file written by an earlier version or by hand), and what the
// program writes the toolkit writes alike and reads back unchanged.
#include "TestMain.h"

#include "platform/IniFormat.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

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
        QTest::newRow("lists") << QByteArray("[L]\nk=a, b ,c\ne=@Invalid()\nq=\"a,b\"\nm=\"a\" , \"b\"\nx=@a,b\ny=@@a,b\n");
        QTest::newRow("typed") << QByteArray("[T]\nb=@ByteArray(\\x1\\xff:)\nat=@@x\ns=@String(a\\0b)\n"
                                             "r=@Rect(1 2 3 4)\nz=@Size(5 6)\np=@Point(7 8)\nbad=@Rect(1 2)\nopen=@ByteArray(x\n");
        QTest::newRow("keys") << QByteArray("[Quick%20Connect]\nNode%20Id=5\nsub\\key=1\n%U00E9t%E9=x\n%zz=1\nend%=2\n"
                                            "[%General]\nx=1\n[general]\ny=2\n");
        QTest::newRow("UTF-8") << QByteArray("[U]\nname=Citt\xc3\xa0 \xe2\x9c\x93\nkey\xe2\x82\xac=1\n[Se\xc3\xa7\xc3\xa3o]\na=b\n");
        QTest::newRow("odd lines") << QByteArray("[Broken\nk=v\nno equals here\n  spaced key  =  spaced value  \n");
        QTest::newRow("line ends") << QByteArray("\xef\xbb\xbf[W]\r\nk=v\r\nm=\"multi\nline\"\r\nc=abc\\\ndef\n\rlast=x");
        QTest::newRow("backslash at the end") << QByteArray("[B]\nk=abc  \\");
        QTest::newRow("repeated") << QByteArray("[D]\nk=1\n[E]\nz=1\n[D]\nk=2\nk=3\n");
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
        map.insert(QStringLiteral("Shapes/Rect"), QRect(1, 2, 3, 4));
        map.insert(QStringLiteral("Shapes/Size"), QSize(5, 6));
        map.insert(QStringLiteral("Shapes/Point"), QPoint(7, 8));

        const QByteArray ours = IniSettingsText(map);
        QCOMPARE(ours, toolkitWrites(map));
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
        TIniFlaw flaw;
        ParseIniSettings(ours, &flaw);
        QVERIFY(!flaw);
    }

    // Where a text does not read whole, so that a rewrite would lose what it holds
    // there: the first such line is named, with what it is.
    void flawOfAText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("what");
        QTest::newRow("whole") << QByteArray("; note\n[A]\nk=\"a,b\" ; after\nl=a, b\nc=abc\\\ndef\n\n[B]\nm=\"x\"\n") << 0 << 0;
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
