/*
 * Unit tests for the packed setup records, which are fixed-size byte images. They check how fields
 * are laid out and how images are clamped, then the header table and header matching, the two
 * checksum rules and the two-digit year rules. They pin the full default image of each record kind
 * and the ways a VQM record is filled from shorter transfer or editor data. Expected images are
 * built by hand with the local helpers and compared whole or by offset against toByteArray, so a
 * moved field fails as surely as a changed value. No test shares state with another; each builds
 * its own record or sample.
 */
#include "TestMain.h"

#include "SetupSamples.h"
#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/StringTable.h"
#include "setups/StringIds.h"

#include <cstring>

using namespace tw;
using twtest::byteAt;
using twtest::bytesOf;
using twtest::wordAt;

namespace {

// Copies the header text for a module type into a QByteArray of the same length, with no NUL
// added. The headerTable test shows that type -1 gives an empty view, and so an empty array here.
QByteArray headerBytes(int moduleType)
{
    const std::string_view h = SetupFileHeader(moduleType);
    return QByteArray(h.data(), static_cast<qsizetype>(h.size()));
}

// The bytes of a float as the records store it.
QByteArray floatBytes(float v)
{
    // Starts from four zero bytes and lets PackedTraits write the value, so the expected bytes use
    // the same float encoding as the records. For 1.0f that is 00 00 80 3F.
    QByteArray out(4, '\0');
    PackedTraits<float>::store(reinterpret_cast<Byte *>(out.data()), v);
    return out;
}

// Writes v low byte first, as the records hold their 16-bit fields: 900 = 0x0384 becomes 0x84 at
// offset and 0x03 at offset + 1. Both positions must lie inside bytes.
void putWord(QByteArray &bytes, qsizetype offset, quint16 v)
{
    bytes[offset] = static_cast<char>(v & 0xFF);
    bytes[offset + 1] = static_cast<char>(v >> 8);
}

} // namespace

