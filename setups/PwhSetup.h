#pragma once
// TPWHSetup: the setup of the power-meter module (PWH), 797 bytes, the image of a
// PWH setup file. Its list fields hold the positions of the editor's choices; the
// setup image codec (link/VeskSetup.h) turns them into the unit's codes.
#include "setups/SetupCommon.h"

#include <array>
#include <string_view>

namespace tw {

// One alarm row, 14 bytes. Wattmeter rows: measure is an index into
// PwhWattmeterMeasures, typeOrChannel the threshold type (0 absolute, 1 relative).
// Harmonic rows: measure 0 "None", 1 "Thd", 2 "Harmonic 0 (DC)", n + 1 for order n
// from 2; typeOrChannel the input channel (0 L1 voltage ... 6 aux).
struct TPWHAlarmRow {
    using Measure = FieldAt<quint16, 0>;
    using Mode = FieldAt<quint16, 2>;
    using TypeOrChannel = FieldAt<quint16, 4>;
    using Threshold = FieldAt<float, 6>;
    using OutputOr = FieldAt<quint16, 10>;
    using OutputAnd = FieldAt<quint16, 12>;
    static constexpr std::size_t PackedSize = 14;

    quint16 measure = 0;
    quint16 mode = 0;
    quint16 typeOrChannel = 0;
    float threshold = 0;
    quint16 outputOr = 0;
    quint16 outputAnd = 0;

    static TPWHAlarmRow load(const Byte *p)
    {
        return {LoadField<Measure>(p), LoadField<Mode>(p),     LoadField<TypeOrChannel>(p),
                LoadField<Threshold>(p), LoadField<OutputOr>(p), LoadField<OutputAnd>(p)};
    }
    void store(Byte *p) const
    {
        StoreField<Measure>(p, measure);
        StoreField<Mode>(p, mode);
        StoreField<TypeOrChannel>(p, typeOrChannel);
        StoreField<Threshold>(p, threshold);
        StoreField<OutputOr>(p, outputOr);
        StoreField<OutputAnd>(p, outputAnd);
    }
    friend bool operator==(const TPWHAlarmRow &, const TPWHAlarmRow &) = default;
};
static_assert(IsContiguousLayout<TPWHAlarmRow::Measure, TPWHAlarmRow::Mode, TPWHAlarmRow::TypeOrChannel,
                                 TPWHAlarmRow::Threshold, TPWHAlarmRow::OutputOr, TPWHAlarmRow::OutputAnd>(
    TPWHAlarmRow::PackedSize));

// Threshold types of a wattmeter alarm row.
enum PwhThresholdType : quint16 { ptAbsolute = 0, ptRelative = 1 };

// One energy-period interval, 8 bytes: start hour and minute, day of week (0 all,
// 1 Sunday ... 7 Saturday) and energy period (0..3).
struct TPWHEnergyInterval {
    using StartHour = FieldAt<quint16, 0>;
    using StartMinute = FieldAt<quint16, 2>;
    using DayOfWeek = FieldAt<quint16, 4>;
    using Period = FieldAt<quint16, 6>;
    static constexpr std::size_t PackedSize = 8;

    quint16 startHour = 0;
    quint16 startMinute = 0;
    quint16 dayOfWeek = 0;
    quint16 period = 0;

