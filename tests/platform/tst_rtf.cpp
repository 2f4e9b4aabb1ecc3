// The RTF codec of the log views: what the writer writes reads back as it was,
// other producers' files read as their text, and broken input never crashes.
#include "TestMain.h"

#include "platform/Rtf.h"

#include <QTextDocument>

namespace {

// Builds one formatted run. The default QColor() is invalid and describe prints it as "auto", so a
// run with no colour never compares equal to one in black.
TRtfRun run(const QString &text, QColor color = QColor(), bool bold = false, bool underline = false)
{
    return TRtfRun{text, color, bold, underline};
}

// An empty run list gives an empty line. The round-trip and view tests expect it to stay a
// paragraph of its own.
TRtfParagraph para(QList<TRtfRun> runs) { return TRtfParagraph{std::move(runs)}; }

// Keeps only each paragraph's plain text, one string per paragraph, for rows that check the words
// read and ignore formatting.
QStringList texts(const TRtfDocument &doc)
{
    QStringList out;
    for (const TRtfParagraph &p : doc)
        out << p.text();
    return out;
}

// A readable form of a document, for comparisons that show what differs.
QString describe(const TRtfDocument &doc)
{
    // Each run becomes "text|colour" plus "|b" and "|u", so a bold red "x" reads "x|#ff0000|b". An
    // empty paragraph shows as "[]". Comparing these strings makes QCOMPARE print the first run
    // that differs.
    QStringList paras;
    for (const TRtfParagraph &p : doc) {
        QStringList runs;
        for (const TRtfRun &r : p.runs)
            runs << QStringLiteral("%1|%2%3%4").arg(r.text, r.color.isValid() ? r.color.name() : QStringLiteral("auto"),
                                                    r.bold ? QStringLiteral("|b") : QString(),
                                                    r.underline ? QStringLiteral("|u") : QString());
        paras << QLatin1Char('[') + runs.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return paras.join(QLatin1Char('\n'));
}

// describe compares colours through QColor::name(), so kRed appears as "#ff0000" in any failure
// message.
const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kBlue(0, 0, 255);

} // namespace

// Registers the type so whole documents can be data rows for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(TRtfDocument)

class TestRtf : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<TRtfDocument>("doc");
        QTest::newRow("colours and bold") << TRtfDocument{
            para({run(QStringLiteral("14/12/2026 10:00:00 - Starting run session <A>."), kBlack, true)}),
            para({run(QStringLiteral("Error on session <A> node <N>. "), kRed)}),
            para({run(QStringLiteral("plain"), QColor())})};
        QTest::newRow("empty lines") << TRtfDocument{para({run(QStringLiteral("a"), kBlack)}), para({}), para({}),
                                                     para({run(QStringLiteral("b"), kBlack)}), para({})};
        // The backslashes, both braces and the literal "\par" and "\'41" are text here. The writer
        // must escape them, and the reader must not act on them as control words.
        QTest::newRow("escapes") << TRtfDocument{para({run(QStringLiteral("C:\\logs\\{x} }{ \\par \\'41\ttab"))})};
        QString high;
        // Writes every byte 0x80–0xFF as its Latin-1 character, then characters outside Latin-1.
        // Each must be written as an escape and decoded back.
        for (int b = 0x80; b <= 0xFF; ++b)
            high += QString::fromLatin1(QByteArray(1, char(b))); // Latin-1 code points
        high += QString(QChar(0x20AC)) + QChar(0x2122) + QChar(0x4E2D) + QChar(0x0416);
        QTest::newRow("bytes 0x80-0xFF and beyond") << TRtfDocument{para({run(high, kBlack)})};
        // Three runs of one paragraph that differ in colour and underline must read back as three
        // runs, not be merged.
        QTest::newRow("link run") << TRtfDocument{
            para({run(QStringLiteral("14/12/2026 10:00:00 - Data transfer to KZB completed. [Session ID:"), kBlack),
                  run(QStringLiteral("141226100000"), kBlue, false, true), run(QStringLiteral("]"), kBlack)})};
        QTest::newRow("bold underline red mixed") << TRtfDocument{
            para({run(QStringLiteral("x"), kRed, true, true), run(QStringLiteral("y"), kRed, true),
                  run(QStringLiteral("z"))})};
        QTest::newRow("empty") << TRtfDocument{};
    }
    void roundTrip()
    {
        QFETCH(TRtfDocument, doc);
        const QByteArray rtf = WriteRtf(doc);
        QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252\\deff0"));
        // Nothing above 0x7F is written raw.
        for (const char c : rtf)
            QVERIFY(uchar(c) < 0x80);
        QCOMPARE(describe(ReadRtf(rtf)), describe(doc));
    }

    void viewSaveThenLoadAddsNoLine()
    {
        // Through a text document, as the log view stores and reloads its day.
        QTextDocument doc;
        // The empty middle paragraph must come back as its own block, giving three blocks and not
        // two or four.
        const TRtfDocument lines{para({run(QStringLiteral("one"), kBlack, true)}), para({}),
                                 para({run(QStringLiteral("two"), kRed)})};
        SetRtfDocument(doc, lines);
        QCOMPARE(doc.blockCount(), 3);
        QByteArray saved = WriteRtf(RtfDocumentOf(doc));
        // Each pass reads what the previous pass wrote. A line added or lost per reload would
        // therefore show by the second pass.
        for (int i = 0; i < 3; ++i) {
            QTextDocument again;
            SetRtfDocument(again, ReadRtf(saved));
            QCOMPARE(again.toPlainText(), QStringLiteral("one\n\ntwo"));
            QCOMPARE(describe(RtfDocumentOf(again)), describe(lines));
            saved = WriteRtf(RtfDocumentOf(again));
        }
        // An empty view is written without a paragraph and reads back empty.
        QTextDocument empty;
        // An empty QTextDocument still holds one block. Writing it must give no paragraph, or each
        // reload would add a line.
        QVERIFY(ReadRtf(WriteRtf(RtfDocumentOf(empty))).isEmpty());
    }

    void goldenFile()
    {
        // Puts an accented letter, braces, a backslash and a euro sign in the fixed file, so its
        // bytes pin down every escape form.
        const TRtfDocument doc{
            para({run(QStringLiteral("14/12/2026 10:00:00 - Starting run session <Caf\u00e9>."), kBlack, true)}),
            para({run(QStringLiteral("14/12/2026 10:00:05 - Error {1} \\ \u20ac"), kRed)}),
            para({}),
            para({run(QStringLiteral("[Session ID:"), kBlack), run(QStringLiteral("141226100005"), kBlue, false, true),
                  run(QStringLiteral("]"), kBlack)})};
        const QByteArray golden = twtest::readFile(twtest::fixturePath(QStringLiteral("platform/fixtures/log.rtf")));
        QVERIFY(!golden.isEmpty());
        // The writer must match the fixture byte for byte. Any change to its output means updating
        // log.rtf.
        QCOMPARE(WriteRtf(doc), golden);
        QCOMPARE(describe(ReadRtf(golden)), describe(doc));
    }

    void otherProducers_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("word processor") << QByteArray(
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
            "{\\*\\generator Msftedit 5.41.21.2510;}{\\info{\\author someone}}\\viewkind4\\uc1"
            "\\pard\\lang1040\\f0\\fs20 first\\par\r\n\\pard\\plain\\fs24 second\\tab x\\par\r\n}\r\n")
                                        << QStringList{QStringLiteral("first"), QStringLiteral("second\tx")};
        QTest::newRow("unicode with fallbacks") << QByteArray("{\\rtf1\\uc2 a\\u8364\\'80\\'80b\\uc1\\u-3971?c\\par}")
                                                << QStringList{QStringLiteral("a\u20acb") + QChar(0xF07D)
                                                               + QStringLiteral("c")};
        // The stylesheet and picture groups yield no text. Here \~ gives a space, \_ gives "-", \-
        // gives nothing, the \* group is dropped, the fldrslt text is kept, \emdash gives U+2014,
        // and unknown \foo12 vanishes along with its delimiting space.
        QTest::newRow("line breaks, symbols, skipped groups")
            << QByteArray("{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\pict\\wmetafile8 0102ff}"
                          "a\\line b\\~c\\_d\\-e {\\*\\unknown hidden}{\\fldrslt shown}\\emdash\\foo12 f\\par}")
            << QStringList{QStringLiteral("a"), QStringLiteral("b c-de shown\u2014f")};
        // After "\bin4 " the next four bytes "}}{{" are raw data. Read as braces, they would close
        // the document early.
        QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 x\\bin4 }}{{y\\par}")
                                             << QStringList{QStringLiteral("xy")};
        QTest::newRow("text after the document ignored") << QByteArray("{\\rtf1 a}b")
                                                         << QStringList{QStringLiteral("a")};
    }
    void otherProducers()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QStringList, lines);
        QCOMPARE(texts(ReadRtf(rtf)), lines);
    }

    void formatsOfOtherProducers()
    {
        // Colour table entry 0 is empty, so \cf1 is red and \cf2 green. The group restores red and
        // no underline after "green". \plain clears everything, and \cf7, beyond the table, falls
        // back to no colour.
        const TRtfDocument doc = ReadRtf(
            "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
            "\\cf1\\b red bold\\b0 {\\cf2\\ul green}\\ulnone  red\\plain  plain\\cf7  bad index\\par}");
        QCOMPARE(doc.size(), 1);
        // " plain" and " bad index" share one format, so they read as a single run.
        const QList<TRtfRun> expected{run(QStringLiteral("red bold"), kRed, true),
                                      run(QStringLiteral("green"), QColor(0, 128, 0), false, true),
                                      run(QStringLiteral(" red"), kRed),
                                      run(QStringLiteral(" plain bad index"))};
        QCOMPARE(describe({doc.first()}), describe({TRtfParagraph{expected}}));
    }

    void plainText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        // Input not starting with "{\rtf" is read as plain text. A final line end adds no empty
        // line.
        QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QStringList{"one", "two"};
        QTest::newRow("LF, empty line") << QByteArray("one\n\nthree") << QStringList{"one", "", "three"};
        // Plain bytes are read as Windows-1252: 0xE9 is é, 0x80 is the euro sign, and a lone CR
        // ends a line.
        QTest::newRow("CR, 1252") << QByteArray("caf\xe9\r\x80") << QStringList{"caf\u00e9", "\u20ac"};
        // The literal is split so that \x01 is not read together with "b" as one hex escape. The
        // control byte comes out as a space.
        QTest::newRow("controls") << QByteArray("a\x01" "b") << QStringList{"a b"};
        // One leading space is enough for the whole input to be plain text, braces and all.
        QTest::newRow("rtf not at the start") << QByteArray(" {\\rtf1 x}") << QStringList{" {\\rtf1 x}"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }
    void plainText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(texts(ReadRtf(bytes)), lines);
    }

    void malformedInputEnds_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QStringList>("lines");
        // Groups still open at the end of input are closed, and their text is kept.
        QTest::newRow("unclosed") << QByteArray("{\\rtf1 abc {\\b def") << QStringList{"abc def"};
        QTest::newRow("extra closing") << QByteArray("{\\rtf1 a}}}}") << QStringList{"a"};
        // A hundred thousand nested groups must be read without crashing.
        QTest::newRow("deep") << QByteArray(100000, '{').prepend("{\\rtf1 ") + "x\\par" + QByteArray(100000, '}')
                              << QStringList{"x"};
        QTest::newRow("cut hex") << QByteArray("{\\rtf1 a\\'4") << QStringList{"a"};
        // The quote is dropped when its digits are not hex, and the two letters stay as text.
        QTest::newRow("bad hex") << QByteArray("{\\rtf1 a\\'zzb}") << QStringList{"azzb"};
        QTest::newRow("trailing backslash") << QByteArray("{\\rtf1 a\\") << QStringList{"a"};
        QTest::newRow("huge numbers") << QByteArray("{\\rtf1 \\u99999999999999999999 \\cf-99999999999999 a\\uc999999 \\u65 b}")
                                      << QStringList{"A"}; // the fallbacks of \\u are skipped
        // Ten thousand letters are consumed as one control word, and reading resumes at " a".
        QTest::newRow("long word") << QByteArray("{\\rtf1 \\") + QByteArray(10000, 'x') + " a}" << QStringList{"a"};
        QTest::newRow("control bytes") << QByteArray("{\\rtf1 a\\'0ab\\u10?c\\par}") << QStringList{"a b c"};
    }
    void malformedInputEnds()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QStringList, lines);
        QCOMPARE(texts(ReadRtf(rtf)), lines);
    }
};

TW_TEST_MAIN(TestRtf)
#include "tst_rtf.moc"
