/*
 * Converts each module type's setup record to and from a byte image of fixed size, and checks
 * whether an answer's length can hold such an image. For PWH, packed layout types give every field
 * its offset, and the pack and unpack functions move fields between record and image: words are
 * narrowed to bytes, times are scaled by ten, measure indices are mapped through the code tables,
 * and years are turned to two digits and back. TRS, VQM and FLK records are copied whole and
 * padded with zeros to the image size. Unpacking the PWH main image clears the record first, while
 * the extra image only overwrites fields, so the main image goes first.
 */
#include "link/VeskSetup.h"

#include "model/Utils.h"
#include "platform/StringTable.h"
#include "setups/StringIds.h"

#include <algorithm>

namespace tw {
namespace {

// ---- Image layouts -----------------------------------------------------------------

// A wattmeter alarm row of the main image, 31 bytes.
struct ImageWattRow {
    using Zero0 = BytesAt<0, 1>;
    using Code = FieldAt<quint8, 1>;
    using AverageCode = FieldAt<quint8, 2>;
    using Mode = FieldAt<quint8, 3>;
    using OutputOr = FieldAt<quint8, 4>;
    using OutputAnd = FieldAt<quint8, 5>;
    using Threshold = FieldAt<float, 6>;
    using Zero10 = BytesAt<10, 4>;
    using Type = FieldAt<quint8, 14>;
    using Zero15 = BytesAt<15, 16>;
    // The fields and padding up to Type fill offsets 0 to 14, and the 16 zero bytes from offset 15
    // bring the row to 31 bytes.
    static constexpr std::size_t PackedSize = 31;

    // These are the decoded fields. The padding ranges have no member, so load drops them and
    // store writes them as zeros.
    quint8 code = 0;
    quint8 averageCode = 0;
    quint8 mode = 0;
    quint8 outputOr = 0;
    quint8 outputAnd = 0;
    float threshold = 0;
    quint8 type = 0;

    // Reads offsets 1 to 14 of p in member order, so p must have at least that many bytes behind
    // it.
    static ImageWattRow load(const Byte *p)
    {
        return {LoadField<Code>(p),     LoadField<AverageCode>(p), LoadField<Mode>(p), LoadField<OutputOr>(p),
                LoadField<OutputAnd>(p), LoadField<Threshold>(p),  LoadField<Type>(p)};
    }
    void store(Byte *p) const
    {
        // Zeroing the whole row first is what fills byte 0 and the two padding runs. Without it,
        // stale bytes of the destination would stay in the image.
        std::fill(p, p + PackedSize, Byte(0));
        StoreField<Code>(p, code);
        StoreField<AverageCode>(p, averageCode);
        StoreField<Mode>(p, mode);
        StoreField<OutputOr>(p, outputOr);
        StoreField<OutputAnd>(p, outputAnd);
        StoreField<Threshold>(p, threshold);
        StoreField<Type>(p, type);
    }
};
// Holds the field list to PackedSize at compile time, so a moved offset or a resized field fails
// the build instead of shifting the image.
static_assert(IsContiguousLayout<ImageWattRow::Zero0, ImageWattRow::Code, ImageWattRow::AverageCode,
                                 ImageWattRow::Mode, ImageWattRow::OutputOr, ImageWattRow::OutputAnd,
                                 ImageWattRow::Threshold, ImageWattRow::Zero10, ImageWattRow::Type,
                                 ImageWattRow::Zero15>(ImageWattRow::PackedSize));

// A harmonic alarm row of the main image, 26 bytes.
struct ImageHarmRow {
    using Zero0 = BytesAt<0, 1>;
    using Quantity = FieldAt<quint8, 1>; // the record's quantity - 1
    using Channel = FieldAt<quint8, 2>;
    using Mode = FieldAt<quint8, 3>;
    using OutputOr = FieldAt<quint8, 4>;
    using OutputAnd = FieldAt<quint8, 5>;
    using Threshold = FieldAt<float, 6>;
    using Zero10 = BytesAt<10, 16>;
    // The fields end at offset 10, and the remaining 16 bytes are zero.
    static constexpr std::size_t PackedSize = 26;

    quint8 quantity = 0;
    quint8 channel = 0;
    quint8 mode = 0;
    quint8 outputOr = 0;
    quint8 outputAnd = 0;
    float threshold = 0;

    static ImageHarmRow load(const Byte *p)
    {
        return {LoadField<Quantity>(p), LoadField<Channel>(p),   LoadField<Mode>(p),
                LoadField<OutputOr>(p), LoadField<OutputAnd>(p), LoadField<Threshold>(p)};
    }
    void store(Byte *p) const
    {
        // As in the wattmeter row, the fill writes byte 0 and the 16 trailing bytes as zeros
        // before the fields go in.
        std::fill(p, p + PackedSize, Byte(0));
        StoreField<Quantity>(p, quantity);
        StoreField<Channel>(p, channel);
        StoreField<Mode>(p, mode);
        StoreField<OutputOr>(p, outputOr);
        StoreField<OutputAnd>(p, outputAnd);
        StoreField<Threshold>(p, threshold);
    }
};
static_assert(IsContiguousLayout<ImageHarmRow::Zero0, ImageHarmRow::Quantity, ImageHarmRow::Channel,
                                 ImageHarmRow::Mode, ImageHarmRow::OutputOr, ImageHarmRow::OutputAnd,
                                 ImageHarmRow::Threshold, ImageHarmRow::Zero10>(ImageHarmRow::PackedSize));

// An energy interval of the main image: the low bytes of the record's start hour,
// start minute, period and day of week (the last two swapped against the record).
struct ImageEnergyInterval {
    using StartHour = FieldAt<quint8, 0>;
    using StartMinute = FieldAt<quint8, 1>;
    using Period = FieldAt<quint8, 2>;
    using DayOfWeek = FieldAt<quint8, 3>;
    static constexpr std::size_t PackedSize = 4;

