/*
 * Byte helpers and sample records for the setup tests. bytesOf, wordAt and byteAt build and read
 * raw bytes, and readAll and writeRaw move whole files to and from disk. Each sample function
 * starts from the record's Defaults(), overrides fields through set<Field> or indexed
 * set<Field>(i, value), and returns a fresh record by value. The tests and fixtures then turn
 * these records into file images through SetupFileImage or toByteArray.
 */
#pragma once
// Setup records with a value in (nearly) every field, and byte helpers, for the
// setup tests.
#include "setups/SetupFile.h"

#include <QByteArray>
#include <QFile>

using namespace tw;

namespace twtest {

// Each value becomes one byte, in order; values are meant to lie in 0..255, so {0x34, 0x12} gives
// two bytes that wordAt reads back as 0x1234.
inline QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A file's bytes (empty when it cannot be read), and bytes written as a whole file.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A failed open gives an empty array, so a missing file compares equal to an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when the open succeeded and every byte was written; WriteOnly truncates any file
    // already at the path.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline quint16 wordAt(const QByteArray &bytes, qsizetype offset)
{
    // Little-endian: the byte at offset is the low half and the next byte the high half, so offset
    // + 1 must lie inside the array. Going through quint8 first stops a byte of 0x80 or more from
    // sign-extending into the high bits.
    return static_cast<quint16>(static_cast<quint8>(bytes.at(offset)) |
                                (static_cast<quint8>(bytes.at(offset + 1)) << 8));
}

inline quint8 byteAt(const QByteArray &bytes, qsizetype offset)
{
    // The unsigned cast returns 0x80..0xFF as 128..255 rather than as negative values.
    return static_cast<quint8>(bytes.at(offset));
}

// Data of `size` bytes with no zero byte, different at every position nearby.
inline QByteArray patternBytes(qsizetype size, int seed = 3)
{
    QByteArray out(size, '\0');
    // Values run from 1 to 251, so none is zero; with seed 3 the first bytes are 4, 11 and 18.
    // Because 7 and 251 share no factor, the pattern repeats only after 251 positions.
    for (qsizetype i = 0; i < size; ++i)
        out[i] = static_cast<char>(1 + (i * 7 + seed) % 251);
    return out;
}

// A PWH record as an operator might make it, every field away from its default.
// Values survive the unit image: the "/ 10" fields are multiples of 10, rows are
// on measures with an average when relative, dates lie between 1995 and 2094.
inline tw::TPWHSetup samplePwh()
{
    using R = tw::TPWHSetup;
    // Starting from Defaults means any field not set below keeps its default value.
    R r = R::Defaults();
    r.set<R::LeadingWord>(0xBEEF);
    r.set<R::PtRatio>(150.5f);
    r.set<R::CtRatio>(40.0f);
    r.set<R::SamplingSync>(6);
    r.set<R::Printout>(1);
    r.set<R::WiringMode>(1);
    r.set<R::AverageTime>(3600);
    r.set<R::DemandedPowerFactor>(0.9f);
    r.set<R::EventsSync>(3);
    r.set<R::ResetPeaks>(1);
    r.set<R::WattAlarmInsensitiveness>(2500);
    // Measures whose quantity has an average, for the relative rows.
    constexpr quint16 withAverage[8] = {4, 7, 15, 18, 24, 27, 33, 42};
    for (std::size_t i = 0; i < R::WattAlarms::count; ++i) {
        tw::TPWHAlarmRow row;
        // Odd rows are relative and take withAverage[i / 2], so row 1 gets 4 and row 3 gets 7.
        // Even rows are absolute with measure 1 + 3i, so row 2 gets 7.
        const bool relative = i % 2 == 1;
        row.measure = relative ? withAverage[i / 2] : static_cast<quint16>(1 + i * 3);
        row.mode = static_cast<quint16>(i % 5);
        row.typeOrChannel = relative ? tw::ptRelative : tw::ptAbsolute;
        // The thresholds grow by 10.25 per row: row 0 has 10.25 and row 3 has 41.0.
        row.threshold = 10.25f * static_cast<float>(i + 1);
        row.outputOr = static_cast<quint16>(i % 3);
        row.outputAnd = static_cast<quint16>((i + 1) % 3);
        r.set<R::WattAlarms>(i, row);
    }
    r.set<R::WattAlarmEnabled>(1);
    r.set<R::WattPrintOnAlarm>(2);
    r.set<R::WattRecorderEnable>(3);
    r.set<R::WattRecorderMode>(1);
    r.set<R::WattStartDate>({2012, 14, 3});
    r.set<R::WattStartTime>({30, 8, 0, 0});
    // 1995 sits on the lower edge of the year span the header comment gives, and 2012 lies inside
    // it.
    r.set<R::WattStopDate>({1995, 31, 12});
    r.set<R::WattStopTime>({59, 23, 0, 0});
    r.set<R::WattRecorderRate>(13);
    r.set<R::PreTrigger>(1230);
    r.set<R::MinWorkingTime>(45);
    for (std::size_t i = 0; i < 20; ++i) // four empty slots at the end
        r.set<R::RecorderQuantities>(i, static_cast<quint16>(1 + i * 5));
    r.set<R::TimedPrintEnabled>(1);
    r.set<R::PrintInterval>(300);
    for (std::size_t i = 0; i < R::PrintQuantities::count; ++i)
        r.set<R::PrintQuantities>(i, static_cast<quint16>(111 - i));
    for (std::size_t i = 0; i < R::EnergyIntervals::count; ++i)
        r.set<R::EnergyIntervals>(i, {static_cast<quint16>(i * 2), static_cast<quint16>(i * 5),
                                      static_cast<quint16>(i % 8), static_cast<quint16>(i % 4)});
    r.set<R::HarmVoltageMode>(1);
    r.set<R::HarmWindow>(150);
    r.set<R::HarmAlarmInsensitiveness>(77);
    for (std::size_t i = 0; i < R::HarmAlarms::count; ++i) {
        tw::TPWHAlarmRow row;
        row.measure = static_cast<quint16>(i * 3); // 0 "None" .. 45
        row.mode = static_cast<quint16>(i % 2);
        row.typeOrChannel = static_cast<quint16>(i % 7);
        // Row 0 has threshold 0 and every later row a negative one, for example -4.5 at row 3.
        row.threshold = -1.5f * static_cast<float>(i);
        row.outputOr = static_cast<quint16>((i + 2) % 3);
        row.outputAnd = static_cast<quint16>(i % 3);
        r.set<R::HarmAlarms>(i, row);
    }
    r.set<R::HarmAlarmEnabled>(1);
    r.set<R::HarmPrintOnAlarm>(3);
    r.set<R::HarmRecorderEnable>(2);
    r.set<R::HarmRecorderMode>(3);
    // 2094 is the upper edge of the year span.
    r.set<R::HarmStartDate>({2094, 1, 1});
    r.set<R::HarmStartTime>({0, 12, 0, 0});
    r.set<R::HarmStopDate>({2000, 29, 2});
    r.set<R::HarmStopTime>({15, 6, 0, 0});
    r.set<R::HarmRecorderRate>(9);
    r.set<R::HarmMinWorkingTime>(120);
    r.set<R::MaxHarmonicOrder>(50);
    r.set<R::HarmWaveform>(1);
    r.set<R::HarmOrders>(2);
    r.set<R::VoltageRange>(1);
    r.set<R::CurrentRange>(3);
    r.set<R::ClockSync>(2);
    r.set<R::PulsesPerKWh>(1000.0f);
    r.set<R::PulsesPerKVArh>(500.0f);
    r.set<R::PulseIntegrationTime>(100);
    r.set<R::PulseCounting>(3);
    r.set<R::AlarmCombination>(1);
    r.set<R::WattAlarmRate>(14);
    r.set<R::HarmAlarmRate>(5);
    r.set<R::PowerFactorMode>(1);
    r.set<R::AuxRange>(2);
    r.set<R::AuxMode>(1);
    r.set<R::AuxRatio>(2.5f);
    r.set<R::HarmRecorderChannels>(2);
    r.set<R::ModelFamily>(tw::pfVesk2000);
    return r;
}

// A TRS record with triggers, reserved bytes and a dated interval.
inline tw::TTRSSetup sampleTrs()
{
    using R = tw::TTRSSetup;
    R r = R::Defaults();
    for (std::size_t i = 0; i < R::Triggers::count; ++i) {
        tw::TTRSTrigger t;
        t.Channel = static_cast<qint16>(i % 7);
        t.Type = static_cast<qint16>(i % 11);
        t.Level = 1.25f * static_cast<float>(i);
        // The third reserved byte carries the row index, so every trigger's reserved bytes differ.
        t.Reserved = {0xDE, 0xAD, static_cast<tw::Byte>(i), 0x80};
        t.Insensitiveness = static_cast<quint16>(i * 6);
        t.Output = static_cast<qint16>(i % 3);
        r.set<R::Triggers>(i, t);
    }
    r.set<R::GlobalTriggerEnable>(1);
    r.set<R::TriggerMode>(1);
    r.set<R::ExternalTriggers>(3);
    // The two masks alternate bits and do not overlap: 0x2AAAA | 0x15555 gives 0x3FFFF across 18
    // bits.
    r.set<R::OrMask>(0x2AAAA);
    r.set<R::AndMask>(0x15555);
    r.set<R::GroupLogic>(1);
    r.set<R::RecorderMode>(2);
    r.set<R::StartTime>({15, 10, 0, 0});
    r.set<R::StartDate>({2094, 20, 6});
    r.set<R::StopTime>({45, 18, 0, 0});
    r.set<R::StopDate>({1995, 21, 6});
    r.set<R::PreTrigger>(150);
    r.set<R::PostTrigger>(300);
    r.set<R::RecordingChannels>(6);
    r.set<R::PrinterType>(3);
    r.set<R::RmsPeriod>(5);
    r.set<R::VoltageMode>(1);
    std::array<tw::Byte, 32> reserved;
    for (std::size_t i = 0; i < reserved.size(); ++i)
        reserved[i] = static_cast<tw::Byte>(0xF0 + i % 16);
    r.set<R::Reserved>(reserved);
    return r;
}

// A VQM record with a dated interval, a node name, targets and reserved bytes.
inline tw::TVQMSetup sampleVqm()
{
    using R = tw::TVQMSetup;
    R r = R::Defaults();
    r.set<R::NominalVoltage>(400.0f);
    r.set<R::StartTime>({30, 7, 0, 0});
    r.set<R::StartDate>({2030, 5, 4});
    r.set<R::StopTime>({0, 22, 0, 0});
    r.set<R::StopDate>({1999, 6, 4});
    r.set<R::VoltageFlags>(0x8283);
    r.set<R::AnalyzerModel>(R::RtuModel);
    // Indexed sets change one element only; the other limits and flags keep their defaults.
    r.set<R::CurrentHarmonicLimits>(5, 7.5f);
    r.set<R::CurrentHarmonicFlags>(26, 0x0005);
    r.setText<R::Phone1Number>(QStringLiteral("393351234567"));
    r.setNodeName(QStringLiteral("Substation 12"));
    r.set<R::UtcOffset>(-5);
    tw::TVQMSmsTarget server;
    server.flags = 0x0601;
    server.setTextValue(QStringLiteral("192.168.10.200"));
    // Only target slot 2 is filled, with flags and a text value.
    r.set<R::SmsTargets>(2, server);
    r.set<R::SummaryCounts>(7, 99);
    r.set<R::MinInterruption>(60099);
    // The array is built and filled inline, with 0xA5 in all 28 bytes.
    r.set<R::Reserved701>([] {
        std::array<tw::Byte, 28> a;
        a.fill(0xA5);
        return a;
    }());
    r.set<R::EnergyPeriod>(3);
    r.set<R::EnergyEnable>(1);
    return r;
}

inline tw::TFLKSetup sampleFlk()
{
    tw::TFLKSetup r = tw::TFLKSetup::Defaults();
    std::array<tw::Byte, 49> body;
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<tw::Byte>(0x90 + i);
    r.set<tw::TFLKSetup::Body>(body);
    return r;
}

} // namespace twtest
