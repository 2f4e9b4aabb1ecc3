/*
 * Tests how PWH, TRS, VQM and FLK setup records are packed into the fixed-size images of the link
 * and unpacked again. Each slot builds a sample or default record, packs it, checks bytes at fixed
 * offsets against values built with floatBytes and the twtest helpers, and usually unpacks the
 * image to compare records. The PWH record is split over a main image and an extra image: the main
 * image leaves the extra part and ModelFamily at zero, which withoutExtraPart reproduces for the
 * comparisons. quantityCodeByName ties the code tables to the quantity names so that tables and
 * names are checked against each other.
 */
#include "TestMain.h"

#include "SetupSamples.h"
#include "model/Utils.h"
#include "link/VeskSetup.h"

#include <QRegularExpression>

using namespace tw;
using twtest::byteAt;
using twtest::bytesOf;
using twtest::wordAt;

namespace {

// Builds the expected bytes of a float with the same PackedTraits<float>::store the record uses,
// so no byte order is assumed here.
QByteArray floatBytes(float v)
{
    // A zero-filled buffer of exactly 4 bytes, so store writes into memory the array owns.
    QByteArray out(4, '\0');
    PackedTraits<float>::store(reinterpret_cast<Byte *>(out.data()), v);
    return out;
}

// The record as the main image brings it back: the extra part and the family 0.
QByteArray withoutExtraPart(TPWHSetup r)
{
    // The cleared length is the difference of the two offsets, so VoltageRange must lie before
    // HarmRecorderChannels in the record. r is a copy, so the caller's record keeps its values.
    std::memset(r.data() + TPWHSetup::VoltageRange::offset, 0,
                TPWHSetup::HarmRecorderChannels::offset - TPWHSetup::VoltageRange::offset);
    // The unpacked record holds family 0, so the expected one must hold 0 too.
    r.set<TPWHSetup::ModelFamily>(0);
    return r.toByteArray();
}

// Drops only ' ', so "3ph.Voltage" and "3ph. Voltage" compare equal; tabs and other blanks are
// kept.
std::string blankless(std::string_view name)
{
    std::string out;
    for (char c : name)
        if (c != ' ')
            out += c;
    return out;
}

// Code (1-based position) of a quantity in PwhQuantityCodes, by name without blanks.
int quantityCodeByName(std::string_view name)
{
    // Linear search with the first match winning; position i gives code i + 1, and 0 means no name
    // matched, which callers check with code > 0.
    for (std::size_t i = 0; i < PwhQuantityCodes.size(); ++i)
        if (blankless(PwhQuantityCodes[i]) == blankless(name))
            return static_cast<int>(i + 1);
    return 0;
}

} // namespace

