// The decoders of the unit's answers: status, identification, options, display,
// measures.
#include "TestMain.h"

#include "link/Read.h"
#include "link/UnitLink.h"

#include <QtEndian>
#include <cstring>
#include <memory>

namespace {

// An answer: the code byte, then the given bytes.
QByteArray answer(quint8 code, const QByteArray &rest)
{
    // The decoders get the whole answer, code byte included, so offsets below are counted after
    // that byte.
    return QByteArray(1, char(code)) + rest;
}

const quint8 *bytes(const QByteArray &a)
{
    // The pointer points into the array and is valid only while that array lives and is unchanged.
    return reinterpret_cast<const quint8 *>(a.constData());
}

// Status bytes after the code: s[0] = model, s[i] = i for the rest.
QByteArray statusBytes(int model, int count)
{
    // Every byte after the first holds its own index (at most 119 here). A status byte therefore
    // shows which answer byte it came from.
    QByteArray s(count, '\0');
    for (int i = 1; i < count; ++i)
        s[i] = char(i);
    if (count > 0)
        s[0] = char(model);
    return s;
}

using twtest::floatBytes;

QString field(const char *f, int size)
{
    // Stops at the first NUL or after size bytes, so a field with no NUL gives exactly size
    // characters.
    return QString::fromLatin1(f, qsizetype(strnlen(f, size_t(size))));
}

using Checks = QList<QPair<int, int>>;

} // namespace