    static TPWHEnergyInterval load(const Byte *p)
    {
        return {LoadField<StartHour>(p), LoadField<StartMinute>(p), LoadField<DayOfWeek>(p), LoadField<Period>(p)};
    }
    void store(Byte *p) const
    {
        StoreField<StartHour>(p, startHour);
        StoreField<StartMinute>(p, startMinute);
        StoreField<DayOfWeek>(p, dayOfWeek);
        StoreField<Period>(p, period);
    }
    friend bool operator==(const TPWHEnergyInterval &, const TPWHEnergyInterval &) = default;
};
static_assert(IsContiguousLayout<TPWHEnergyInterval::StartHour, TPWHEnergyInterval::StartMinute,
                                 TPWHEnergyInterval::DayOfWeek, TPWHEnergyInterval::Period>(
    TPWHEnergyInterval::PackedSize));

// Analyzer-model family of a PWH setup (byte 795).
enum PwhModelFamily : quint8 { pfVesk = 0, pfVesk2000 = 1, pfPemba = 2 };

class TPWHSetup : public PackedRecord<797> {
public:
    using Header = BytesAt<0, 29>;
    using LeadingWord = FieldAt<quint16, 29>; // the unit's first image word, carried unchanged
    using PtRatio = FieldAt<float, 31>;
    using CtRatio = FieldAt<float, 35>;
    using SamplingSync = FieldAt<quint16, 39>;
    using Printout = FieldAt<quint16, 41>;
    using WiringMode = FieldAt<quint16, 43>;
    using AverageTime = FieldAt<qint16, 45>;
    using DemandedPowerFactor = FieldAt<float, 47>;
    using Reserved51 = FieldAt<quint16, 51>;
    using EventsSync = FieldAt<quint16, 53>;
    using ResetPeaks = FieldAt<quint16, 55>;
    using WattAlarmInsensitiveness = FieldAt<quint32, 57>; // milliseconds
    using WattAlarms = ArrayAt<TPWHAlarmRow, 61, 16>;
    using WattAlarmEnabled = FieldAt<quint16, 285>;
    using WattPrintOnAlarm = FieldAt<quint16, 287>;
    using WattRecorderEnable = FieldAt<quint16, 289>;
    using WattRecorderMode = FieldAt<quint16, 291>;
    using WattStartDate = FieldAt<TSetupDate, 293>;
    using WattStartTime = FieldAt<TSetupTime, 297>;
    using WattStopDate = FieldAt<TSetupDate, 301>;
    using WattStopTime = FieldAt<TSetupTime, 305>;
    using WattRecorderRate = FieldAt<quint16, 309>;
    using PreTrigger = FieldAt<qint16, 311>; // milliseconds, a multiple of 10
    using MinWorkingTime = FieldAt<qint16, 313>;
    using RecorderQuantities = ArrayAt<quint16, 315, 24>; // codes of PwhQuantityCodes, 0 empty
    using TimedPrintEnabled = FieldAt<quint16, 363>;
    using PrintInterval = FieldAt<qint16, 365>;
    using PrintQuantities = ArrayAt<quint16, 367, 16>; // codes of PwhQuantityCodes, 0 empty
    using EnergyIntervals = ArrayAt<TPWHEnergyInterval, 399, 10>;
    using HarmVoltageMode = FieldAt<quint16, 479>;
    using HarmWindow = FieldAt<qint16, 481>;
    using HarmAlarmInsensitiveness = FieldAt<quint32, 483>; // seconds
    using HarmAlarms = ArrayAt<TPWHAlarmRow, 487, 16>;
    using HarmAlarmEnabled = FieldAt<quint16, 711>;
    using HarmPrintOnAlarm = FieldAt<quint16, 713>;
    using HarmRecorderEnable = FieldAt<quint16, 715>;
    using HarmRecorderMode = FieldAt<quint16, 717>;
    using HarmStartDate = FieldAt<TSetupDate, 719>;
    using HarmStartTime = FieldAt<TSetupTime, 723>;
    using HarmStopDate = FieldAt<TSetupDate, 727>;
    using HarmStopTime = FieldAt<TSetupTime, 731>;
    using HarmRecorderRate = FieldAt<quint16, 735>;
    using HarmMinWorkingTime = FieldAt<qint16, 737>;
    using MaxHarmonicOrder = FieldAt<qint16, 739>;
    using HarmWaveform = FieldAt<quint16, 741>;
    using HarmOrders = FieldAt<quint16, 743>;
    // The extra part (travels in the 101-byte extra image).
    using VoltageRange = FieldAt<quint16, 745>;
    using CurrentRange = FieldAt<quint16, 747>;
    using ClockSync = FieldAt<quint16, 749>;
    using PulsesPerKWh = FieldAt<float, 751>;
    using PulsesPerKVArh = FieldAt<float, 755>;
    using PulseIntegrationTime = FieldAt<qint16, 759>;
    using PulseCounting = FieldAt<quint16, 761>;
    using AlarmCombination = FieldAt<quint16, 763>;
    using WattAlarmRate = FieldAt<quint16, 765>;
    using HarmAlarmRate = FieldAt<quint16, 767>;
    using PowerFactorMode = FieldAt<quint16, 769>;
    using AuxRange = FieldAt<quint16, 771>;
    using AuxMode = FieldAt<quint16, 773>;
    using AuxRatio = FieldAt<float, 775>;
    // Back in the main image.
    using HarmRecorderChannels = FieldAt<quint16, 779>;
    using Reserved781 = BytesAt<781, 14>;
    using ModelFamily = FieldAt<quint8, 795>;
    using Reserved796 = FieldAt<quint8, 796>;