// Each slot builds its own records and images, so the slots share no state and can run in any
// order.
class TestVeskSetup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The receiving record starts from sample values, so equality after the main image shows that
    // the unpack overwrites the extra part and family with zeros rather than keeping them. The
    // extra image then restores all of it except ModelFamily.
    void pwhRoundTripThroughBothImages()
    {
        const TPWHSetup original = twtest::samplePwh();
        TPWHSetup packed = original;
        // PackPwhSetupImage takes the record by reference and can rewrite it (relativeAlarms shows
        // the type written back), hence the copy.
        const QByteArray main = PackPwhSetupImage(packed);
        const QByteArray extra = PackPwhExtraImage(packed);
        // Both images have fixed sizes whatever the record holds.
        QCOMPARE(main.size(), qsizetype(kSetupImageSize));
        QCOMPARE(extra.size(), qsizetype(kPwhExtraImageSize));
        QCOMPARE(packed.toByteArray(), original.toByteArray()); // nothing to correct in it

        TPWHSetup back = twtest::samplePwh(); // whatever it held before
        UnpackPwhSetupImage(back, main);
        QCOMPARE(back.toByteArray(), withoutExtraPart(original));
        UnpackPwhExtraImage(back, extra);
        TPWHSetup expected = original;
        expected.set<TPWHSetup::ModelFamily>(0); // set by the receiver from the unit
        QCOMPARE(back.toByteArray(), expected.toByteArray());
    }

    void pwhMainImageLayout()
    {
        TPWHSetup r = twtest::samplePwh();
        const QByteArray img = PackPwhSetupImage(r);
        // The expected values below follow twtest::samplePwh, so a change to the sample means
        // changing these offsets' expectations.
        QCOMPARE(wordAt(img, 0), quint16(0xBEEF));
        // Two packed floats fill bytes 2 to 9 back to back, with no padding between them.
        QCOMPARE(img.mid(2, 8), floatBytes(150.5f) + floatBytes(40.0f));
        QCOMPARE(byteAt(img, 10), quint8(1)); // printout before sampling
        QCOMPARE(byteAt(img, 11), quint8(6));
        QCOMPARE(wordAt(img, 12), quint16(1));
        QCOMPARE(wordAt(img, 14), quint16(3600));
        QCOMPARE(img.mid(16, 4), floatBytes(0.9f));
        QCOMPARE(byteAt(img, 20), quint8(3));
        QCOMPARE(byteAt(img, 21), quint8(1));
        QCOMPARE(wordAt(img, 22), quint16(250)); // 2500 ms in tens
        QCOMPARE(byteAt(img, 24), quint8(1));
        // A word at the odd offset 25, right after a byte, so the image is packed without
        // alignment.
        QCOMPARE(wordAt(img, 25), quint16(2));
        // Wattmeter row 0: absolute, "3ph. Voltage" (unit code 0).
        QCOMPARE(img.mid(27, 6), bytesOf({0, 0, 0xFF, 0, 0, 1}));
        // Row 1: relative on "L31 Voltage" (code 3, average 46), mode 1, OR 1, AND 2.
        QCOMPARE(img.mid(58, 31), bytesOf({0, 3, 46, 1, 1, 2}) + floatBytes(20.5f) + QByteArray(4, '\0') +
                                      bytesOf({1}) + QByteArray(16, '\0'));
        // The wattmeter rows are 31 bytes from offset 27, so 16 of them end here at 27 + 16 * 31 =
        // 523.
        QCOMPARE(img.mid(523, 3), bytesOf({0, 3, 1}));
        // Two 8-byte date and time pairs; each date is four bytes laid out as dates() traces, e.g.
        // {12, 0, 14, 3} is 14/3/2012.
        QCOMPARE(img.mid(526, 16), bytesOf({12, 0, 14, 3, 30, 8, 0, 0, 95, 0, 31, 12, 59, 23, 0, 0}));
        QCOMPARE(wordAt(img, 542), quint16(13));
        QCOMPARE(wordAt(img, 544), quint16(123)); // 1230 ms in tens
        QCOMPARE(wordAt(img, 546), quint16(45));
        QCOMPARE(img.mid(548, 4), QByteArray(4, '\0'));
        QCOMPARE(img.mid(552, 2), bytesOf({0, 5}));               // quantity codes 1 and 6
        QCOMPARE(img.mid(572, 4), QByteArray(4, '\xff'));         // empty slots
        QCOMPARE(img.mid(576, 4), bytesOf({0, 0, 0, 1}));
        QCOMPARE(wordAt(img, 580), quint16(300));
        QCOMPARE(img.mid(582, 3), bytesOf({0, 0, 104}));          // quantity 111 is unit code 104
        QCOMPARE(img.mid(620, 4), bytesOf({10, 25, 1, 5}));       // hour, minute, period, weekday
        QCOMPARE(byteAt(img, 640), quint8(1));
        QCOMPARE(wordAt(img, 641), quint16(150));
        QCOMPARE(wordAt(img, 643), quint16(77));
        // Harmonic row 0 on "None", row 2 on order 5 (measure 6), channel 2.
        QCOMPARE(img.mid(645, 2), bytesOf({0, 0xFF}));
        // Harmonic rows are 26 bytes from 645, so row 2 starts at 645 + 2 * 26 = 697.
        QCOMPARE(img.mid(697, 26), bytesOf({0, 5, 2, 0, 1, 2}) + floatBytes(-3.0f) + QByteArray(16, '\0'));
        // The 16 harmonic rows end at 645 + 16 * 26 = 1061.
        QCOMPARE(img.mid(1061, 5), bytesOf({1, 3, 0, 2, 3}));
        QCOMPARE(img.mid(1066, 16), bytesOf({94, 0, 1, 1, 0, 12, 0, 0, 0, 0, 29, 2, 15, 6, 0, 0}));
        QCOMPARE(wordAt(img, 1082), quint16(9));
        QCOMPARE(wordAt(img, 1084), quint16(2));
        QCOMPARE(wordAt(img, 1086), quint16(120));
        QCOMPARE(img.mid(1088, 28), QByteArray(28, '\0'));
        // The last four bytes, 1116 to 1119, close the 1120-byte image.
        QCOMPARE(img.mid(1116, 4), bytesOf({50, 2, 1, 0}));
    }

    // The year byte is two-digit with its boundary between 94 and 95: 95 gives 1995, 94 gives 2094
    // and 12 gives 2012. Four 0xFF bytes read as the unset date, 0xFFFF/255/255.
    void dates_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::newRow("2012") << bytesOf({12, 0, 14, 3}) << 2012 << 14 << 3;
        QTest::newRow("95") << bytesOf({95, 0, 1, 1}) << 1995 << 1 << 1;
        QTest::newRow("94") << bytesOf({94, 0, 1, 1}) << 2094 << 1 << 1;
        QTest::newRow("unset") << bytesOf({0xFF, 0xFF, 0xFF, 0xFF}) << 0xFFFF << 255 << 255;
    }
    void dates()
    {
        QFETCH(QByteArray, image);
        QFETCH(int, year);
        QFETCH(int, day);
        QFETCH(int, month);
        // UnpackSetupDateTime reads 8 bytes, a 4-byte date and then a 4-byte time, so a time is
        // appended to each date.
        const QByteArray withTime = image + bytesOf({7, 9, 0, 0});
        TSetupDate date;
        TSetupTime time;
        UnpackSetupDateTime(reinterpret_cast<const Byte *>(withTime.constData()), date, time);
        QCOMPARE(date, (TSetupDate{quint16(year), quint8(day), quint8(month)}));
        QCOMPARE(time, (TSetupTime{7, 9, 0, 0}));
        // Packing only the date must give back the 4 input bytes, unset date included.
        QByteArray out(4, '\0');
        PackSetupDate(date, reinterpret_cast<Byte *>(out.data()));
        QCOMPARE(out, image);
        QCOMPARE(int(date.year), year); // the record keeps its calendar year
    }

    // A date whose day is 255 has no limit, and the rest of it is not kept.
    void unsetDateGoesOutAsFourFF()
    {
        TPWHSetup r = TPWHSetup::Defaults();
        r.set<TPWHSetup::WattStartDate>({2012, 255, 3}); // day 255: no limit, rest unused
        // Packing also rewrites the record's own date as unset, as the check on r below shows.
        const QByteArray img = PackPwhSetupImage(r);
        QCOMPARE(img.mid(526, 4), QByteArray(4, '\xff'));
        // The second date of the 526 block is expected as four 0xFF bytes too.
        QCOMPARE(img.mid(534, 4), QByteArray(4, '\xff'));
        QCOMPARE(r.get<TPWHSetup::WattStartDate>(), (TSetupDate{0xFFFF, 255, 255}));
        TPWHSetup back;
        UnpackPwhSetupImage(back, img);
        QCOMPARE(back.get<TPWHSetup::WattStartDate>(), (TSetupDate{0xFFFF, 255, 255}));
        QCOMPARE(back.get<TPWHSetup::HarmStopDate>(), (TSetupDate{0xFFFF, 255, 255}));
    }

    // 1234 ms goes out as 123 tens; the division truncates, so 1234 comes back as 1230. Both
    // fields share this encoding although one is qint16 and the other quint32.
    void tensOfMilliseconds()
    {
        TPWHSetup r;
        r.set<TPWHSetup::PreTrigger>(1234);
        r.set<TPWHSetup::WattAlarmInsensitiveness>(1234);
        const QByteArray img = PackPwhSetupImage(r);
        QCOMPARE(wordAt(img, 544), quint16(123));
        QCOMPARE(wordAt(img, 22), quint16(123));
        TPWHSetup back;
        UnpackPwhSetupImage(back, img);
        QCOMPARE(back.get<TPWHSetup::PreTrigger>(), qint16(1230));
        QCOMPARE(back.get<TPWHSetup::WattAlarmInsensitiveness>(), quint32(1230));
    }

    // Each row gives the measure and type set on row 5, the quantity and average codes expected at
    // bytes 1 and 2, and the type expected at byte 14.
    void relativeAlarms_data()
    {
        QTest::addColumn<int>("measure");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("codes"); // quantity code, average code
        QTest::addColumn<int>("sentType");
        // PwhAlarmIndex turns a sent code into the measure index, so the measures are chosen by
        // their codes.
        const int activeL3 = PwhAlarmIndex(14);
        const int frequency = PwhAlarmIndex(27);
        // A relative alarm keeps type 1 only when its quantity has an average pair. Otherwise it
        // goes out as type 0 with the average byte at 0xFF, as do "None" and an index beyond the
        // table.
        QTest::newRow("relative with pair") << activeL3 << 1 << bytesOf({14, 72}) << 1;
        QTest::newRow("absolute with pair") << activeL3 << 0 << bytesOf({14, 0xFF}) << 0;
        QTest::newRow("relative without pair") << frequency << 1 << bytesOf({27, 0xFF}) << 0;
        QTest::newRow("relative on an average") << 8 << 1 << bytesOf({37, 0xFF}) << 0;
        QTest::newRow("relative on none") << 0 << 1 << bytesOf({0xFF, 0xFF}) << 0;
        QTest::newRow("relative out of list") << 200 << 1 << bytesOf({0xFF, 0xFF}) << 0;
    }
    void relativeAlarms()
    {
        QFETCH(int, measure);
        QFETCH(int, type);
        QFETCH(QByteArray, codes);
        QFETCH(int, sentType);
        TPWHSetup r;
        TPWHAlarmRow other;
        other.measure = static_cast<quint16>(PwhAlarmIndex(0)); // "3ph. Voltage", relative, has a pair
        other.typeOrChannel = ptRelative;
        r.set<TPWHSetup::WattAlarms>(0, other);
        TPWHAlarmRow row;
        row.measure = static_cast<quint16>(measure);
        row.typeOrChannel = static_cast<quint16>(type);
        r.set<TPWHSetup::WattAlarms>(5, row);
        const QByteArray img = PackPwhSetupImage(r);
        // Row 5 of the 31-byte wattmeter rows; inside a row, byte 1 is the quantity code, byte 2
        // the average code and byte 14 the type.
        const int at = 27 + 31 * 5;
        QCOMPARE(img.mid(at + 1, 2), codes);
        QCOMPARE(int(byteAt(img, at + 14)), sentType);
        QCOMPARE(int(r.get<TPWHSetup::WattAlarms>(5).typeOrChannel), sentType); // the record follows
        QCOMPARE(r.get<TPWHSetup::WattAlarms>(0), other);                       // each row on its own
        // Row 0 keeps its own pair: code 0 with average 37, the same code measure 8 is sent with
        // in the "relative on an average" row.
        QCOMPARE(img.mid(27 + 1, 2), bytesOf({0, 37}));
    }

    // PwhAlarmCode maps a measure index to its code, with 0 and anything past 54 giving 0xFF.
    // PwhQuantityCode takes a 1-based index from 1 to 111. Each Index function returns 0 for 0xFF
    // or for a code it cannot map.
    void codeTablesAtTheirEdges()
    {
        QCOMPARE(PwhAlarmCode(0), quint8(0xFF));
        QCOMPARE(PwhAlarmCode(54), quint8(110));
        QCOMPARE(PwhAlarmCode(55), quint8(0xFF));
        QCOMPARE(PwhAlarmCode(0xFFFF), quint8(0xFF));
        QCOMPARE(PwhAlarmIndex(0xFF), quint16(0));
        QCOMPARE(PwhAlarmIndex(0), quint16(1));
        QCOMPARE(PwhAlarmIndex(23), quint16(0)); // "3ph. Apparent Power" is no wattmeter measure
        QCOMPARE(PwhQuantityCode(0), quint8(0xFF));
        QCOMPARE(PwhQuantityCode(1), quint8(0));
        QCOMPARE(PwhQuantityCode(111), quint8(104));
        QCOMPARE(PwhQuantityCode(112), quint8(0xFF));
        QCOMPARE(PwhQuantityIndex(0xFF), quint16(0));
        QCOMPARE(PwhQuantityIndex(111), quint16(0)); // the table's own entry 0
        QCOMPARE(PwhQuantityIndex(27), quint16(91)); // "Frequency"
        QCOMPARE(PwhQuantityIndex(104), quint16(111));
        // PwhAverageCode returns an optional: empty when the code has no average, e.g. 27, and 88
        // for 26.
        QVERIFY(!PwhAverageCode(27));
        QCOMPARE(PwhAverageCode(26).value_or(0), quint8(88));

        // Empty slots go out as 0xFF and come back empty; unknown codes come back empty.
        TPWHSetup r;
        // Quantity index 91 goes out as code 27, and the unset slots go out as 0xFF.
        r.set<TPWHSetup::RecorderQuantities>(0, 91);
        QByteArray img = PackPwhSetupImage(r);
        QCOMPARE(img.mid(552, 3), bytesOf({27, 0xFF, 0xFF}));
        // Code 200 is in no table, so this slot must read back as 0.
        img[553] = static_cast<char>(200);
        TPWHSetup back;
        UnpackPwhSetupImage(back, img);
        QCOMPARE(back.get<TPWHSetup::RecorderQuantities>(0), quint16(91));
        QCOMPARE(back.get<TPWHSetup::RecorderQuantities>(1), quint16(0));
        QCOMPARE(back.get<TPWHSetup::RecorderQuantities>(2), quint16(0));
    }

    void codeTablesAgreeWithTheNames()
    {
        // Each table is complete (a short initializer list would leave zeros).
        QCOMPARE(std::count(PwhQuantityCodeTable.begin(), PwhQuantityCodeTable.end(), 0), 1);
        // Entry 0 is not the code of index 0, since PwhQuantityCode(0) gives 0xFF. Its 111 is why
        // PwhQuantityIndex(111) finds index 0.
        QCOMPARE(PwhQuantityCodeTable[0], quint8(111));
        QCOMPARE(PwhQuantityCodeTable[111], quint8(104));
        // A wattmeter measure is sent with the code of the quantity of the same name.
        for (std::size_t i = 1; i < PwhWattmeterMeasures.size(); ++i) {
            // Index 0 has no code, so the loop starts at 1.
            const int code = quantityCodeByName(PwhWattmeterMeasures[i]);
            QVERIFY2(code > 0, PwhWattmeterMeasures[i].data());
            QCOMPARE(PwhAlarmCode(quint16(i)), PwhQuantityCode(quint16(code)));
            // The code must also map back to the same measure index.
            QCOMPARE(PwhAlarmIndex(PwhAlarmCode(quint16(i))), quint16(i));
        }
        // Each average pair is a quantity and the quantity of the same name with " Avg.".
        for (const PwhAverageCodePair &pair : PwhAverageCodePairs) {
            // PwhQuantityIndex is 1-based, so subtracting 1 gives the position in
            // PwhQuantityCodes, as in quantityCodeByName.
            const std::string_view name = PwhQuantityCodes[PwhQuantityIndex(pair.code) - 1];
            const std::string_view average = PwhQuantityCodes[PwhQuantityIndex(pair.average) - 1];
            QCOMPARE(std::string(average), std::string(name) + " Avg.");
        }
    }

    void harmonicRows()
    {
        TPWHSetup r;
        TPWHAlarmRow order5;
        // Measure 6 is order 5 and goes out as byte 5, one less, while "None" (measure 0) goes out
        // as 0xFF.
        order5.measure = 6; // order n is n + 1
        order5.mode = 1;
        order5.typeOrChannel = 6;
        order5.threshold = 4.5f;
        order5.outputOr = 1;
        order5.outputAnd = 2;
        r.set<TPWHSetup::HarmAlarms>(15, order5);
        const QByteArray img = PackPwhSetupImage(r);
        // Row 15 sits at 645 + 26 * 15; the check covers the six leading bytes and the threshold
        // float.
        QCOMPARE(img.mid(645 + 26 * 15, 10), bytesOf({0, 5, 6, 1, 1, 2}) + floatBytes(4.5f));
        QCOMPARE(img.mid(645 + 1, 1), bytesOf({0xFF})); // "None" is sent as -1
        TPWHSetup back;
        UnpackPwhSetupImage(back, img);
        // The whole row survives the round trip, mode and outputs included.
        QCOMPARE(back.get<TPWHSetup::HarmAlarms>(15), order5);
        QCOMPARE(back.get<TPWHSetup::HarmAlarms>(0).measure, quint16(0));
    }

    void extraImage()
    {
        const TPWHSetup r = twtest::samplePwh();
        const QByteArray img = PackPwhExtraImage(r);
        // Word 0 is the image version, 3 for the current image; the v2 case below changes only
        // this word.
        QCOMPARE(wordAt(img, 0), quint16(3));
        QCOMPARE(wordAt(img, 2), quint16(1));
        QCOMPARE(wordAt(img, 4), quint16(3));
        QCOMPARE(wordAt(img, 6), quint16(2));
        QCOMPARE(img.mid(8, 8), floatBytes(1000.0f) + floatBytes(500.0f));
        QCOMPARE(wordAt(img, 16), quint16(100));
        QCOMPARE(wordAt(img, 18), quint16(3));
        QCOMPARE(img.mid(20, 30), QByteArray(30, '\0'));
        QCOMPARE(img.mid(50, 12), bytesOf({1, 0, 14, 0, 5, 0, 1, 0, 2, 0, 1, 0}));
        QCOMPARE(img.mid(62, 4), floatBytes(2.5f));
        // Bytes 66 to 100 are zero, so the extra image is 101 bytes and byte 100, checked below,
        // is its last.
        QCOMPARE(img.mid(66), QByteArray(35, '\0'));

        // A version 2 image fills the fields up to pulse counting only.
        QByteArray v2 = img;
        // Only the version word changes, so any difference in the record comes from how a version
        // 2 image is read.
        v2[0] = 2;
        TPWHSetup fromV2 = TPWHSetup::Defaults();
        UnpackPwhExtraImage(fromV2, v2);
        QCOMPARE(fromV2.get<TPWHSetup::PulsesPerKVArh>(), 500.0f);
        QCOMPARE(fromV2.get<TPWHSetup::PulseCounting>(), quint16(3));
        QCOMPARE(fromV2.get<TPWHSetup::AlarmCombination>(), quint16(0));
        // Fields after pulse counting are not taken from a version 2 image, so AuxRatio keeps the
        // default.
        QCOMPARE(fromV2.get<TPWHSetup::AuxRatio>(), 1.0f); // left as it was

        // A short image reads as zeros beyond its end.
        TPWHSetup fromShort = twtest::samplePwh();
        // Only 10 bytes: VoltageRange (word 2) is read, but fields reaching past byte 9 read as
        // zero, including PulsesPerKWh, which starts at byte 8.
        UnpackPwhExtraImage(fromShort, img.left(10));
        QCOMPARE(fromShort.get<TPWHSetup::VoltageRange>(), quint16(1));
        QCOMPARE(fromShort.get<TPWHSetup::PulsesPerKWh>(), 0.0f);
        QCOMPARE(fromShort.get<TPWHSetup::AuxRatio>(), 0.0f);
    }

    void pwhUnpackAlwaysGivesAPwhRecord_data()
    {
        QTest::addColumn<QByteArray>("image");
        // Images of the exact size, longer, shorter and empty.
        QTest::newRow("pattern") << twtest::patternBytes(1120);
        QTest::newRow("longer") << twtest::patternBytes(3000);
        QTest::newRow("short") << twtest::patternBytes(10);
        QTest::newRow("empty") << QByteArray();
    }
    void pwhUnpackAlwaysGivesAPwhRecord()
    {
        QFETCH(QByteArray, image);
        // Starts from sample values so that the clearing of the extra part and family is visible.
        TPWHSetup r = twtest::samplePwh();
        UnpackPwhSetupImage(r, image);
        // The unpack always writes the PWH header, even when the image is empty.
        QVERIFY(HasSetupHeader(r.data(), TPWHSetup::Size, mtPWH));
        QCOMPARE(r.get<TPWHSetup::ModelFamily>(), quint8(0));
        QCOMPARE(r.get<TPWHSetup::VoltageRange>(), quint16(0));
        QCOMPARE(r.get<TPWHSetup::AuxRatio>(), 0.0f);
    }

    void pwhImageWithoutItsLastByte()
    {
        // An answer whose maximum counts the code byte carries 1119 image bytes; the
        // last image byte is always zero, so the record is the same.
        TPWHSetup r = twtest::samplePwh();
        const QByteArray img = PackPwhSetupImage(r);
        // This zero last byte is why a cut image can give the same record.
        QCOMPARE(byteAt(img, 1119), quint8(0));
        TPWHSetup full, cut;
        UnpackPwhSetupImage(full, img);
        UnpackPwhSetupImage(cut, img.left(1119));
        QCOMPARE(cut.toByteArray(), full.toByteArray());
        const QByteArray extra = PackPwhExtraImage(r);
        // The extra image ends in a zero byte as well, at index 100.
        QCOMPARE(byteAt(extra, 100), quint8(0));
    }

    void recordImagesOfTheOtherTypes()
    {
        const TTRSSetup trs = twtest::sampleTrs();
        const QByteArray t = PackTrsSetupImage(trs);
        QCOMPARE(t.size(), qsizetype(kSetupImageSize));
        // The TRS record is 386 bytes; the image rewrites its year words at 326 and 334 and pads
        // it with zeros to 1120 bytes.
        QCOMPARE(wordAt(t, 326), quint16(94)); // two-digit years in the image
        QCOMPARE(wordAt(t, 334), quint16(95));
        // Apart from the year words, the record is copied byte for byte.
        QCOMPARE(t.left(326), trs.toByteArray().left(326));
        QCOMPARE(t.mid(336, 50), trs.toByteArray().mid(336));
        QCOMPARE(t.mid(386), QByteArray(1120 - 386, '\0'));
        TTRSSetup trsBack;
        UnpackTrsSetupImage(trsBack, t);
        QCOMPARE(trsBack.toByteArray(), trs.toByteArray());

        const TVQMSetup vqm = twtest::sampleVqm();
        const QByteArray v = PackVqmSetupImage(vqm);
        QCOMPARE(v.size(), qsizetype(kSetupImageSize));
        QCOMPARE(wordAt(v, 72), quint16(30));
        QCOMPARE(wordAt(v, 80), quint16(99));
        // The VQM record fills the image up to byte 734; the rest is zero.
        QCOMPARE(v.mid(735), QByteArray(1120 - 735, '\0'));
        TVQMSetup vqmBack;
        QVERIFY(UnpackVqmSetupImage(vqmBack, v, false));
        QCOMPARE(vqmBack.toByteArray(), vqm.toByteArray());

        const TFLKSetup flk = twtest::sampleFlk();
        const QByteArray f = PackFlkSetupImage(flk);
        // The FLK image is its 91-byte record followed by zeros.
        QCOMPARE(f, flk.toByteArray() + QByteArray(1120 - 91, '\0'));
        TFLKSetup flkBack;
        UnpackFlkSetupImage(flkBack, f);
        QCOMPARE(flkBack.toByteArray(), flk.toByteArray());
    }

    void olderVqmImages()
    {
        TVQMSetup current = TVQMSetup::Defaults();
        current.set<TVQMSetup::CurrentHarmonicLimits>(1, 3.0f);
        current.set<TVQMSetup::CurrentHarmonicEnable>(1);
        const QByteArray image = PackVqmSetupImage(current);

        // 600 bytes: current harmonics of its own; its last two bytes are its checksum.
        QByteArray of600 = image.left(598) + bytesOf({0x11, 0x22});
        TVQMSetup r600;
        QVERIFY(UnpackVqmSetupImage(r600, of600, false));
        QCOMPARE(r600.get<TVQMSetup::CurrentHarmonicLimits>(1), 3.0f);
        QCOMPARE(r600.get<TVQMSetup::CurrentHarmonicEnable>(), quint16(1));
        QCOMPARE(r600.get<TVQMSetup::Checksum>(), quint16(0x2211));

        // 500 bytes: the upgrade block replaces what lay at 359..530.
        QByteArray of500 = image.left(498) + bytesOf({0x33, 0x44});
        TVQMSetup r500;
        QVERIFY(UnpackVqmSetupImage(r500, of500, false));
        QCOMPARE(r500.get<TVQMSetup::CurrentHarmonicLimits>(1), 0.0f);
        QCOMPARE(r500.get<TVQMSetup::CurrentHarmonicEnable>(), quint16(0));
        QCOMPARE(r500.get<TVQMSetup::Checksum>(), quint16(0x4433));
        // Fields the short image does not cover keep their defaults, e.g. NominalVoltage 230.
        QCOMPARE(r500.get<TVQMSetup::NominalVoltage>(), 230.0f);
    }

    void vqmImageTooShortIsRefused()
    {
        TVQMSetup r = twtest::sampleVqm();
        const QByteArray before = r.toByteArray();
        // An empty image and a one-byte image are both refused, leaving the record byte for byte
        // as before and reporting the same error text.
        for (const QByteArray &image : {QByteArray(), QByteArray(1, '\x05')}) {
            QString error;
            QVERIFY(!UnpackVqmSetupImage(r, image, true, &error));
            QCOMPARE(error, QStringLiteral("Invalid Setup type."));
            QCOMPARE(r.toByteArray(), before);
        }
    }

    void rtuUnitMarksTheVqmModel()
    {
        TVQMSetup plain = TVQMSetup::Defaults();
        const QByteArray image = PackVqmSetupImage(plain);
        TVQMSetup r;
        // With the third argument true, the unpack marks the model as RtuModel, for full-size and
        // 500-byte images alike. With false the model reads 0.
        QVERIFY(UnpackVqmSetupImage(r, image, true));
        QCOMPARE(r.get<TVQMSetup::AnalyzerModel>(), TVQMSetup::RtuModel);
        QVERIFY(UnpackVqmSetupImage(r, image.left(500), true)); // older images too
        QCOMPARE(r.get<TVQMSetup::AnalyzerModel>(), TVQMSetup::RtuModel);
        QVERIFY(UnpackVqmSetupImage(r, image, false));
        QCOMPARE(r.get<TVQMSetup::AnalyzerModel>(), quint8(0));
    }

    void imagesByModuleType()
    {
        // PackSetupImage and UnpackSetupImage dispatch on the record's module type, and
        // SetupRecordModuleType reports the type back.
        for (int type : {int(mtPWH), int(mtTRS), int(mtVQM), int(mtFLK)}) {
            SetupRecord r;
            QVERIFY(MakeDefaultSetupRecord(type, r));
            const QByteArray image = PackSetupImage(r);
            QCOMPARE(image.size(), qsizetype(kSetupImageSize));
            SetupRecord back;
            QVERIFY(UnpackSetupImage(type, image, false, back));
            QCOMPARE(SetupRecordModuleType(back), type);
        }
        SetupRecord r;
        QString error;
        // An unknown type, 9, is refused with the same error text as a bad VQM image.
        QVERIFY(!UnpackSetupImage(9, QByteArray(10, 'x'), false, r, &error));
        QCOMPARE(error, QStringLiteral("Invalid Setup type."));
    }
};

TW_TEST_MAIN(TestVeskSetup)
#include "tst_vesksetup.moc"