class TestDecoders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Where each status byte comes from: -1 = zero, else the index in the answer
    // bytes after the code. An answer too short for its model's layout is refused
    // and leaves the status as it was (no checks).
    void status_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("modelAB");
        QTest::addColumn<Checks>("checks"); // (status offset, source); empty: refused
        // With both flags set, bytes 0–7 are copied as they are and status byte 8 is zero. Bytes
        // 9–86 take answer bytes 8–85, bytes 87–94 are zero, and bytes 95–110 take 86–101.
        // Everything from 111 on is zero.
        QTest::newRow("VQM 111 bytes, model A and B: long-short layout")
            << 16 << 111 << true
            << Checks{{0, 0}, {7, 7}, {8, -1}, {9, 8}, {86, 85}, {87, -1}, {94, -1},
                                      {95, 86}, {102, 93}, {103, 94}, {110, 101}, {111, -1}, {119, -1}};
        // With a flag clear, the answer's own layout stands: each byte up to 110 comes from the
        // same index, and the rest is zero.
        QTest::newRow("VQM 111 bytes, one flag clear: unchanged")
            << 16 << 111 << false << Checks{{8, 8}, {87, 87}, {110, 110}, {111, -1}, {119, -1}};
        // The short layout: bytes 0–7 are copied and 8–10 are zero. Bytes 11–86 take 8–83, bytes
        // 87–102 are zero, and the clock bytes 103–110 take 84–91.
        QTest::newRow("VQM 95 bytes: short layout, clock from bytes 84..91")
            << 16 << 95 << false
            << Checks{{7, 7}, {8, -1}, {10, -1}, {11, 8}, {86, 83}, {87, -1}, {102, -1},
                                      {103, 84}, {110, 91}, {111, -1}};
        // Shorter than every layout: no status.
        QTest::newRow("VQM 60 bytes: refused") << 16 << 60 << false << Checks{};
        QTest::newRow("VQM 91 bytes: refused") << 16 << 91 << false << Checks{};
        // 92 bytes after the code are the fewest accepted, since the short layout reads up to
        // answer byte 91. With the code, the minimum length is 93.
        QTest::newRow("VQM 92 bytes: short layout") << 16 << 92 << false << Checks{{11, 8}, {86, 83}, {103, 84}};
        // At 120 bytes the flags change nothing: each byte is copied to the same place.
        QTest::newRow("VQM 120 bytes with model A and B") << 16 << 120 << true
                                                          << Checks{{8, 8}, {119, 119}};
        QTest::newRow("PWH 50 bytes: refused") << 3 << 50 << false << Checks{};
        QTest::newRow("PWH 78 bytes, the clock cut: refused") << 3 << 78 << false << Checks{};
        // PWH needs bytes up to 78 (its clock ends there), so 79 bytes after the code are the
        // least. 78 bytes are refused.
        QTest::newRow("PWH 79 bytes: up to the clock, the rest zero")
            << 3 << 79 << false << Checks{{71, 71}, {78, 78}, {79, -1}, {119, -1}};
        QTest::newRow("TRS 44 bytes, a size cut: refused") << 4 << 44 << false << Checks{};
        QTest::newRow("FLK 40 bytes, the clock cut: refused") << 8 << 40 << false << Checks{};
        // FLK reads up to byte 40, so 41 bytes are the least.
        QTest::newRow("FLK 41 bytes") << 8 << 41 << false << Checks{{33, 33}, {40, 40}, {41, -1}};
        QTest::newRow("TRS whole") << 4 << 120 << false << Checks{{0, 0}, {119, 119}};
    }
    void status()
    {
        QFETCH(int, model);
        QFETCH(int, length);
        QFETCH(bool, modelAB);
        QFETCH(Checks, checks);
        auto link = std::make_unique<TUnitLink>();
        // The 0xEE fill shows two things. A refused answer wrote nothing, and a -1 offset was
        // really zeroed rather than left alone.
        link->UnitStatus.Fill(0xEE); // what an earlier answer left
        link->UnitOptions.ModelA = 1;
        link->UnitOptions.ModelB = modelAB ? 1 : 0;
        // 99 is a marker, so a refused answer must leave UnitModel at 99.
        link->UnitModel = 99;
        const QByteArray a = answer(0x03, statusBytes(model, length));
        QCOMPARE(DecodeStatusAnswer(*link, bytes(a), int(a.size())), !checks.isEmpty());
        // StatusAnswerMinLength counts the code byte and must agree with the decoder. For VQM, 92
        // bytes plus the code is 93, which passes, while 91 plus the code does not.
        QCOMPARE(int(a.size()) >= StatusAnswerMinLength(model), !checks.isEmpty());
        if (checks.isEmpty()) {
            QCOMPARE(link->UnitModel, 99);
            for (int i = 0; i < 120; ++i)
                QCOMPARE(int(link->UnitStatus.Data[i]), 0xEE);
            return;
        }
        QCOMPARE(link->UnitModel, model);
        for (const auto &[offset, source] : checks) {
            // Source 0 expects the model because statusBytes put the model in byte 0.
            const int expected = source < 0 ? 0 : (source == 0 ? model : source);
            QVERIFY2(link->UnitStatus.Data[offset] == expected,
                     qPrintable(QStringLiteral("status byte %1 is %2, expected %3")
                                    .arg(offset)
                                    .arg(link->UnitStatus.Data[offset])
                                    .arg(expected)));
        }
    }

    void statusModelSignExtended()
    {
        auto link = std::make_unique<TUnitLink>();
        const QByteArray a = answer(0x03, QByteArray(1, char(0xF0)));
        DecodeStatusAnswer(*link, bytes(a), int(a.size()));
        // The model byte is read as signed, so 0xF0 becomes -16.
        QCOMPARE(link->UnitModel, -16);
        // The code alone holds no model: refused, nothing changed.
        const QByteArray codeOnly = answer(0x03, QByteArray());
        QVERIFY(!DecodeStatusAnswer(*link, bytes(codeOnly), 1));
        QCOMPARE(link->UnitModel, -16);
    }

    void identification_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("fields"); // serial, cpu, dsp, text4, text6, calibration
        // Line ends split the texts. The fifth text goes to the calibration date and the sixth to
        // Text6; the seventh is ignored.
        QTest::newRow("six texts, runs of CR and LF")
            << QByteArray("SN123\r\n\r\nv.5.13\rDSP 2.1\nT4\r\nCAL 01/02/2003\r\nT6\r\nT7")
            << QStringList{"SN123", "v.5.13", "DSP 2.1", "T4", "T6", "CAL 01/02/2003"};
        // A unit without serial number: its texts keep their places, and the
        // serial number field holds none (not the firmware text).
        QTest::newRow("empty first text")
            << QByteArray("\r\nv.7.25\r\nv.3.10\r\nHW rev. C\r\n02/05/2023\r\nBoot v.1.04")
            << QStringList{"", "v.7.25", "v.3.10", "HW rev. C", "Boot v.1.04", "02/05/2023"};
        // A leading run of line ends yields one empty first text, not one per line end. Fields
        // past the texts keep their old value.
        QTest::newRow("leading line ends") << QByteArray("\r\n\r\nA\r\nB")
                                           << QStringList{"", "A", "B", "old", "old", "old"};
        QTest::newRow("a line end alone") << QByteArray("\n") << QStringList{"", "old", "old", "old", "old", "old"};
        // The serial number is cut to 15 characters and the CPU text to 39, each leaving room for
        // the NUL.
        QTest::newRow("texts cut to their fields")
            << QByteArray("12345678901234567890\r\n") + QByteArray(50, 'c')
            << QStringList{"123456789012345", QString(39, QLatin1Char('c')), "old", "old", "old", "old"};
        // An empty answer leaves every field as it was. The full serial number is still cleared,
        // as the check below expects.
        QTest::newRow("empty answer") << QByteArray() << QStringList{"old", "old", "old", "old", "old", "old"};
        // A text stays one line wherever it goes: its control characters are
        // blanks, and a NUL ends it.
        QTest::newRow("control characters blanked")
            << QByteArray("SN\t1\x1b\x7f" "2\r\nv.1") + QByteArray(1, '\0') + QByteArray("9\x0c\r\nD\x85S\x8dP")
            << QStringList{"SN 1  2", "v.1", QString::fromLatin1("D\x85S P"), "old", "old", "old"};
    }
    void identification()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, fields);
        TUnitTexts t;
        t.Clear();
        for (char *f : {t.SerialNumber, t.CpuFirmware, t.DspFirmware, t.Text4, t.Text6, t.CalibrationDate})
            std::strcpy(f, "old");
        const QByteArray a = answer(0x1D, text);
        QString full = QStringLiteral("old");
        DecodeIdentificationAnswer(t, bytes(a), int(a.size()), &full);
        QCOMPARE(field(t.SerialNumber, 16), fields[0]);
        // The whole serial number: none where the answer has none.
        QCOMPARE(full.left(15), fields[0] == QLatin1String("old") ? QString() : fields[0]);
        QCOMPARE(field(t.CpuFirmware, 40), fields[1]);
        QCOMPARE(field(t.DspFirmware, 40), fields[2]);
        QCOMPARE(field(t.Text4, 40), fields[3]);
        QCOMPARE(field(t.Text6, 40), fields[4]);
        QCOMPARE(field(t.CalibrationDate, 40), fields[5]);
        // The last byte of each field stays NUL even when the text was cut.
        QCOMPARE(t.SerialNumber[15], '\0');
        QCOMPARE(t.CpuFirmware[39], '\0');
    }

    void optionsShortAnswer()
    {
        TUnitOptions o;
        o.Clear();
        o.FeatureBits = 0;
        TUnitTexts t;
        t.Clear();
        // Exactly 7 bytes: a1 = PWH (bit 1) and VQM (bit 4).
        const QByteArray a = answer(0x2B, QByteArray::fromHex("121314151617"));
        // A 7-byte answer counts as the short form. The decoder returns false but still records
        // the modules.
        QVERIFY(!DecodeOptionsAnswer(o, t, 16, bytes(a), int(a.size())));
        QCOMPARE(int(o.ModulePresent[0]), 1);
        QCOMPARE(int(o.ModulePresent[1]), 0);
        QCOMPARE(int(o.ModulePresent[2]), 1);
        QCOMPARE(int(o.ModulePresent[3]), 0);
        // The feature bits and level are left all ones. A set bit means the feature is absent, so
        // HasFeature is false for every bit.
        QCOMPARE(quint64(o.FeatureBits), ~quint64(0));
        QCOMPARE(int(o.FeatureLevel), 0xFF);
        for (int bit = 0; bit < 64; ++bit)
            QVERIFY(!o.HasFeature(bit));
    }

    void options_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("cpu");
        QTest::addColumn<QByteArray>("rest"); // answer bytes 1..
        QTest::addColumn<quint64>("featureBits");
        QTest::addColumn<int>("featureLevel");
        QTest::addColumn<QByteArray>("cpuAfter");

        // a1 modules, a2..a5, a6 hardware flags (bit 7 RTU), a7, a8, a9..a16 features,
        // a17 level, a18..a23 build, a24..a27, a28 model flags.
        auto rest = [](quint8 hw, quint64 features, quint8 level, const QByteArray &build, quint8 a28) {
            // Index k holds answer byte a(k+1). a1 0x1F sets all four modules. a7 0xFE is read as
            // signed and checked as OptionValue1 -2; a8 is checked as OptionValue2 2.
            QByteArray r(28, '\0');
            r[0] = char(0x1F);
            r[5] = char(hw);
            r[6] = char(0xFE);
            r[7] = char(0x02);
            qToLittleEndian<quint64>(features, r.data() + 8);
            r[16] = char(level);
            for (int i = 0; i < build.size() && i < 6; ++i)
                r[17 + i] = build[i];
            r[27] = char(a28);
            return r;
        };
        const quint64 noBuild = ~quint64(0);
        // An RTU VQM with firmware 5.13 gets its low feature byte cleared except bit 4, and level
        // 253.
        QTest::newRow("RTU VQM 5.13: fix-up") << 16 << QByteArray("v.5.13") << rest(0x80, noBuild, 7, "", 0)
                                              << (~quint64(0xFF) | 0x10) << 253 << QByteArray("v.5.13");
        // Version 5.14 of the same unit gets no fix-up.
        QTest::newRow("RTU VQM 5.14: none") << 16 << QByteArray("v.5.14") << rest(0x80, noBuild, 7, "", 0) << noBuild
                                            << 7 << QByteArray("v.5.14");
        // Version 6.0 gets the whole low byte cleared and level 252.
        QTest::newRow("RTU VQM 6.0") << 16 << QByteArray("v.6.0") << rest(0x80, noBuild, 7, "", 0) << ~quint64(0xFF)
                                     << 252 << QByteArray("v.6.0");
        // An RTU PWH keeps bit 4 set with the rest of the low byte cleared, but its level stays 7.
        QTest::newRow("RTU PWH 7.20") << 3 << QByteArray("v.7.20") << rest(0x80, noBuild, 7, "", 0)
                                      << (~quint64(0xFF) | 0x10) << 7 << QByteArray("v.7.20");
        // Without bit 7 of a6 (RTU) there is no fix-up.
        QTest::newRow("not RTU 5.13: none") << 16 << QByteArray("v.5.13") << rest(0x00, noBuild, 7, "", 0) << noBuild
                                            << 7 << QByteArray("v.5.13");
        // Without the "v." prefix the version is not read, so there is no fix-up.
        QTest::newRow("no version text: none") << 16 << QByteArray("5.13") << rest(0x80, noBuild, 7, "", 0) << noBuild
                                               << 7 << QByteArray("5.13");
        // ~1 shifted by 6 clears bits 0–6. Or-ing 0x3F sets bits 0–5 again, so only bit 6 is
        // clear.
        const quint64 build = ~quint64(1) << 6 | 0x3F; // bit 6 clear
        // A clear bit 6 adds " - b. " and the build text in lower case to the CPU text.
        QTest::newRow("build text appended in lower case")
            << 16 << QByteArray("v.5.20") << rest(0x00, build, 9, "AB12CD", 0) << build << 9
            << QByteArray("v.5.20 - b. ab12cd");
        QTest::newRow("build text ends at its NUL") << 16 << QByteArray("v.1.0") << rest(0x00, build, 9, "XY", 0)
                                                    << build << 9 << QByteArray("v.1.0 - b. xy");
        QTest::newRow("line ends in the build text are blanks")
            << 16 << QByteArray("v.5.20") << rest(0x00, build, 9, "\r\nEND\r", 0) << build << 9
            << QByteArray("v.5.20 - b.   end ");
        // 36 characters plus " - " fill the 39 usable characters, so none of the build text fits.
        QTest::newRow("build text cut to the field")
            << 16 << QByteArray(36, 'v') << rest(0x00, build, 9, "ABCDEF", 0) << build << 9
            << QByteArray(36, 'v') + QByteArray(" - ");
    }
    void options()
    {
        QFETCH(int, model);
        QFETCH(QByteArray, cpu);
        QFETCH(QByteArray, rest);
        QFETCH(quint64, featureBits);
        QFETCH(int, featureLevel);
        QFETCH(QByteArray, cpuAfter);
        TUnitOptions o;
        o.Clear();
        TUnitTexts t;
        t.Clear();
        std::memcpy(t.CpuFirmware, cpu.constData(), size_t(cpu.size()));
        const QByteArray a = answer(0x2B, rest);
        QVERIFY(DecodeOptionsAnswer(o, t, model, bytes(a), int(a.size())));
        QCOMPARE(quint64(o.FeatureBits), featureBits);
        QCOMPARE(int(o.FeatureLevel), featureLevel);
        QCOMPARE(QByteArray(t.CpuFirmware, qsizetype(strnlen(t.CpuFirmware, 40))), cpuAfter);
        QCOMPARE(qint32(o.OptionValue1), -2);
        QCOMPARE(qint32(o.OptionValue2), 2);
        for (int m = 0; m < 4; ++m)
            QCOMPARE(int(o.ModulePresent[m]), 1);
    }

    void optionsFlagsAndModels()
    {
        TUnitOptions o;
        o.Clear();
        TUnitTexts t;
        t.Clear();
        QByteArray r(28, '\0');
        // Bit 1 maps to HardwareFlags[0] and bit 6 to HardwareFlags[5].
        r[5] = char(0x40 | 0x02); // sixth flag (Pemba) and the first
        r[7] = char(0x05);
        quint64 features = ~quint64(0);
        // With bit 17 clear, a28 is read as the model A flag. Bit 18 stays set, so model B is not
        // read.
        features &= ~(quint64(1) << 17); // model A flag readable
        qToLittleEndian<quint64>(features, r.data() + 8);
        r[27] = char(0x01);
        const QByteArray a = answer(0x2B, r);
        QVERIFY(DecodeOptionsAnswer(o, t, 3, bytes(a), int(a.size())));
        QCOMPARE(int(o.HardwareFlags[0]), 1);
        QCOMPARE(int(o.HardwareFlags[5]), 1);
        QCOMPARE(qint32(o.OptionValue2), 3); // forced for a Pemba unit
        QCOMPARE(int(o.ModelA), 1);
        QCOMPARE(int(o.ModelB), 0); // feature 18 absent
        QCOMPARE(o.Family(), 2);
        QCOMPARE(int(o.Byte(9)), 1); // the Pemba family byte of the record

        // A long answer that ends inside the feature bytes: the missing ones are all ones.
        TUnitOptions p;
        p.Clear();
        // After a1 come seven zero bytes, then only two feature bytes, 01 and 02. These are read
        // little-endian into the low 16 bits, and the missing bytes and the level count as all
        // ones.
        const QByteArray shortLong = answer(0x2B, QByteArray::fromHex("01" "00000000000000" "0102"));
        QVERIFY(DecodeOptionsAnswer(p, t, 3, bytes(shortLong), int(shortLong.size())));
        QCOMPARE(quint64(p.FeatureBits), (~quint64(0) << 16) | 0x0201);
        QCOMPARE(int(p.FeatureLevel), 0xFF);
    }

    // The bytes a long options answer must hold: those of the fields its features
    // name (ReadOptions refuses a shorter one).
    void optionsAnswerLength_data()
    {
        QTest::addColumn<QByteArray>("rest"); // answer bytes 1..
        QTest::addColumn<int>("least");
        const auto withFeatures = [](quint64 features, int size) {
            QByteArray r(size, '\0');
            qToLittleEndian<quint64>(features, r.data() + 8);
            return r;
        };
        const quint64 none = ~quint64(0);
        // Lengths count the code byte. 7 bytes is the short form, which needs no minimum, so the
        // result is 0.
        QTest::newRow("7 bytes: the short answer") << QByteArray(6, '\0') << 0;
        // Without readable feature bits, the answer must reach a17: the code plus 17 bytes gives
        // 18.
        QTest::newRow("cut in the feature bits") << QByteArray(10, '\0') << 18;
        QTest::newRow("no build, no model flags") << withFeatures(none, 17) << 18;
        // A build text extends the need to a23, 24 bytes.
        QTest::newRow("build text") << withFeatures(none & ~(quint64(1) << 6), 17) << 24;
        // A model flag needs a28, 29 bytes.
        QTest::newRow("model A flag") << withFeatures(none & ~(quint64(1) << 17), 17) << 29;
        // A longer answer does not raise the minimum; it stays 29.
        QTest::newRow("model B flag") << withFeatures(none & ~(quint64(1) << 18), 30) << 29;
    }
    void optionsAnswerLength()
    {
        QFETCH(QByteArray, rest);
        QFETCH(int, least);
        const QByteArray a = answer(0x2B, rest);
        QCOMPARE(OptionsAnswerMinLength(bytes(a), int(a.size())), least);
    }

    void displayRawPages()
    {
        quint8 image[kDisplayImageSize];
        std::memset(image, 0xAA, sizeof image);
        bool complete = true;
        // Raw page 0 fills image bytes 0–1299 and page 1 fills 1300 onward, so a page is 1300
        // bytes. Raw pages never set complete.
        QByteArray page0 = answer(0x2D, QByteArray(1, '\0') + QByteArray(kDisplayPageSize, char(0x11)));
        QVERIFY(DecodeDisplayAnswer(image, bytes(page0), int(page0.size()), complete));
        QVERIFY(!complete);
        QCOMPARE(int(image[0]), 0x11);
        QCOMPARE(int(image[1299]), 0x11);
        QCOMPARE(int(image[1300]), 0xAA);
        QByteArray page1 = answer(0x2D, QByteArray(1, '\1') + QByteArray(kDisplayPageSize, char(0x22)));
        QVERIFY(DecodeDisplayAnswer(image, bytes(page1), int(page1.size()), complete));
        QVERIFY(!complete);
        QCOMPARE(int(image[1299]), 0x11);
        QCOMPARE(int(image[1300]), 0x22);
        QCOMPARE(int(image[2599]), 0x22);
        // A short raw page: what was not received is zero, never stale bytes.
        QByteArray shortPage = answer(0x2D, QByteArray(1, '\1') + QByteArray(10, char(0x33)));
        QVERIFY(DecodeDisplayAnswer(image, bytes(shortPage), int(shortPage.size()), complete));
        QCOMPARE(int(image[1309]), 0x33);
        QCOMPARE(int(image[1310]), 0);
        QCOMPARE(int(image[1299]), 0x11);
    }

    void displayPageIndicator_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("accepted");
        // Only 0, 1 and 16 are accepted. 16 is the run-length form used below.
        QTest::newRow("0") << 0 << true;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("16") << 16 << true;
        QTest::newRow("2") << 2 << false;
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("15") << 15 << false;
    }
    void displayPageIndicator()
    {
        QFETCH(int, page);
        QFETCH(bool, accepted);
        quint8 image[kDisplayImageSize] = {};
        bool complete = false;
        const QByteArray a = answer(0x2D, QByteArray(1, char(page)) + QByteArray(4, '\0'));
        QCOMPARE(DecodeDisplayAnswer(image, bytes(a), int(a.size()), complete), accepted);
    }

    void displayRunLength()
    {
        quint8 image[kDisplayImageSize];
        std::memset(image, 0xAA, sizeof image);
        // Ten pairs of 255 and one of 50: 2600 bytes exactly, then one more pair.
        QByteArray pairs;
        // Each pair is a value and a count. Ten pairs of count 255 give 2550 bytes, and 0x77 with
        // count 0x32 (50) adds 50 more, reaching 2600 bytes.
        for (int i = 0; i < 10; ++i)
            pairs += QByteArray::fromHex("0fff").replace(0, 1, QByteArray(1, char(i)));
        pairs += QByteArray::fromHex("7732");
        pairs += QByteArray::fromHex("5501"); // would pass the end: ignored
        // After 16 comes the list length in two bytes, little-endian.
        QByteArray rest(1, char(16));
        rest.append(char(pairs.size() & 0xFF));
        rest.append(char(pairs.size() >> 8));
        rest += pairs;
        const QByteArray a = answer(0x2D, rest);
        bool complete = false;
        QVERIFY(DecodeDisplayAnswer(image, bytes(a), int(a.size()), complete));
        QVERIFY(complete);
        QCOMPARE(int(image[0]), 0);
        QCOMPARE(int(image[254]), 0);
        QCOMPARE(int(image[255]), 1);
        QCOMPARE(int(image[2549]), 9);
        QCOMPARE(int(image[2550]), 0x77);
        QCOMPARE(int(image[2599]), 0x77);
    }

    void displayRunLengthBoundedByAnswer()
    {
        quint8 image[kDisplayImageSize];
        std::memset(image, 0xAA, sizeof image);
        // The list claims 1000 bytes but only two pairs came.
        const QByteArray a = answer(0x2D, QByteArray::fromHex("10e8030103" "0202"));
        bool complete = false;
        QVERIFY(DecodeDisplayAnswer(image, bytes(a), int(a.size()), complete));
        QVERIFY(complete);
        QCOMPARE(int(image[0]), 1);
        QCOMPARE(int(image[2]), 1);
        QCOMPARE(int(image[3]), 2);
        QCOMPARE(int(image[4]), 2);
        QCOMPARE(int(image[5]), 0xAA);
    }

    void measuresPwh_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("endMark");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<int>("filled");
        // Each record is an index byte k+1 and a float. A 0xFF index ends the list.
        QTest::newRow("14 records and the end mark") << 14 << true << 0 << 14;
        // Past 20 records nothing more is stored.
        QTest::newRow("25 records: 20 taken") << 25 << false << 0 << 20;
        // Three trailing bytes are too few for a record and are ignored.
        QTest::newRow("a cut last record is not taken") << 3 << false << 3 << 3;
        QTest::newRow("end mark first") << 0 << true << 0 << 0;
    }
    void measuresPwh()
    {
        QFETCH(int, records);
        QFETCH(bool, endMark);
        QFETCH(int, extraBytes);
        QFETCH(int, filled);
        QByteArray rest;
        for (int k = 0; k < records; ++k)
            rest += QByteArray(1, char(k + 1)) + floatBytes({float(k) + 0.5f});
        if (endMark)
            rest += QByteArray(1, char(0xFF)) + floatBytes({99.0f});
        rest += QByteArray(extraBytes, char(7));
        const QByteArray a = answer(0x0D, rest);
        float values[kUnitMeasureCount] = {};
        DecodeMeasuresPwh(values, bytes(a), int(a.size()));
        for (int k = 0; k < kUnitMeasureCount; ++k)
            QCOMPARE(values[k], k < filled ? float(k) + 0.5f : 0.0f);
    }

    void measuresFixedPositions()
    {
        QList<float> twenty;
        for (int k = 0; k < 20; ++k)
            twenty << float(k) * 1.25f;
        float values[kUnitMeasureCount] = {};
        const QByteArray vqm = answer(0x0D, floatBytes(twenty));
        DecodeMeasuresVqm(values, bytes(vqm), int(vqm.size()));
        QCOMPARE(values[19], 19 * 1.25f);

        float trs[kUnitMeasureCount] = {};
        // With the flag false, TRS fills only the first six values. With it true, the seventh is
        // filled too.
        DecodeMeasuresTrs(trs, bytes(vqm), int(vqm.size()), false);
        QCOMPARE(trs[5], 5 * 1.25f);
        QCOMPARE(trs[6], 0.0f);
        DecodeMeasuresTrs(trs, bytes(vqm), int(vqm.size()), true);
        QCOMPARE(trs[6], 6 * 1.25f);

        // A short answer: values beyond it stay zero.
        float part[kUnitMeasureCount] = {};
        // Two bytes are too few for a fourth float, so it stays zero.
        const QByteArray shortVqm = answer(0x0D, floatBytes({1, 2, 3}) + QByteArray(2, '\0'));
        DecodeMeasuresVqm(part, bytes(shortVqm), int(shortVqm.size()));
        QCOMPARE(part[2], 3.0f);
        QCOMPARE(part[3], 0.0f);

        // Flicker: three blocks of 42 bytes, floats at 0, 10 and 38 of each.
        QByteArray flk(126, '\0');
        for (int phase = 0; phase < 3; ++phase)
            for (int j = 0; j < 3; ++j)
                qToLittleEndian<float>(float(10 * phase + j), flk.data() + 42 * phase + QList<int>{0, 10, 38}[j]);
        const QByteArray f = answer(0x0D, flk);
        float fv[kUnitMeasureCount] = {};
        DecodeMeasuresFlk(fv, bytes(f), int(f.size()));
        for (int phase = 0; phase < 3; ++phase)
            for (int j = 0; j < 3; ++j)
                QCOMPARE(fv[3 * phase + j], float(10 * phase + j));
        QCOMPARE(fv[9], 0.0f);
    }
};

TW_TEST_MAIN(TestDecoders)
#include "tst_decoders.moc"

using namespace tw;