    static constexpr int ModuleType = 0;

    // A new setup: all zero, the header text and the defaults of a new PWH setup
    // (ratios and pulse factors 1.0, average time 900 s, print interval 60 s, pulse
    // integration 15 s, computation window 10, harmonic minimum time 1, maximum
    // order 25, harmonic channels 1, family "Pemba/Pip/RTU", both recorders always
    // active).
    static TPWHSetup Defaults();

    // Writes the PWH header text and its NUL at offset 0.
    void setHeader();
};

static_assert(TPWHSetup::Size == 797);
static_assert(IsContiguousLayout<
              TPWHSetup::Header, TPWHSetup::LeadingWord, TPWHSetup::PtRatio, TPWHSetup::CtRatio,
              TPWHSetup::SamplingSync, TPWHSetup::Printout, TPWHSetup::WiringMode, TPWHSetup::AverageTime,
              TPWHSetup::DemandedPowerFactor, TPWHSetup::Reserved51, TPWHSetup::EventsSync, TPWHSetup::ResetPeaks,
              TPWHSetup::WattAlarmInsensitiveness, TPWHSetup::WattAlarms, TPWHSetup::WattAlarmEnabled,
              TPWHSetup::WattPrintOnAlarm, TPWHSetup::WattRecorderEnable, TPWHSetup::WattRecorderMode,
              TPWHSetup::WattStartDate, TPWHSetup::WattStartTime, TPWHSetup::WattStopDate, TPWHSetup::WattStopTime,
              TPWHSetup::WattRecorderRate, TPWHSetup::PreTrigger, TPWHSetup::MinWorkingTime,
              TPWHSetup::RecorderQuantities, TPWHSetup::TimedPrintEnabled, TPWHSetup::PrintInterval,
              TPWHSetup::PrintQuantities, TPWHSetup::EnergyIntervals, TPWHSetup::HarmVoltageMode,
              TPWHSetup::HarmWindow, TPWHSetup::HarmAlarmInsensitiveness, TPWHSetup::HarmAlarms,
              TPWHSetup::HarmAlarmEnabled, TPWHSetup::HarmPrintOnAlarm, TPWHSetup::HarmRecorderEnable,
              TPWHSetup::HarmRecorderMode, TPWHSetup::HarmStartDate, TPWHSetup::HarmStartTime,
              TPWHSetup::HarmStopDate, TPWHSetup::HarmStopTime, TPWHSetup::HarmRecorderRate,
              TPWHSetup::HarmMinWorkingTime, TPWHSetup::MaxHarmonicOrder, TPWHSetup::HarmWaveform,
              TPWHSetup::HarmOrders, TPWHSetup::VoltageRange, TPWHSetup::CurrentRange, TPWHSetup::ClockSync,
              TPWHSetup::PulsesPerKWh, TPWHSetup::PulsesPerKVArh, TPWHSetup::PulseIntegrationTime,
              TPWHSetup::PulseCounting, TPWHSetup::AlarmCombination, TPWHSetup::WattAlarmRate,
              TPWHSetup::HarmAlarmRate, TPWHSetup::PowerFactorMode, TPWHSetup::AuxRange, TPWHSetup::AuxMode,
              TPWHSetup::AuxRatio, TPWHSetup::HarmRecorderChannels, TPWHSetup::Reserved781,
              TPWHSetup::ModelFamily, TPWHSetup::Reserved796>(TPWHSetup::Size));

// The 111 quantities of the recorder and timed-print lists; a quantity's code is
// its position + 1 (0 marks an empty slot).
inline constexpr std::size_t kPwhQuantityCount = 111;
extern const std::array<std::string_view, kPwhQuantityCount> PwhQuantityCodes;

// The 55 measures of a wattmeter alarm row, indexed from 0 ("None").
inline constexpr std::size_t kPwhWattmeterMeasureCount = 55;
extern const std::array<std::string_view, kPwhWattmeterMeasureCount> PwhWattmeterMeasures;

} // namespace tw