// Each private slot is one QtTest case, and a slot ending in _data supplies the rows for the slot
// of the same name without the suffix.
class TestSetupRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fieldsAreLittleEndianAtTheirOffsets()
    {
        // FieldAt and ArrayAt place values at raw byte offsets with no alignment. The word takes
        // bytes 1..2, the float 3..6 and the two qint16 elements 7..8 and 9..10; bytes 0 and 11
        // are never written.
        PackedRecord<12> r;
        using W = FieldAt<quint16, 1>;
        using F = FieldAt<float, 3>;
        using A = ArrayAt<qint16, 7, 2>;
        r.set<W>(0x1234);
        r.set<F>(1.0f);
        r.set<A>(1, -2);
        // The word 0x1234 is stored as 34 12 and 1.0f as 00 00 80 3F. Element 1 of the array, -2 =
        // 0xFFFE, sits at 9..10 as FE FF.
        QCOMPARE(r.toByteArray(), bytesOf({0, 0x34, 0x12, 0, 0, 0x80, 0x3F, 0, 0, 0xFE, 0xFF, 0}));
        QCOMPARE(r.get<W>(), quint16(0x1234));
        QCOMPARE(r.get<F>(), 1.0f);
        QCOMPARE(r.get<A>(1), qint16(-2));
        // Element 0 was never set, so it reads 0; a fresh record starts zero-filled.
        QCOMPARE(r.get<A>(0), qint16(0));
    }

    void recordsClampTheirImages()
    {
        TFLKSetup r;
        r.assign(QByteArray(200, '\x07'));
        QCOMPARE(r.toByteArray(), QByteArray(91, '\x07'));
        r.assign(QByteArray(10, '\x05'));
        QCOMPARE(r.toByteArray(), QByteArray(10, '\x05') + QByteArray(81, '\0'));
        r.assign(QByteArray());
        QCOMPARE(r.toByteArray(), QByteArray(91, '\0'));
    }

    void headerTable()
    {
        // The four header texts are 28, 47, 41 and 50 bytes long. The index lookup does not follow
        // their order: FLK maps to slot 2 and VQM to slot 3.
        QCOMPARE(SetupFileHeaders[0].size(), std::size_t(28));
        QCOMPARE(SetupFileHeaders[1].size(), std::size_t(47));
        QCOMPARE(SetupFileHeaders[2].size(), std::size_t(41));
        QCOMPARE(SetupFileHeaders[3].size(), std::size_t(50));
        for (const std::string_view h : SetupFileHeaders)
            QVERIFY(h.ends_with("\r\n\x1a"));
        QCOMPARE(SetupHeaderIndex(mtPWH), 0);
        QCOMPARE(SetupHeaderIndex(mtTRS), 1);
        QCOMPARE(SetupHeaderIndex(mtVQM), 3);
        QCOMPARE(SetupHeaderIndex(mtFLK), 2);
        // Type 4 has no header, so its index is -1, and asking for header -1 gives an empty view
        // rather than failing.
        QCOMPARE(SetupHeaderIndex(4), -1);
        QVERIFY(SetupFileHeader(-1).empty());
        // The editors take their texts from the string table: the same bytes.
        QCOMPARE(toAnsi(LoadStr(IDS_SETUP_HEADER_PWH)), headerBytes(mtPWH));
        QCOMPARE(toAnsi(LoadStr(IDS_SETUP_HEADER_TRS)), headerBytes(mtTRS));
        QCOMPARE(toAnsi(LoadStr(IDS_SETUP_HEADER_VQM)), headerBytes(mtVQM));
        // Each record's header field holds its text and the NUL.
        QCOMPARE(TPWHSetup::Defaults().toByteArray().left(29), headerBytes(mtPWH) + '\0');
        // Each header field is one byte longer than its text, so the NUL directly follows the
        // text.
        QCOMPARE(TTRSSetup::Defaults().toByteArray().left(48), headerBytes(mtTRS) + '\0');
        // The VQM field runs to 60 bytes, so ten zeros follow its 50-byte text, not one.
        QCOMPARE(TVQMSetup::Defaults().toByteArray().left(60), headerBytes(mtVQM) + QByteArray(10, '\0'));
        QCOMPARE(TFLKSetup::Defaults().toByteArray().left(42), headerBytes(mtFLK) + '\0');
    }

    void headerRecognition_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("moduleType");
        QTest::addColumn<bool>("recognised");
        const QByteArray nul(1, '\0');
        // A match needs the exact header of the given type followed at once by a NUL. Bytes after
        // the NUL are not looked at, as the trailing "xyz" shows.
        QTest::newRow("pwh") << headerBytes(mtPWH) + nul + "xyz" << int(mtPWH) << true;
        QTest::newRow("trs") << headerBytes(mtTRS) + nul << int(mtTRS) << true;
        QTest::newRow("vqm") << headerBytes(mtVQM) + nul << int(mtVQM) << true;
        QTest::newRow("flk") << headerBytes(mtFLK) + nul << int(mtFLK) << true;
        // Each of these rows breaks one part of that rule: the NUL is missing, an extra byte comes
        // before it, or the final 0x1A is dropped.
        QTest::newRow("no nul") << headerBytes(mtPWH) << int(mtPWH) << false;
        QTest::newRow("more before nul") << headerBytes(mtPWH) + "x" + nul << int(mtPWH) << false;
        QTest::newRow("without 0x1a") << headerBytes(mtPWH).chopped(1) + nul << int(mtPWH) << false;
        // A header that is valid for another type is refused, in both directions and whichever of
        // the two is longer.
        QTest::newRow("trs as pwh") << headerBytes(mtTRS) + nul << int(mtPWH) << false;
        QTest::newRow("trs as vqm") << headerBytes(mtTRS) + nul << int(mtVQM) << false;
        QTest::newRow("vqm as flk") << headerBytes(mtVQM) + nul << int(mtFLK) << false;
        QTest::newRow("flk as vqm") << headerBytes(mtFLK) + nul << int(mtVQM) << false;
        QTest::newRow("unknown type") << headerBytes(mtPWH) + nul << 7 << false;
        QTest::newRow("empty") << QByteArray() << int(mtPWH) << false;
    }
    void headerRecognition()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, moduleType);
        QFETCH(bool, recognised);
        // HasSetupHeader reads through a raw pointer bounded by the size, so the empty row passes
        // a null-length buffer and must be refused.
        QCOMPARE(HasSetupHeader(reinterpret_cast<const Byte *>(bytes.constData()), static_cast<std::size_t>(bytes.size()),
                                moduleType),
                 recognised);
    }

    void checksums_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("setupSum");
        QTest::addColumn<int>("recordSum");
        QTest::addColumn<int>("recordWord");
        // Both sums start at 28. "abc" adds 97 + 98 + 99 = 294, giving 322, whose low byte is 66.
        // The setup sum adds bytes as unsigned and returns only the low byte. The record sum adds
        // them as signed, so 0x80 gives 28 + 128 = 156 for one rule and 28 - 128 = -100 (word
        // 65436) for the other.
        QTest::newRow("abc") << QByteArray("abc") << 66 << 322 << 322;
        QTest::newRow("0x80") << bytesOf({0x80}) << 156 << -100 << 65436;
        QTest::newRow("empty") << QByteArray() << 28 << 28 << 28;
        // 0xFF counts as 255 in the setup sum (283, low byte 27) and as -1 in the record sum (27),
        // so this row gives the same value under both rules.
        QTest::newRow("0xff") << bytesOf({0xFF}) << 27 << 27 << 27;
        // The 16-bit unsigned sum wraps; only its low byte counts.
        QTest::newRow("300 x 0xff") << QByteArray(300, '\xff') << ((28 + 300 * 255) & 0xFF) << 28 - 300
                                    << ((28 - 300) & 0xFFFF);
    }
    void checksums()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, setupSum);
        QFETCH(int, recordSum);
        QFETCH(int, recordWord);
        const auto *data = reinterpret_cast<const Byte *>(bytes.constData());
        const auto size = static_cast<std::size_t>(bytes.size());
        QCOMPARE(int(SetupChecksum(data, size)), setupSum);
        QCOMPARE(RecordChecksum(data, size), recordSum);
        // RecordChecksum returns a signed result; narrowing it to quint16 gives the word that a
        // record stores, here 65436 for -100.
        QCOMPARE(int(static_cast<quint16>(RecordChecksum(data, size))), recordWord);
        // Both rules agree on the low byte.
        QCOMPARE(recordWord & 0xFF, setupSum);
    }

    void yearRules_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("calendar");
        QTest::addColumn<int>("storedAgain");
        // Stored two-digit years 0..94 map to 2000..2094 and 95..99 to 1995..1999. 0xFFFF passes
        // through both directions unchanged as the unset value.
        QTest::newRow("0") << 0 << 2000 << 0;
        QTest::newRow("12") << 12 << 2012 << 12;
        QTest::newRow("94") << 94 << 2094 << 94;
        QTest::newRow("95") << 95 << 1995 << 95;
        QTest::newRow("99") << 99 << 1999 << 99;
        QTest::newRow("unset 0xffff") << 0xFFFF << 0xFFFF << 0xFFFF;
    }
    void yearRules()
    {
        QFETCH(int, stored);
        QFETCH(int, calendar);
        QFETCH(int, storedAgain);
        QCOMPARE(int(FourDigitYear(quint16(stored))), calendar);
        QCOMPARE(int(TwoDigitYear(quint16(calendar))), storedAgain);
    }

    void calendarYearsStoredModulo100()
    {
        // For the calendar years shown, TwoDigitYear keeps the year modulo 100. Only 1995..2094
        // therefore survive a round trip: 2100 stores as 0, which reads back as 2000. 10000 is
        // returned unchanged, like 0xFFFF.
        QCOMPARE(TwoDigitYear(2094), quint16(94));
        QCOMPARE(TwoDigitYear(2095), quint16(95)); // reads back as 1995
        QCOMPARE(TwoDigitYear(2100), quint16(0));
        QCOMPARE(TwoDigitYear(9999), quint16(99));
        QCOMPARE(TwoDigitYear(10000), quint16(10000));
    }

    void pwhDefaults()
    {
        // Built byte by byte: the header, 1.0 in six floats, the listed words and the
        // day bytes of both recorders, family 2, zeros elsewhere.
        QByteArray expected(797, '\0');
        expected.replace(0, 28, headerBytes(mtPWH));
        // Each of these offsets takes the little-endian bytes of 1.0f.
        for (int offset : {31, 35, 47, 751, 755, 775})
            expected.replace(offset, 4, bytesOf({0x00, 0x00, 0x80, 0x3F}));
        putWord(expected, 45, 900);
        putWord(expected, 365, 60);
        putWord(expected, 759, 15);
        putWord(expected, 481, 10);
        putWord(expected, 737, 1);
        putWord(expected, 739, 25);
        putWord(expected, 779, 1);
        for (int offset : {295, 303, 721, 729})
            expected[offset] = '\xff';
        expected[795] = 2;
        // The whole 797-byte image is compared, so a moved or changed default anywhere in the
        // record fails here.
        QCOMPARE(TPWHSetup::Defaults().toByteArray(), expected);
    }

    void trsDefaults()
    {
        QByteArray expected(386, '\0');
        expected.replace(0, 47, headerBytes(mtTRS));
        // Read as a little-endian 32-bit value, these four bytes are 0x0003FFFF, that is, the 18
        // low bits set.
        expected.replace(310, 4, bytesOf({0xFF, 0xFF, 0x03, 0x00}));
        // Bytes 328 and 336 are the day bytes that the TRS editor sets to 255 when its start/stop
        // box is ticked.
        expected[328] = '\xff';
        expected[336] = '\xff';
        putWord(expected, 338, 2);
        putWord(expected, 340, 5);
        QCOMPARE(TTRSSetup::Defaults().toByteArray(), expected);
    }

    void vqmDefaults()
    {
        const QByteArray b = TVQMSetup::Defaults().toByteArray();
        // Unlike the PWH and TRS tests, the VQM image is checked field by field. Any range not
        // listed here is covered by the zero-filled runs below.
        QCOMPARE(b.size(), 735);
        QCOMPARE(b.left(51), headerBytes(mtVQM) + '\0');
        QCOMPARE(b.mid(51, 11), QByteArray(11, '\0')); // header tail and the reserved word
        QCOMPARE(b.mid(62, 4), floatBytes(230.0f));
        QCOMPARE(byteAt(b, 74), quint8(255));
        QCOMPARE(byteAt(b, 82), quint8(255));
        QCOMPARE(b.mid(89, 4), floatBytes(10.0f));
        QCOMPARE(b.mid(97, 4), floatBytes(5.0f));
        QCOMPARE(wordAt(b, 101), quint16(2));
        QCOMPARE(wordAt(b, 103), quint16(0x4343));
        QCOMPARE(wordAt(b, 115), quint16(0x0043));
        QCOMPARE(wordAt(b, 123), quint16(12));
        QCOMPARE(wordAt(b, 125), quint16(0x0013));
        QCOMPARE(wordAt(b, 133), quint16(0x0043));
        QCOMPARE(wordAt(b, 243), quint16(0x0043));
        QCOMPARE(b.mid(245, 80), QByteArray(80, '\0')); // the other voltage-harmonic flags
        QCOMPARE(wordAt(b, 325), quint16(1));
        QCOMPARE(wordAt(b, 329), quint16(1));
        QCOMPARE(b.mid(331, 12), floatBytes(5000.0f) + floatBytes(5000.0f) + floatBytes(5000.0f));
        QCOMPARE(b.mid(343, 4), floatBytes(5.0f));
        QCOMPARE(wordAt(b, 351), quint16(0x001F));
        QCOMPARE(wordAt(b, 353), quint16(0xFFFF));
        QCOMPARE(byteAt(b, 357), quint8(1));
        QCOMPARE(byteAt(b, 358), quint8(0));
        QCOMPARE(wordAt(b, 469), quint16(0x0007));
        QCOMPARE(wordAt(b, 523), quint16(1));
        QCOMPARE(b.mid(531, 4), floatBytes(1.0f));
        QCOMPARE(wordAt(b, 535), quint16(3));
        QCOMPARE(b.mid(537, 48), QByteArray(48, '\0')); // phone 1 and node name
        QCOMPARE(byteAt(b, 585), quint8(1));
        QCOMPARE(byteAt(b, 586), quint8(2));
        QCOMPARE(wordAt(b, 587), quint16(30));
        QCOMPARE(wordAt(b, 589), quint16(1));
        QCOMPARE(b.mid(591, 108), QByteArray(108, '\0')); // targets, summary
        QCOMPARE(wordAt(b, 699), quint16(300));
        QCOMPARE(b.mid(701, 34), QByteArray(34, '\0')); // reserved, energy, checksum

        // Harmonic limits: voltage THD 8, order 1 100, then the order table; current
        // THD 8, DC 1, fundamental 100, then the voltage values of orders 2 to 25.
        const float voltage[26] = {8.0f, 100.0f, 2.0f, 5.0f, 1.0f, 6.0f, 0.5f, 5.0f, 0.5f, 1.5f, 0.5f, 3.5f, 0.5f,
                                   3.0f, 0.5f,   0.5f, 0.5f, 2.0f, 0.5f, 1.5f, 0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 1.5f};
        // The 26 voltage floats run from 139 to 242 and end where the word at 243 begins.
        for (int i = 0; i < 26; ++i)
            QCOMPARE(b.mid(139 + 4 * i, 4), floatBytes(voltage[i]));
        // The 27 current floats run from 361 to 468. Order n sits at 361 + 4 * (n + 1), so order 2
        // is at 373 and order 25 at 465.
        QCOMPARE(b.mid(361, 12), floatBytes(8.0f) + floatBytes(1.0f) + floatBytes(100.0f));
        for (int order = 2; order <= 25; ++order)
            QCOMPARE(b.mid(361 + 4 * (order + 1), 4), floatBytes(voltage[order]));
        // The table used for upgrades matches the defaults except at entry 1, the DC limit, which
        // is 0 there.
        for (int i = 0; i < 27; ++i)
            QCOMPARE(VqmCurrentHarmonicUpgrade[i], i == 1 ? 0.0f : VqmCurrentHarmonicDefaults[i]);
    }

    void flkDefaults()
    {
        // 41 header bytes plus 50 zeros make the 91 bytes of the FLK record.
        QCOMPARE(TFLKSetup::Defaults().toByteArray(), headerBytes(mtFLK) + QByteArray(50, '\0'));
    }

    void vqmCurrentHarmonicReset()
    {
        // Fields inside the block are given non-default values first, so the reset visibly changes
        // each of them. Reserved529 is set to show that the reset stops before offset 529.
        TVQMSetup r = twtest::sampleVqm();
        r.set<TVQMSetup::CurrentHarmonicPeriod>(5);
        r.set<TVQMSetup::CurrentHarmonicThreshold>(12.5f);
        r.set<TVQMSetup::Reserved529>(0x1234);
        const QByteArray before = r.toByteArray();
        r.resetCurrentHarmonics();
        const QByteArray after = r.toByteArray();
        // The reset writes 2 to the word at 359, loads the 27 default limits at 361..468, and
        // zeroes 469..528.
        QCOMPARE(wordAt(after, 359), quint16(2));
        for (int i = 0; i < 27; ++i)
            QCOMPARE(r.get<TVQMSetup::CurrentHarmonicLimits>(std::size_t(i)), VqmCurrentHarmonicDefaults[i]);
        QCOMPARE(after.mid(469, 54), QByteArray(54, '\0'));
        QCOMPARE(wordAt(after, 523), quint16(0));
        QCOMPARE(after.mid(525, 4), QByteArray(4, '\0'));
        // Nothing outside the block moves, the reserved word at 529 included.
        QCOMPARE(after.left(359), before.left(359));
        QCOMPARE(after.mid(529), before.mid(529));
    }

    void vqmChecksum()
    {
        TVQMSetup r;
        // The default-constructed record sums to the 28 start value, so every summed byte is zero.
        // Byte 400 set to 0xFF then counts as -1 under the signed rule.
        QCOMPARE(r.computeChecksum(), quint16(28));
        r.data()[400] = 0xFF; // counts as -1
        QCOMPARE(r.computeChecksum(), quint16(27));
        const quint16 sum = r.computeChecksum();
        r.set<TVQMSetup::EnergyEnable>(1);
        // EnergyEnable lies outside the summed range, so setting it leaves the sum alone.
        // EnergyPeriod lies inside it, and its value 4 adds 4.
        QCOMPARE(r.computeChecksum(), sum);
        r.set<TVQMSetup::EnergyPeriod>(4);
        QCOMPARE(r.computeChecksum(), quint16(sum + 4));
        r.stampChecksum();
        // stampChecksum writes the value that computeChecksum returns into the Checksum field.
        QCOMPARE(r.get<TVQMSetup::Checksum>(), quint16(sum + 4));
    }

    void vqmTransferUpgrade_data()
    {
        QTest::addColumn<int>("size");
        // The sizes straddle 361, 533, 619 and 735, the limits at which the transfer and editor
        // rules change.
        for (int size : {2, 3, 100, 361, 500, 532, 533, 600, 619, 700, 734, 735, 800})
            QTest::addRow("%d", size) << size;
    }
    void vqmTransferUpgrade()
    {
        QFETCH(int, size);
        const QByteArray data = twtest::patternBytes(size);
        TVQMSetup r;
        QVERIFY(TVQMSetup::FromTransferData(data, r));
        const QByteArray b = r.toByteArray();
        // From 735 bytes on, the first 735 are taken unchanged, checksum included, and any further
        // bytes are dropped.
        if (size >= 735) {
            QCOMPARE(b, data.left(735));
            return;
        }
        // The last two input bytes are always the checksum and go to 733..734. A 100-byte input
        // therefore fills offsets 0..97, and the rest stays zero.
        const int taken = size - 2;
        // Every byte outside the upgrade block and the checksum: the data, or 0.
        for (int i = 0; i < 733; ++i) {
            // Below 533 bytes, 359..530 is rewritten by the upgrade rather than copied, so those
            // bytes are checked separately below.
            if (size < 533 && i >= 359 && i < 531)
                continue;
            QCOMPARE(byteAt(b, i), i < taken ? byteAt(data, i) : quint8(0));
        }
        QCOMPARE(b.mid(733, 2), data.right(2));
        if (size < 533) {
            // The upgrade writes period 2 and the upgrade table, whose DC limit is 0. This differs
            // from resetCurrentHarmonics, which loads the default table.
            QCOMPARE(r.get<TVQMSetup::CurrentHarmonicPeriod>(), qint16(2));
            for (int i = 0; i < 27; ++i)
                QCOMPARE(r.get<TVQMSetup::CurrentHarmonicLimits>(std::size_t(i)), VqmCurrentHarmonicUpgrade[i]);
            QCOMPARE(b.mid(469, 62), QByteArray(62, '\0')); // flags, enable, threshold, 529
        }
    }

    void vqmTransferRefusesLessThanAChecksum()
    {
        TVQMSetup r = twtest::sampleVqm();
        const QByteArray before = r.toByteArray();
        // Fewer than two bytes cannot hold the checksum, so the call returns false and the sample
        // record is left exactly as it was.
        QVERIFY(!TVQMSetup::FromTransferData(QByteArray(), r));
        QVERIFY(!TVQMSetup::FromTransferData(QByteArray(1, 'x'), r));
        QCOMPARE(r.toByteArray(), before);
        QVERIFY(TVQMSetup::FromTransferData(bytesOf({0x34, 0x12}), r));
        // Two bytes are accepted as the checksum alone, stored little-endian: 34 12 reads as
        // 0x1234.
        QCOMPARE(r.get<TVQMSetup::Checksum>(), quint16(0x1234));
    }

    void vqmEditorUpgrade_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("reset");
        // Editor data carries no checksum. Below 533 bytes, at most 359 are kept and the
        // current-harmonic block is reset. 533..618 bytes keep 531, 619..734 keep 617, and 735 or
        // more keep 735. For example, 734 still keeps only 617.
        QTest::newRow("0") << 0 << 0 << true;
        QTest::newRow("100") << 100 << 100 << true;
        QTest::newRow("500") << 500 << 359 << true;
        QTest::newRow("532") << 532 << 359 << true;
        QTest::newRow("533") << 533 << 531 << false;
        QTest::newRow("618") << 618 << 531 << false;
        QTest::newRow("619") << 619 << 617 << false;
        QTest::newRow("700") << 700 << 617 << false;
        QTest::newRow("734") << 734 << 617 << false;
        QTest::newRow("735") << 735 << 735 << false;
        QTest::newRow("800") << 800 << 735 << false;
    }
    void vqmEditorUpgrade()
    {
        QFETCH(int, size);
        QFETCH(int, taken);
        QFETCH(bool, reset);
        const QByteArray data = twtest::patternBytes(size);
        const TVQMSetup r = TVQMSetup::FromEditorData(data);
        // The expected image is the kept prefix zero-padded to 735 bytes. For reset rows, the same
        // reset is applied to that image, so this test depends on resetCurrentHarmonics as tested
        // above.
        QByteArray expected = data.left(taken) + QByteArray(735 - taken, '\0');
        if (reset) {
            TVQMSetup block;
            block.assign(expected);
            block.resetCurrentHarmonics();
            expected = block.toByteArray();
            // After the editor reset the DC limit is 1.0 from the default table, where the
            // transfer upgrade leaves 0.
            QCOMPARE(r.get<TVQMSetup::CurrentHarmonicLimits>(1), 1.0f); // DC limit
            QCOMPARE(r.get<TVQMSetup::CurrentHarmonicEnable>(), quint16(0));
        }
        QCOMPARE(r.toByteArray(), expected);
    }

    void vqmRulesAgreeAtTheOlderSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("533") << 533;
        QTest::newRow("619") << 619;
    }
    void vqmRulesAgreeAtTheOlderSizes()
    {
        QFETCH(int, size);
        const QByteArray data = twtest::patternBytes(size);
        TVQMSetup transfer;
        QVERIFY(TVQMSetup::FromTransferData(data, transfer));
        TVQMSetup editor = TVQMSetup::FromEditorData(data);
        // At 533 and 619 bytes both rules keep the same prefix, 531 or 617 bytes. They differ only
        // in that transfer data puts its last two bytes into the checksum while editor data leaves
        // it 0, so the checksum is cleared before comparing.
        transfer.set<TVQMSetup::Checksum>(0);
        QCOMPARE(editor.toByteArray(), transfer.toByteArray());
    }

    void vqmNodeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("field");
        // The node name field is 16 bytes at 569. Shorter names are zero-padded, a 16-character
        // name fills it with no NUL, and longer names are cut to 16.
        QTest::newRow("five") << QStringLiteral("North") << QByteArray("North") + QByteArray(11, '\0');
        QTest::newRow("sixteen") << QStringLiteral("ABCDEFGHIJKLMNOP") << QByteArray("ABCDEFGHIJKLMNOP");
        QTest::newRow("longer") << QStringLiteral("ABCDEFGHIJKLMNOPQR") << QByteArray("ABCDEFGHIJKLMNOP");
        QTest::newRow("empty") << QString() << QByteArray(16, '\0');
    }
    void vqmNodeName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, field);
        TVQMSetup r = TVQMSetup::Defaults();
        // Byte 584 is the last byte of the name field. The 'Z' must be cleared by the padding, and
        // the 0x7E just past the field must survive.
        r.data()[569 + 15] = 'Z'; // whatever the record held there
        r.data()[585] = 0x7E;     // the next field
        r.setNodeName(name);
        const QByteArray b = r.toByteArray();
        QCOMPARE(b.mid(569, 16), field);
        QCOMPARE(byteAt(b, 585), quint8(0x7E));
        QCOMPARE(r.nodeName(), name.left(16));
    }

    void vqmWaveform_data()
    {
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("waveform");
        // For the RTU model, bit 14 alone selects start and bit 15 start/stop, so the extra bits
        // in 0x4100 and 0x0300 do not matter.
        QTest::newRow("rtu 8+14") << true << 0x4100 << int(vwStart);
        QTest::newRow("rtu 15") << true << 0x8000 << int(vwStartStop);
        QTest::newRow("rtu none") << true << 0x0300 << int(vwNone);
        // Other models need a pair of bits: 8 with 14 for start, or 9 with 15 for start/stop.
        // Either bit alone gives none. 0x4343 contains bits 8 and 14, so it reads as start.
        QTest::newRow("other 8+14") << false << 0x4100 << int(vwStart);
        QTest::newRow("other 9+15") << false << 0x8200 << int(vwStartStop);
        QTest::newRow("other 9 alone") << false << 0x0200 << int(vwNone);
        QTest::newRow("other 14 alone") << false << 0x4000 << int(vwNone);
        QTest::newRow("new record") << false << 0x4343 << int(vwStart);
    }
    void vqmWaveform()
    {
        QFETCH(bool, rtu);
        QFETCH(int, flags);
        QFETCH(int, waveform);
        TVQMSetup r;
        r.set<TVQMSetup::AnalyzerModel>(rtu ? TVQMSetup::RtuModel : 0);
        r.set<TVQMSetup::VoltageFlags>(quint16(flags));
        QCOMPARE(int(r.waveform()), waveform);
    }

    void vqmWaveformWrittenByModel_data()
    {
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<int>("waveform");
        QTest::addColumn<int>("flags");
        // The RTU model changes only bits 14 and 15 (bit 8 is its "Transients").
        QTest::newRow("rtu none") << true << int(vwNone) << 0x0303;
        QTest::newRow("rtu start") << true << int(vwStart) << 0x4303;
        QTest::newRow("rtu start/stop") << true << int(vwStartStop) << 0x8303;
        // Other models clear bits 8, 9, 14 and 15, then set the pair for the choice. Bits 0 and 1
        // of 0xC303 are kept, so start gives 0x0003 | 0x4100 = 0x4103.
        QTest::newRow("other none") << false << int(vwNone) << 0x0003;
        QTest::newRow("other start") << false << int(vwStart) << 0x4103;
        QTest::newRow("other start/stop") << false << int(vwStartStop) << 0x8203;
    }
    void vqmWaveformWrittenByModel()
    {
        QFETCH(bool, rtu);
        QFETCH(int, waveform);
        QFETCH(int, flags);
        TVQMSetup r;
        r.set<TVQMSetup::AnalyzerModel>(rtu ? TVQMSetup::RtuModel : 0);
        r.set<TVQMSetup::VoltageFlags>(0xC303); // both sample choices set before
        r.setWaveform(VqmWaveform(waveform));
        QCOMPARE(int(r.get<TVQMSetup::VoltageFlags>()), flags);
        QCOMPARE(int(r.waveform()), waveform);
    }

    void pwhNameTables()
    {
        for (const std::string_view name : PwhQuantityCodes)
            QVERIFY(!name.empty());
        for (const std::string_view name : PwhWattmeterMeasures)
            QVERIFY(!name.empty());
        // Only a few entries are pinned by index; the loops above only check that no name is
        // empty.
        QCOMPARE(PwhQuantityCodes[0], std::string_view("3ph. Voltage"));
        QCOMPARE(PwhQuantityCodes[90], std::string_view("Frequency"));
        QCOMPARE(PwhQuantityCodes[110], std::string_view("3ph. kVArh Period 4"));
        QCOMPARE(PwhWattmeterMeasures[0], std::string_view("None"));
        QCOMPARE(PwhWattmeterMeasures[54], std::string_view("Current Unbalance"));
    }

    void trsChecksumsCoverTheFirstOne()
    {
        TTRSSetup r = twtest::sampleTrs();
        // The editor origin stamps both words with the signed word rule over the first 342 and 382
        // bytes. The unit origin stamps them with the byte-only rule.
        r.stampChecksums(SetupOrigin::Editor);
        const QByteArray b = r.toByteArray();
        const auto *d = reinterpret_cast<const Byte *>(b.constData());
        // Both sums are recomputed from the final image. A stamped word that falls inside another
        // sum's range must therefore already hold its value when that sum is taken.
        QCOMPARE(r.get<TTRSSetup::Checksum1>(), quint16(RecordChecksum(d, 342)));
        QCOMPARE(r.get<TTRSSetup::Checksum2>(), quint16(RecordChecksum(d, 382)));
        r.stampChecksums(SetupOrigin::Unit);
        const QByteArray u = r.toByteArray();
        const auto *ud = reinterpret_cast<const Byte *>(u.constData());
        QCOMPARE(r.get<TTRSSetup::Checksum1>(), quint16(SetupChecksum(ud, 342)));
        QCOMPARE(r.get<TTRSSetup::Checksum2>(), quint16(SetupChecksum(ud, 382)));
        // A unit sum fits in one byte, which is why bytes 349 and 385 are expected to be zero.
        QCOMPARE(byteAt(u, 349), quint8(0));
        QCOMPARE(byteAt(u, 385), quint8(0));
        // The sample's reserved bytes (0xF0..) make the signed sum differ in its high byte.
        QVERIFY(wordAt(b, 384) != wordAt(u, 384));
    }
};

TW_TEST_MAIN(TestSetupRecords)
#include "tst_setuprecords.moc"