    quint8 startHour = 0;
    quint8 startMinute = 0;
    quint8 period = 0;
    quint8 dayOfWeek = 0;

    static ImageEnergyInterval load(const Byte *p)
    {
        return {LoadField<StartHour>(p), LoadField<StartMinute>(p), LoadField<Period>(p), LoadField<DayOfWeek>(p)};
    }
    // There is no fill here because the four fields cover all four bytes.
    void store(Byte *p) const
    {
        StoreField<StartHour>(p, startHour);
        StoreField<StartMinute>(p, startMinute);
        StoreField<Period>(p, period);
        StoreField<DayOfWeek>(p, dayOfWeek);
    }
};
static_assert(IsContiguousLayout<ImageEnergyInterval::StartHour, ImageEnergyInterval::StartMinute,
                                 ImageEnergyInterval::Period, ImageEnergyInterval::DayOfWeek>(
    ImageEnergyInterval::PackedSize));

// This is the main PWH image as offsets. Each array takes its count times the element's
// PackedSize: 16 wattmeter rows of 31 bytes from 27 end at 523, 10 intervals of 4 bytes from 600
// end at 640, and 16 harmonic rows of 26 bytes from 645 end at 1061. Each of these ends is where
// the next field starts.
class PwhMainImage : public PackedRecord<kSetupImageSize> {
public:
    using LeadingWord = FieldAt<quint16, 0>;
    using PtRatio = FieldAt<float, 2>;
    using CtRatio = FieldAt<float, 6>;
    using Printout = FieldAt<quint8, 10>;
    using SamplingSync = FieldAt<quint8, 11>;
    using WiringMode = FieldAt<quint16, 12>;
    using AverageTime = FieldAt<quint16, 14>;
    using DemandedPowerFactor = FieldAt<float, 16>;
    using EventsSync = FieldAt<quint8, 20>;
    using ResetPeaks = FieldAt<quint8, 21>;
    using WattInsensitiveness = FieldAt<quint16, 22>; // tens of milliseconds
    using WattAlarmEnabled = FieldAt<quint8, 24>;
    using WattPrintOnAlarm = FieldAt<quint16, 25>;
    using WattAlarms = ArrayAt<ImageWattRow, 27, 16>;
    using Zero523 = BytesAt<523, 1>;
    using WattRecorderEnable = FieldAt<quint8, 524>;
    using WattRecorderMode = FieldAt<quint8, 525>;
    using WattStart = BytesAt<526, 8>; // date, then time
    using WattStop = BytesAt<534, 8>;
    using WattRecorderRate = FieldAt<quint16, 542>;
    using PreTrigger = FieldAt<quint16, 544>; // tens of milliseconds
    using MinWorkingTime = FieldAt<quint16, 546>;
    using Zero548 = BytesAt<548, 4>;
    using RecorderQuantities = ArrayAt<quint8, 552, 24>;
    using Zero576 = BytesAt<576, 3>;
    using TimedPrintEnabled = FieldAt<quint8, 579>;
    using PrintInterval = FieldAt<quint16, 580>;
    using Zero582 = BytesAt<582, 2>;
    using PrintQuantities = ArrayAt<quint8, 584, 16>;
    using EnergyIntervals = ArrayAt<ImageEnergyInterval, 600, 10>;
    using HarmVoltageMode = FieldAt<quint8, 640>;
    using HarmWindow = FieldAt<quint16, 641>;
    using HarmInsensitiveness = FieldAt<quint16, 643>;
    using HarmAlarms = ArrayAt<ImageHarmRow, 645, 16>;
    using HarmAlarmEnabled = FieldAt<quint8, 1061>;
    using HarmPrintOnAlarm = FieldAt<quint8, 1062>;
    using Zero1063 = BytesAt<1063, 1>;
    using HarmRecorderEnable = FieldAt<quint8, 1064>;
    using HarmRecorderMode = FieldAt<quint8, 1065>;
    using HarmStart = BytesAt<1066, 8>;
    using HarmStop = BytesAt<1074, 8>;
    using HarmRecorderRate = FieldAt<quint16, 1082>;
    using HarmRecorderChannels = FieldAt<quint16, 1084>;
    using HarmMinWorkingTime = FieldAt<quint16, 1086>;
    using Zero1088 = BytesAt<1088, 28>;
    using MaxHarmonicOrder = FieldAt<quint8, 1116>;
    using HarmOrders = FieldAt<quint8, 1117>;
    using HarmWaveform = FieldAt<quint8, 1118>;
    using Zero1119 = BytesAt<1119, 1>;
};
// Ties the field list, padding included, to kSetupImageSize, so a change to either side stops the
// build.
static_assert(IsContiguousLayout<
              PwhMainImage::LeadingWord, PwhMainImage::PtRatio, PwhMainImage::CtRatio, PwhMainImage::Printout,
              PwhMainImage::SamplingSync, PwhMainImage::WiringMode, PwhMainImage::AverageTime,
              PwhMainImage::DemandedPowerFactor, PwhMainImage::EventsSync, PwhMainImage::ResetPeaks,
              PwhMainImage::WattInsensitiveness, PwhMainImage::WattAlarmEnabled, PwhMainImage::WattPrintOnAlarm,
              PwhMainImage::WattAlarms, PwhMainImage::Zero523, PwhMainImage::WattRecorderEnable,
              PwhMainImage::WattRecorderMode, PwhMainImage::WattStart, PwhMainImage::WattStop,
              PwhMainImage::WattRecorderRate, PwhMainImage::PreTrigger, PwhMainImage::MinWorkingTime,
              PwhMainImage::Zero548, PwhMainImage::RecorderQuantities, PwhMainImage::Zero576,
              PwhMainImage::TimedPrintEnabled, PwhMainImage::PrintInterval, PwhMainImage::Zero582,
              PwhMainImage::PrintQuantities, PwhMainImage::EnergyIntervals, PwhMainImage::HarmVoltageMode,
              PwhMainImage::HarmWindow, PwhMainImage::HarmInsensitiveness, PwhMainImage::HarmAlarms,
              PwhMainImage::HarmAlarmEnabled, PwhMainImage::HarmPrintOnAlarm, PwhMainImage::Zero1063,
              PwhMainImage::HarmRecorderEnable, PwhMainImage::HarmRecorderMode, PwhMainImage::HarmStart,
              PwhMainImage::HarmStop, PwhMainImage::HarmRecorderRate, PwhMainImage::HarmRecorderChannels,
              PwhMainImage::HarmMinWorkingTime, PwhMainImage::Zero1088, PwhMainImage::MaxHarmonicOrder,
              PwhMainImage::HarmOrders, PwhMainImage::HarmWaveform, PwhMainImage::Zero1119>(kSetupImageSize));
// The pack and unpack loops index the record array and the image array with one counter, so each
// pair of counts must match.
static_assert(TPWHSetup::RecorderQuantities::count == PwhMainImage::RecorderQuantities::count);
static_assert(TPWHSetup::PrintQuantities::count == PwhMainImage::PrintQuantities::count);
static_assert(TPWHSetup::WattAlarms::count == PwhMainImage::WattAlarms::count);
static_assert(TPWHSetup::HarmAlarms::count == PwhMainImage::HarmAlarms::count);
static_assert(TPWHSetup::EnergyIntervals::count == PwhMainImage::EnergyIntervals::count);

// In the extra PWH image, Version decides on unpack whether the fields from AlarmCombination on
// are read. Offsets 20 to 49 and the tail from 66 are zero padding.
class PwhExtraImage : public PackedRecord<kPwhExtraImageSize> {
public:
    using Version = FieldAt<quint16, 0>;
    using VoltageRange = FieldAt<quint16, 2>;
    using CurrentRange = FieldAt<quint16, 4>;
    using ClockSync = FieldAt<quint16, 6>;
    using PulsesPerKWh = FieldAt<float, 8>;
    using PulsesPerKVArh = FieldAt<float, 12>;
    using PulseIntegrationTime = FieldAt<quint16, 16>;
    using PulseCounting = FieldAt<quint16, 18>;
    using Zero20 = BytesAt<20, 30>;
    using AlarmCombination = FieldAt<quint16, 50>;
    using WattAlarmRate = FieldAt<quint16, 52>;
    using HarmAlarmRate = FieldAt<quint16, 54>;
    using PowerFactorMode = FieldAt<quint16, 56>;
    using AuxRange = FieldAt<quint16, 58>;
    using AuxMode = FieldAt<quint16, 60>;
    using AuxRatio = FieldAt<float, 62>;
    using Zero66 = BytesAt<66, 35>;
};
static_assert(IsContiguousLayout<PwhExtraImage::Version, PwhExtraImage::VoltageRange, PwhExtraImage::CurrentRange,
                                 PwhExtraImage::ClockSync, PwhExtraImage::PulsesPerKWh, PwhExtraImage::PulsesPerKVArh,
                                 PwhExtraImage::PulseIntegrationTime, PwhExtraImage::PulseCounting,
                                 PwhExtraImage::Zero20, PwhExtraImage::AlarmCombination, PwhExtraImage::WattAlarmRate,
                                 PwhExtraImage::HarmAlarmRate, PwhExtraImage::PowerFactorMode,
                                 PwhExtraImage::AuxRange, PwhExtraImage::AuxMode, PwhExtraImage::AuxRatio,
                                 PwhExtraImage::Zero66>(kPwhExtraImageSize));

// ---- Value conversions -------------------------------------------------------------

// The low 8 bits of a record word.
quint8 low8(int v)
{
    // Keeps only bits 0 to 7, so a negative word survives as its two's complement byte: -1 becomes
    // 0xFF, and 300 becomes 44.
    return static_cast<quint8>(v & 0xFF);
}
// An image byte sign-extended into a record word.
quint16 signExtend(quint8 b)
{
    // Bytes 0x00 to 0x7F stay as they are, and 0x80 to 0xFF become 0xFF80 to 0xFFFF. Together with
    // low8, this brings back any record word in -128..127: -1 packs as 0xFF and unpacks as 0xFFFF.
    return static_cast<quint16>(static_cast<qint16>(static_cast<qint8>(b)));
}

// A record sized to hold the image: shorter images pad with zeros.
template <typename Image>
Image imageFrom(QByteArrayView bytes)
{
    Image image;
    image.assign(bytes);
    return image;
}

// The image bytes of a record of another size: the record, then zero filler.
QByteArray withFiller(const QByteArray &record)
{
    // Starts with kSetupImageSize zero bytes and copies at most that many from the record. A
    // longer record is cut at the image size, and a shorter one leaves the rest zero.
    QByteArray image(static_cast<qsizetype>(kSetupImageSize), '\0');
    std::copy_n(record.constData(), std::min<qsizetype>(record.size(), image.size()), image.data());
    return image;
}

} // namespace

// ---- Code tables -------------------------------------------------------------------

// Each wattmeter measure carries the unit code of the quantity of the same name.
const std::array<quint8, kPwhWattmeterMeasureCount> PwhAlarmCodeTable = {
    kNoUnitCode,                // None
    0,  1,  2,  3,  4,  5,  6,  // voltages
    37, 40, 43, 46, 49, 52, 55, // voltage averages
    7,  8,  9,  10, 107,        // currents, N. Aux.
    58, 61, 64, 67,             // current averages
    11, 12, 13, 14,             // active powers
    69, 70, 71, 72,             // active power averages
    15, 16, 17, 18,             // reactive powers
    77, 78, 79, 80,             // reactive power averages
    19, 20, 21, 22,             // power factors
    89, 90, 91, 92,             // power factor averages
    85, 86, 87, 88,             // apparent power averages
    27,                         // frequency
    109,                        // voltage unbalance
    110,                        // current unbalance
};

// codeOf never reads the entry at index 0 and answers kNoUnitCode for that index instead. The
// entry matters only to indexOf, which maps that code back to index 0.
const std::array<quint8, kPwhQuantityCount + 1> PwhQuantityCodeTable = {
    111, 0,   1,   2,   3,   4,   5,   6,   36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,
    47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  7,   8,   9,   10,  107, 108, 57,  58,  59,
    60,  61,  62,  63,  64,  65,  66,  67,  68,  11,  12,  13,  14,  69,  70,  71,  72,  73,  74,
    75,  76,  15,  16,  17,  18,  77,  78,  79,  80,  81,  82,  83,  84,  93,  94,  95,  96,  19,
    20,  21,  22,  89,  90,  91,  92,  23,  24,  25,  26,  85,  86,  87,  88,  27,  109, 110, 28,
    30,  32,  34,  105, 97,  99,  101, 103, 29,  31,  33,  35,  106, 98,  100, 102, 104,
};

// Pairs a quantity code with the code of its average, used when a relative wattmeter alarm is
// packed. A code that has no pair here, such as an average code itself, has no average.
const std::array<PwhAverageCodePair, 27> PwhAverageCodePairs = {{
    {0, 37},  {1, 40},  {2, 43},  {3, 46},  {4, 49},  {5, 52},  {6, 55},  {7, 58},  {8, 61},
    {9, 64},  {10, 67}, {11, 69}, {12, 70}, {13, 71}, {14, 72}, {15, 77}, {16, 78}, {17, 79},
    {18, 80}, {19, 89}, {20, 90}, {21, 91}, {22, 92}, {23, 85}, {24, 86}, {25, 87}, {26, 88},
}};

namespace {

template <std::size_t N>
quint8 codeOf(const std::array<quint8, N> &table, quint16 index)
{
    // Index 0 (None) and any index at or past N give kNoUnitCode without reading the table. For
    // example, index 1 of the alarm table gives 0, and index 500 gives kNoUnitCode.
    return (index == 0 || index >= N) ? kNoUnitCode : table[index];
}

template <std::size_t N>
quint16 indexOf(const std::array<quint8, N> &table, quint8 code)
{
    // A linear search for the first entry equal to code, so with duplicate entries the lowest
    // index wins.
    const auto it = std::find(table.begin(), table.end(), code);
    // A code the table lacks gives 0, the None index, so an unknown code in an image unpacks as no
    // measure rather than as a failure.
    return it == table.end() ? 0 : static_cast<quint16>(it - table.begin());
}

} // namespace

// Maps a record's wattmeter measure index to its image code, while the quantity functions do the
// same for recorder and print slots.
quint8 PwhAlarmCode(quint16 index)
{
    return codeOf(PwhAlarmCodeTable, index);
}
quint8 PwhQuantityCode(quint16 index)
{
    return codeOf(PwhQuantityCodeTable, index);
}
quint16 PwhAlarmIndex(quint8 code)
{
    return indexOf(PwhAlarmCodeTable, code);
}
// This is the inverse of PwhQuantityCode for one image byte. A code the table lacks unpacks as
// index 0.
quint16 PwhQuantityIndex(quint8 code)
{
    return indexOf(PwhQuantityCodeTable, code);
}

std::optional<quint8> PwhAverageCode(quint8 code)
{
    // The first pair with a matching code wins: code 0 gives 37, while code 37 finds no pair and
    // gives nullopt.
    for (const PwhAverageCodePair &p : PwhAverageCodePairs)
        if (p.code == code)
            return p.average;
    return std::nullopt;
}

// ---- Dates -------------------------------------------------------------------------

void PackSetupDate(TSetupDate &date, Byte *image)
{
    // A no-limit date is rewritten in the caller's variable to 0xFFFF, 0xFF, 0xFF before it is
    // stored, so the caller and the image hold the same marker.
    if (date.noLimit()) {
        date = {0xFFFF, 0xFF, 0xFF};
        date.store(image);
        return;
    }
    // Any other date is stored from a copy with a two-digit year, which leaves the caller's
    // four-digit year untouched.
    TSetupDate out = date;
    out.year = TwoDigitYear(date.year);
    out.store(image);
}

void UnpackSetupDateTime(const Byte *image, TSetupDate &date, TSetupTime &time)
{
    date = TSetupDate::load(image);
    // The time follows the date directly, at TSetupDate::PackedSize into the 8 bytes.
    time = TSetupTime::load(image + TSetupDate::PackedSize);
    // A no-limit date keeps its year as read, so its marker survives the round trip unchanged.
    if (!date.noLimit())
        date.year = FourDigitYear(date.year);
}

namespace {

// A recorder interval side (record date and time) to its 8 image bytes.
template <typename DateField, typename TimeField>
void packInterval(TPWHSetup &record, Byte *image)
{
    // The date passes through PackSetupDate as a local and is then written back. This carries the
    // no-limit normalization into the record.
    TSetupDate date = record.get<DateField>();
    PackSetupDate(date, image);
    record.set<DateField>(date);
    // The time is stored as it is, right after the date bytes.
    record.get<TimeField>().store(image + TSetupDate::PackedSize);
}

template <typename DateField, typename TimeField>
void unpackInterval(const Byte *image, TPWHSetup &record)
{
    TSetupDate date;
    TSetupTime time;
    // The date and time are read together and set as separate record fields, with the year
    // expanded unless the date is no-limit.
    UnpackSetupDateTime(image, date, time);
    record.set<DateField>(date);
    record.set<TimeField>(time);
}

} // namespace

// ---- PWH main image ----------------------------------------------------------------

QByteArray PackPwhSetupImage(TPWHSetup &r)
{
    using R = TPWHSetup;
    using I = PwhMainImage;
    // r is taken by non-const reference because packing can change it: relative wattmeter alarms
    // that have no average become absolute, and no-limit dates are normalized. This keeps the
    // record equal to what the image says.
    I img;
    img.set<I::LeadingWord>(r.get<R::LeadingWord>());
    img.set<I::PtRatio>(r.get<R::PtRatio>());
    img.set<I::CtRatio>(r.get<R::CtRatio>());
    img.set<I::Printout>(low8(r.get<R::Printout>()));
    img.set<I::SamplingSync>(low8(r.get<R::SamplingSync>()));
    img.set<I::WiringMode>(r.get<R::WiringMode>());
    img.set<I::AverageTime>(static_cast<quint16>(r.get<R::AverageTime>()));
    img.set<I::DemandedPowerFactor>(r.get<R::DemandedPowerFactor>());
    img.set<I::EventsSync>(low8(r.get<R::EventsSync>()));
    img.set<I::ResetPeaks>(low8(r.get<R::ResetPeaks>()));
    // The image stores this time in tens of record units, and the division truncates: 250 packs as
    // 25, and 255 also packs as 25. Unpacking multiplies back to 250.
    img.set<I::WattInsensitiveness>(static_cast<quint16>(r.get<R::WattAlarmInsensitiveness>() / 10));
    img.set<I::WattAlarmEnabled>(low8(r.get<R::WattAlarmEnabled>()));
    img.set<I::WattPrintOnAlarm>(r.get<R::WattPrintOnAlarm>());

    for (std::size_t i = 0; i < R::WattAlarms::count; ++i) {
        TPWHAlarmRow row = r.get<R::WattAlarms>(i);
        ImageWattRow out;
        // measure is a record index, so measure 1 (the first voltage) gives code 0. An index past
        // the table gives kNoUnitCode.
        out.code = PwhAlarmCode(row.measure);
        // Only a relative alarm carries an average code, so every other type sends kNoUnitCode in
        // this byte.
        out.averageCode = kNoUnitCode;
        if (row.typeOrChannel == ptRelative) {
            // For example, code 0 finds average 37. Measure 8, the first voltage average with code
            // 37, has no pair and goes to the else branch.
            if (const auto average = PwhAverageCode(out.code)) {
                out.averageCode = *average;
            } else {
                // No average to compare with: the alarm can only be absolute.
                row.typeOrChannel = ptAbsolute;
                // Writing the row back keeps the record in step with the type byte written below.
                r.set<R::WattAlarms>(i, row);
            }
        }
        out.mode = low8(row.mode);
        out.outputOr = low8(row.outputOr);
        out.outputAnd = low8(row.outputAnd);
        out.threshold = row.threshold;
        // The type is taken after the fallback above, so a relative type is sent only together
        // with its average code.
        out.type = low8(row.typeOrChannel);
        img.set<I::WattAlarms>(i, out);
    }

    img.set<I::WattRecorderEnable>(low8(r.get<R::WattRecorderEnable>()));
    img.set<I::WattRecorderMode>(low8(r.get<R::WattRecorderMode>()));
    // packInterval fills the 8 bytes at each offset with the date, then the time.
    packInterval<R::WattStartDate, R::WattStartTime>(r, img.data() + I::WattStart::offset);
    packInterval<R::WattStopDate, R::WattStopTime>(r, img.data() + I::WattStop::offset);
    img.set<I::WattRecorderRate>(r.get<R::WattRecorderRate>());
    // This uses the same tenfold scale as the wattmeter insensitiveness: 120 in the record packs
    // as 12.
    img.set<I::PreTrigger>(static_cast<quint16>(r.get<R::PreTrigger>() / 10));
    img.set<I::MinWorkingTime>(static_cast<quint16>(r.get<R::MinWorkingTime>()));
    for (std::size_t i = 0; i < R::RecorderQuantities::count; ++i)
        img.set<I::RecorderQuantities>(i, PwhQuantityCode(r.get<R::RecorderQuantities>(i)));
    img.set<I::TimedPrintEnabled>(low8(r.get<R::TimedPrintEnabled>()));
    img.set<I::PrintInterval>(static_cast<quint16>(r.get<R::PrintInterval>()));
    for (std::size_t i = 0; i < R::PrintQuantities::count; ++i)
        img.set<I::PrintQuantities>(i, PwhQuantityCode(r.get<R::PrintQuantities>(i)));
    for (std::size_t i = 0; i < R::EnergyIntervals::count; ++i) {
        const TPWHEnergyInterval e = r.get<R::EnergyIntervals>(i);
        // The braces follow ImageEnergyInterval's member order, so period goes before day of week
        // here.
        img.set<I::EnergyIntervals>(i, {low8(e.startHour), low8(e.startMinute), low8(e.period), low8(e.dayOfWeek)});
    }

    img.set<I::HarmVoltageMode>(low8(r.get<R::HarmVoltageMode>()));
    img.set<I::HarmWindow>(static_cast<quint16>(r.get<R::HarmWindow>()));
    // Unlike the wattmeter one, the harmonic insensitiveness is sent unscaled and only cut to 16
    // bits.
    img.set<I::HarmInsensitiveness>(static_cast<quint16>(r.get<R::HarmAlarmInsensitiveness>()));
    for (std::size_t i = 0; i < R::HarmAlarms::count; ++i) {
        const TPWHAlarmRow row = r.get<R::HarmAlarms>(i);
        ImageHarmRow out;
        // The image holds the measure minus one: measure 1 sends 0, and measure 0 sends 0xFF.
        out.quantity = low8(row.measure - 1);
        out.channel = low8(row.typeOrChannel);
        out.mode = low8(row.mode);
        out.outputOr = low8(row.outputOr);
        out.outputAnd = low8(row.outputAnd);
        out.threshold = row.threshold;
        img.set<I::HarmAlarms>(i, out);
    }
    img.set<I::HarmAlarmEnabled>(low8(r.get<R::HarmAlarmEnabled>()));
    img.set<I::HarmPrintOnAlarm>(low8(r.get<R::HarmPrintOnAlarm>()));
    img.set<I::HarmRecorderEnable>(low8(r.get<R::HarmRecorderEnable>()));
    img.set<I::HarmRecorderMode>(low8(r.get<R::HarmRecorderMode>()));
    packInterval<R::HarmStartDate, R::HarmStartTime>(r, img.data() + I::HarmStart::offset);
    packInterval<R::HarmStopDate, R::HarmStopTime>(r, img.data() + I::HarmStop::offset);
    img.set<I::HarmRecorderRate>(r.get<R::HarmRecorderRate>());
    img.set<I::HarmRecorderChannels>(r.get<R::HarmRecorderChannels>());
    img.set<I::HarmMinWorkingTime>(static_cast<quint16>(r.get<R::HarmMinWorkingTime>()));
    img.set<I::MaxHarmonicOrder>(low8(r.get<R::MaxHarmonicOrder>()));
    img.set<I::HarmOrders>(low8(r.get<R::HarmOrders>()));
    img.set<I::HarmWaveform>(low8(r.get<R::HarmWaveform>()));
    return img.toByteArray();
}

void UnpackPwhSetupImage(TPWHSetup &r, QByteArrayView bytes)
{
    using R = TPWHSetup;
    using I = PwhMainImage;
    // Nothing here checks the length of bytes. SetupAnswerLengthFits below is a separate test of
    // an answer's length.
    const I img = imageFrom<I>(bytes);
    // The record is cleared and its header set before any field is read, so whatever the main
    // image lacks comes from those two calls. UnpackPwhExtraImage sets fields without clearing, so
    // it belongs after this call.
    r.clear();
    r.setHeader();
    r.set<R::LeadingWord>(img.get<I::LeadingWord>());
    r.set<R::PtRatio>(img.get<I::PtRatio>());
    r.set<R::CtRatio>(img.get<I::CtRatio>());
    r.set<R::Printout>(signExtend(img.get<I::Printout>()));
    r.set<R::SamplingSync>(signExtend(img.get<I::SamplingSync>()));
    r.set<R::WiringMode>(img.get<I::WiringMode>());
    // The image word is read as signed, so 0xFFFF becomes -1.
    r.set<R::AverageTime>(static_cast<qint16>(img.get<I::AverageTime>()));
    r.set<R::DemandedPowerFactor>(img.get<I::DemandedPowerFactor>());
    r.set<R::EventsSync>(signExtend(img.get<I::EventsSync>()));
    r.set<R::ResetPeaks>(signExtend(img.get<I::ResetPeaks>()));
    // The multiplication is done in 32 bits, so the largest image value, 65535, gives 655350
    // without wrapping.
    r.set<R::WattAlarmInsensitiveness>(quint32(img.get<I::WattInsensitiveness>()) * 10);
    r.set<R::WattAlarmEnabled>(signExtend(img.get<I::WattAlarmEnabled>()));
    r.set<R::WattPrintOnAlarm>(img.get<I::WattPrintOnAlarm>());
    for (std::size_t i = 0; i < R::WattAlarms::count; ++i) {
        const ImageWattRow in = img.get<I::WattAlarms>(i);
        TPWHAlarmRow row;
        // An unknown code gives measure 0. The average code byte is not read, because packing
        // derives it again from the measure and type.
        row.measure = PwhAlarmIndex(in.code);
        row.mode = signExtend(in.mode);
        row.typeOrChannel = signExtend(in.type);
        row.threshold = in.threshold;
        row.outputOr = signExtend(in.outputOr);
        row.outputAnd = signExtend(in.outputAnd);
        r.set<R::WattAlarms>(i, row);
    }
    r.set<R::WattRecorderEnable>(signExtend(img.get<I::WattRecorderEnable>()));
    r.set<R::WattRecorderMode>(signExtend(img.get<I::WattRecorderMode>()));
    unpackInterval<R::WattStartDate, R::WattStartTime>(img.data() + I::WattStart::offset, r);
    unpackInterval<R::WattStopDate, R::WattStopTime>(img.data() + I::WattStop::offset, r);
    r.set<R::WattRecorderRate>(img.get<I::WattRecorderRate>());
    // This reverses the tenfold scale of packing, so 12 in the image gives 120 in the record.
    r.set<R::PreTrigger>(static_cast<qint16>(img.get<I::PreTrigger>() * 10));
    r.set<R::MinWorkingTime>(static_cast<qint16>(img.get<I::MinWorkingTime>()));
    for (std::size_t i = 0; i < R::RecorderQuantities::count; ++i)
        r.set<R::RecorderQuantities>(i, PwhQuantityIndex(img.get<I::RecorderQuantities>(i)));
    r.set<R::TimedPrintEnabled>(signExtend(img.get<I::TimedPrintEnabled>()));
    r.set<R::PrintInterval>(static_cast<qint16>(img.get<I::PrintInterval>()));
    for (std::size_t i = 0; i < R::PrintQuantities::count; ++i)
        r.set<R::PrintQuantities>(i, PwhQuantityIndex(img.get<I::PrintQuantities>(i)));
    for (std::size_t i = 0; i < R::EnergyIntervals::count; ++i) {
        const ImageEnergyInterval in = img.get<I::EnergyIntervals>(i);
        // The braces are positional: the record's third member takes the image's day of week and
        // its fourth takes the period.
        r.set<R::EnergyIntervals>(i, {signExtend(in.startHour), signExtend(in.startMinute), signExtend(in.dayOfWeek),
                                      signExtend(in.period)});
    }
    r.set<R::HarmVoltageMode>(signExtend(img.get<I::HarmVoltageMode>()));
    r.set<R::HarmWindow>(static_cast<qint16>(img.get<I::HarmWindow>()));
    // The 16-bit value is read as signed and widened with its sign, so 0xFFFF gives 0xFFFFFFFF and
    // 0x0064 gives 100.
    r.set<R::HarmAlarmInsensitiveness>(
        static_cast<quint32>(static_cast<qint32>(static_cast<qint16>(img.get<I::HarmInsensitiveness>()))));
    for (std::size_t i = 0; i < R::HarmAlarms::count; ++i) {
        const ImageHarmRow in = img.get<I::HarmAlarms>(i);
        TPWHAlarmRow row;
        // Undoes the minus one of packing in 16 bits. 0 gives measure 1, and 0xFF sign-extends to
        // 0xFFFF, whose + 1 wraps to 0, so a measure of 0 survives the round trip.
        row.measure = static_cast<quint16>(signExtend(in.quantity) + 1);
        row.mode = signExtend(in.mode);
        row.typeOrChannel = signExtend(in.channel);
        row.threshold = in.threshold;
        row.outputOr = signExtend(in.outputOr);
        row.outputAnd = signExtend(in.outputAnd);
        r.set<R::HarmAlarms>(i, row);
    }
    r.set<R::HarmAlarmEnabled>(signExtend(img.get<I::HarmAlarmEnabled>()));
    r.set<R::HarmPrintOnAlarm>(signExtend(img.get<I::HarmPrintOnAlarm>()));
    r.set<R::HarmRecorderEnable>(signExtend(img.get<I::HarmRecorderEnable>()));
    r.set<R::HarmRecorderMode>(signExtend(img.get<I::HarmRecorderMode>()));
    unpackInterval<R::HarmStartDate, R::HarmStartTime>(img.data() + I::HarmStart::offset, r);
    unpackInterval<R::HarmStopDate, R::HarmStopTime>(img.data() + I::HarmStop::offset, r);
    r.set<R::HarmRecorderRate>(img.get<I::HarmRecorderRate>());
    r.set<R::HarmRecorderChannels>(img.get<I::HarmRecorderChannels>());
    r.set<R::HarmMinWorkingTime>(static_cast<qint16>(img.get<I::HarmMinWorkingTime>()));
    r.set<R::MaxHarmonicOrder>(static_cast<qint16>(signExtend(img.get<I::MaxHarmonicOrder>())));
    r.set<R::HarmOrders>(signExtend(img.get<I::HarmOrders>()));
    r.set<R::HarmWaveform>(signExtend(img.get<I::HarmWaveform>()));
}

// ---- PWH extra image ---------------------------------------------------------------

QByteArray PackPwhExtraImage(const TPWHSetup &r)
{
    using R = TPWHSetup;
    using E = PwhExtraImage;
    E img;
    // The current version is always written, since the record has no version field to copy.
    img.set<E::Version>(kPwhExtraImageVersion);
    img.set<E::VoltageRange>(r.get<R::VoltageRange>());
    img.set<E::CurrentRange>(r.get<R::CurrentRange>());
    img.set<E::ClockSync>(r.get<R::ClockSync>());
    img.set<E::PulsesPerKWh>(r.get<R::PulsesPerKWh>());
    img.set<E::PulsesPerKVArh>(r.get<R::PulsesPerKVArh>());
    img.set<E::PulseIntegrationTime>(static_cast<quint16>(r.get<R::PulseIntegrationTime>()));
    img.set<E::PulseCounting>(r.get<R::PulseCounting>());
    img.set<E::AlarmCombination>(r.get<R::AlarmCombination>());
    img.set<E::WattAlarmRate>(r.get<R::WattAlarmRate>());
    img.set<E::HarmAlarmRate>(r.get<R::HarmAlarmRate>());
    img.set<E::PowerFactorMode>(r.get<R::PowerFactorMode>());
    img.set<E::AuxRange>(r.get<R::AuxRange>());
    img.set<E::AuxMode>(r.get<R::AuxMode>());
    img.set<E::AuxRatio>(r.get<R::AuxRatio>());
    return img.toByteArray();
}

void UnpackPwhExtraImage(TPWHSetup &r, QByteArrayView bytes)
{
    using R = TPWHSetup;
    using E = PwhExtraImage;
    // There is no clear here, so every record field not set below keeps its value from before the
    // call.
    const E img = imageFrom<E>(bytes);
    r.set<R::VoltageRange>(img.get<E::VoltageRange>());
    r.set<R::CurrentRange>(img.get<E::CurrentRange>());
    r.set<R::ClockSync>(img.get<E::ClockSync>());
    r.set<R::PulsesPerKWh>(img.get<E::PulsesPerKWh>());
    r.set<R::PulsesPerKVArh>(img.get<E::PulsesPerKVArh>());
    r.set<R::PulseIntegrationTime>(static_cast<qint16>(img.get<E::PulseIntegrationTime>()));
    r.set<R::PulseCounting>(img.get<E::PulseCounting>());
    // The fields up to PulseCounting are taken from an image of any version. The rest come only
    // from an image of the current version, so an older image leaves them as they were in r.
    if (img.get<E::Version>() != kPwhExtraImageVersion)
        return;
    r.set<R::AlarmCombination>(img.get<E::AlarmCombination>());
    r.set<R::WattAlarmRate>(img.get<E::WattAlarmRate>());
    r.set<R::HarmAlarmRate>(img.get<E::HarmAlarmRate>());
    r.set<R::PowerFactorMode>(img.get<E::PowerFactorMode>());
    r.set<R::AuxRange>(img.get<E::AuxRange>());
    r.set<R::AuxMode>(img.get<E::AuxMode>());
    r.set<R::AuxRatio>(img.get<E::AuxRatio>());
}

// ---- Answer lengths ------------------------------------------------------------------

bool SetupAnswerLengthFits(int moduleType, qsizetype length)
{
    const auto image = qsizetype(kSetupImageSize);
    switch (moduleType) {
    // A PWH answer must be the full image or exactly one byte less: with an image of N bytes, N
    // and N - 1 pass and N - 2 fails.
    case mtPWH: return length == image || length == image - 1;
    // The other modules accept any length from their minimum through the image size, both ends
    // included.
    case mtTRS: return length >= qsizetype(TTRSSetup::Size) && length <= image;
    // VQM's minimum is the first editor block plus two bytes rather than a whole record size.
    case mtVQM: return length >= qsizetype(TVQMSetup::EditorBlockSize1 + 2) && length <= image;
    case mtFLK: return length >= qsizetype(TFLKSetup::Size) && length <= image;
    // An unknown module type fits no length.
    default: return false;
    }
}

bool SetupExtraAnswerLengthFits(qsizetype length)
{
    const auto image = qsizetype(kPwhExtraImageSize);
    // This applies the same rule as the PWH main image to the extra image: full size or one byte
    // less.
    return length == image || length == image - 1;
}

// ---- TRS, VQM and FLK images -------------------------------------------------------

QByteArray PackTrsSetupImage(const TTRSSetup &record)
{
    // withTwoDigitYears works on the const record and returns the bytes to send, so the caller
    // keeps four-digit years. withFiller then pads to the image size.
    return withFiller(record.withTwoDigitYears().toByteArray());
}

QByteArray PackVqmSetupImage(const TVQMSetup &record)
{
    return withFiller(record.withTwoDigitYears().toByteArray());
}

QByteArray PackFlkSetupImage(const TFLKSetup &record)
{
    // FLK has no year conversion, so its bytes are padded as they are.
    return withFiller(record.toByteArray());
}

void UnpackTrsSetupImage(TTRSSetup &record, QByteArrayView image)
{
    // The image is taken without a format check, and the years are then expanded back to four
    // digits.
    record.assign(image);
    record.expandYears();
}

void UnpackFlkSetupImage(TFLKSetup &record, QByteArrayView image)
{
    record.assign(image);
}

bool UnpackVqmSetupImage(TVQMSetup &record, QByteArrayView image, bool rtuModel, QString *errorText)
{
    TVQMSetup r;
    // Parsing goes into a local first, so on failure the caller's record keeps its old contents.
    if (!TVQMSetup::FromTransferData(image, r)) {
        if (errorText)
            *errorText = LoadStr(IDS_INVALID_SETUP_TYPE);
        return false;
    }
    // The model is forced before the years are expanded and before the caller's record is
    // replaced.
    if (rtuModel)
        r.set<TVQMSetup::AnalyzerModel>(TVQMSetup::RtuModel);
    r.expandYears();
    record = r;
    return true;
}

QByteArray PackSetupImage(SetupRecord &record)
{
    // Dispatches on the variant's current alternative, and any alternative other than PWH, TRS or
    // VQM packs as FLK.
    return std::visit(
        [](auto &r) -> QByteArray {
            using T = std::decay_t<decltype(r)>;
            // Only the PWH packer can change the record, which is why record is taken by non-const
            // reference.
            if constexpr (std::is_same_v<T, TPWHSetup>)
                return PackPwhSetupImage(r);
            else if constexpr (std::is_same_v<T, TTRSSetup>)
                return PackTrsSetupImage(r);
            else if constexpr (std::is_same_v<T, TVQMSetup>)
                return PackVqmSetupImage(r);
            else
                return PackFlkSetupImage(r);
        },
        record);
}

bool UnpackSetupImage(int moduleType, QByteArrayView image, bool rtuModel, SetupRecord &record, QString *errorText)
{
    // Each case unpacks into a local and assigns the variant only on success, so a failed VQM
    // parse or an unknown type leaves record as it was.
    switch (moduleType) {
    case mtPWH: {
        TPWHSetup r;
        // PWH, TRS and FLK unpacking have no failure path, so only VQM and the default case return
        // false.
        UnpackPwhSetupImage(r, image);
        record = r;
        return true;
    }
    case mtTRS: {
        TTRSSetup r;
        UnpackTrsSetupImage(r, image);
        record = r;
        return true;
    }
    case mtVQM: {
        TVQMSetup r;
        if (!UnpackVqmSetupImage(r, image, rtuModel, errorText))
            return false;
        record = r;
        return true;
    }
    case mtFLK: {
        TFLKSetup r;
        UnpackFlkSetupImage(r, image);
        record = r;
        return true;
    }
    default:
        // errorText is optional, and a null pointer skips the message but still returns false.
        if (errorText)
            *errorText = LoadStr(IDS_INVALID_SETUP_TYPE);
        return false;
    }
}

} // namespace tw
