#pragma once
// TVQMSetup: the setup of a voltage quality meter (VQM), 735 bytes. The file image
// and the unit image are the same bytes with two-digit years; a record in memory
// holds calendar years. Older files and units carry shorter records, which every
// reader brings to the current size (FromTransferData, FromEditorData).
#include "setups/SetupCommon.h"

#include <QByteArrayView>

#include <array>

namespace tw {

// A notification target, 18 bytes: SMS flags and a phone number (at most 15
// digits) or, for the server target, its dotted IP address.
struct TVQMSmsTarget {
    using Flags = FieldAt<quint16, 0>;
    using Text = BytesAt<2, 16>;
    static constexpr std::size_t PackedSize = 18;

    quint16 flags = 0;
    std::array<Byte, 16> text{};

    QString textValue() const { return TextFromField(text.data(), text.size()); }
    void setTextValue(const QString &value) { TextToField(value, text.data(), text.size()); }

    static TVQMSmsTarget load(const Byte *p) { return {LoadField<Flags>(p), LoadField<Text>(p)}; }
    void store(Byte *p) const
    {
        StoreField<Flags>(p, flags);
        StoreField<Text>(p, text);
    }
    friend bool operator==(const TVQMSmsTarget &, const TVQMSmsTarget &) = default;
};
static_assert(IsContiguousLayout<TVQMSmsTarget::Flags, TVQMSmsTarget::Text>(TVQMSmsTarget::PackedSize));

// Harmonic limits in %. Voltage: THD, then orders 1 to 25. Current: THD, DC,
// fundamental, then orders 2 to 25 (the voltage values of the same orders); the
// upgrade of an older record takes the current defaults with a DC limit of 0.
extern const std::array<float, 26> VqmVoltageHarmonicDefaults;
extern const std::array<float, 27> VqmCurrentHarmonicDefaults;
extern const std::array<float, 27> VqmCurrentHarmonicUpgrade;

// Under/over-voltage samples of the voltage recorder.
enum VqmWaveform { vwNone = 0, vwStart = 1, vwStartStop = 2 };

class TVQMSetup : public PackedRecord<735> {
public:
    using Header = BytesAt<0, 60>;
    using Reserved60 = FieldAt<quint16, 60>;
    using NominalVoltage = FieldAt<float, 62>;
    using Wiring = FieldAt<qint16, 66>;
    using StartTime = FieldAt<TSetupTime, 68>;
    using StartDate = FieldAt<TSetupDate, 72>;
    using StopTime = FieldAt<TSetupTime, 76>;
    using StopDate = FieldAt<TSetupDate, 80>;
    using Reserved84 = FieldAt<quint8, 84>;
    using Reserved85 = BytesAt<85, 2>;
    using Printer = FieldAt<qint16, 87>;
    using VoltageLowLimit = FieldAt<float, 89>;
    using VoltageHighLimit = FieldAt<float, 93>;
    using RapidChangeThreshold = FieldAt<float, 97>;
    using VoltagePeriod = FieldAt<qint16, 101>;
    using VoltageFlags = FieldAt<quint16, 103>;
    using FrequencyLowLimit = FieldAt<float, 105>;
    using FrequencyHighLimit = FieldAt<float, 109>;
    using FrequencyPeriod = FieldAt<qint16, 113>;
    using FrequencyFlags = FieldAt<quint16, 115>;
    using FlickerHighLimit = FieldAt<float, 117>;
    using FlickerPeriod = FieldAt<qint16, 121>;
    using PltWindow = FieldAt<qint16, 123>;
    using FlickerFlags = FieldAt<quint16, 125>;
    using UnbalanceHighLimit = FieldAt<float, 127>;
    using UnbalancePeriod = FieldAt<qint16, 131>;
    using UnbalanceFlags = FieldAt<quint16, 133>;
    using VoltageHarmonicPeriod = FieldAt<qint16, 135>;
    using HarmonicEstimation = FieldAt<qint16, 137>;
    using VoltageHarmonicLimits = ArrayAt<float, 139, 26>;
    using VoltageHarmonicFlags = ArrayAt<quint16, 243, 41>;
    using VoltageHarmonicEnable = FieldAt<quint16, 325>;
    using NominalFrequency = FieldAt<qint16, 327>;
    using MeasuringMode = FieldAt<qint16, 329>;
    using ActivePowerLimit = FieldAt<float, 331>;
    using ReactivePowerLimit = FieldAt<float, 335>;
    using ApparentPowerLimit = FieldAt<float, 339>;
    using CurrentLimit = FieldAt<float, 343>;
    using PowerPeriod = FieldAt<qint16, 347>;
    using CurrentWiring = FieldAt<qint16, 349>;
    using PowerFlags = FieldAt<quint16, 351>;
    using SystemEventFlags = FieldAt<quint16, 353>;
    using Phone1SmsFlags = FieldAt<quint16, 355>;
    using MemoryFullMode = FieldAt<quint8, 357>;
    using AnalyzerModel = FieldAt<quint8, 358>;
    using CurrentHarmonicPeriod = FieldAt<qint16, 359>;
    using CurrentHarmonicLimits = ArrayAt<float, 361, 27>;
    using CurrentHarmonicFlags = ArrayAt<quint16, 469, 27>;
    using CurrentHarmonicEnable = FieldAt<quint16, 523>;
    using CurrentHarmonicThreshold = FieldAt<float, 525>;
    using Reserved529 = FieldAt<quint16, 529>;
    using InterharmonicLimit = FieldAt<float, 531>;
    using InterharmonicRecorder = FieldAt<quint16, 535>;
    using Phone1Number = BytesAt<537, 32>;
    using NodeName = BytesAt<569, 16>;
    using GpsSync = FieldAt<quint8, 585>;
    using UtcOffset = FieldAt<qint8, 586>;
    using TransientThreshold = FieldAt<quint16, 587>;
    using DisturbanceAmplitude = FieldAt<quint16, 589>;
    using SmsTargets = ArrayAt<TVQMSmsTarget, 591, 4>; // phone 2, phone 3, server, fourth target
    using SummaryCounts = ArrayAt<quint16, 663, 8>;
    using Reserved679 = BytesAt<679, 16>;
    using SummaryEventTypes = FieldAt<quint16, 695>;
    using SummaryHour = FieldAt<quint8, 697>;
    using SummaryMinute = FieldAt<quint8, 698>;
    using MinInterruption = FieldAt<quint16, 699>; // units of 10 ms
    using Reserved701 = BytesAt<701, 28>;
    using EnergyPeriod = FieldAt<qint16, 729>;
    using EnergyEnable = FieldAt<quint16, 731>;
    using Checksum = FieldAt<quint16, 733>;

    static constexpr int ModuleType = 2;
    // The checksum covers bytes 0..730 (not the energy-enable word at 731).
    static constexpr std::size_t ChecksumSpan = 731;
    // Records shorter than this have no current-harmonic block (359..530).
    static constexpr std::size_t CurrentHarmonicSize = 533;
    // Older sizes read by the editor: below 533 bytes 0..358, from 533 bytes
    // 0..530, from 619 bytes 0..616.
    static constexpr std::size_t EditorBlockSize1 = 359;
    static constexpr std::size_t EditorBlockSize2 = 531;
    static constexpr std::size_t EditorSize3 = 619;
    static constexpr std::size_t EditorBlockSize3 = 617;
    // The analyzer-model byte of the RTU model.
    static constexpr quint8 RtuModel = 2;

    // Voltage recorder flag bits whose use depends on the model.
    static constexpr quint16 VoltageTransientsBit = 0x0100;     // RTU: "Transients"
    static constexpr quint16 VoltageStartWaveBit = 0x0100;      // others, with bit 14
    static constexpr quint16 VoltageStartStopWaveBit = 0x0200;  // others, with bit 15
    static constexpr quint16 VoltageStartSamplesBit = 0x4000;
    static constexpr quint16 VoltageStartStopSamplesBit = 0x8000;

    // A new setup with the defaults of every field (nominal 230 V, flag sets,
    // harmonic limits, recorder always enabled, ...).
    static TVQMSetup Defaults();

    void setHeader();

    // Current-harmonic block of a new setup: period index 2, the default limits
    // (DC 1.0), all flags clear, global enable 0, threshold 0.
    void resetCurrentHarmonics();

    // The record from S bytes of an image or file, as the transfers read it:
    // S >= 735: the first 735 bytes; 533..734: the first S - 2 bytes and the last two
    // as checksum; 2..532: the same, with the current-harmonic block set to its
    // upgrade values. False (and `out` untouched) when S is under 2: there is not
    // even a checksum. Years are left as the data holds them.
    static bool FromTransferData(QByteArrayView data, TVQMSetup &out);
    // The record from a file of S bytes, as the editor reads it (the older
    // checksum is not moved; the editor writes a new one on save).
    static TVQMSetup FromEditorData(QByteArrayView data);

    // The checksum word at 733: low 16 bits of RecordChecksum over bytes 0..730.
    quint16 computeChecksum() const;
    void stampChecksum() { set<Checksum>(computeChecksum()); }

    void expandYears();
    TVQMSetup withTwoDigitYears() const;

    // The node name at 569: at most 16 characters, NULs after a shorter name.
    QString nodeName() const { return text<NodeName>(); }
    void setNodeName(const QString &name);

    bool isRtuModel() const { return get<AnalyzerModel>() == RtuModel; }
    // Under/over-voltage samples, encoded in the voltage flags by model.
    VqmWaveform waveform() const;
    void setWaveform(VqmWaveform choice);

private:
    void setCurrentHarmonicBlock(const std::array<float, 27> &limits);
};

static_assert(TVQMSetup::Size == 735);
static_assert(IsContiguousLayout<
              TVQMSetup::Header, TVQMSetup::Reserved60, TVQMSetup::NominalVoltage, TVQMSetup::Wiring,
              TVQMSetup::StartTime, TVQMSetup::StartDate, TVQMSetup::StopTime, TVQMSetup::StopDate,
              TVQMSetup::Reserved84, TVQMSetup::Reserved85, TVQMSetup::Printer, TVQMSetup::VoltageLowLimit,
              TVQMSetup::VoltageHighLimit, TVQMSetup::RapidChangeThreshold, TVQMSetup::VoltagePeriod,
              TVQMSetup::VoltageFlags, TVQMSetup::FrequencyLowLimit, TVQMSetup::FrequencyHighLimit,
              TVQMSetup::FrequencyPeriod, TVQMSetup::FrequencyFlags, TVQMSetup::FlickerHighLimit,
              TVQMSetup::FlickerPeriod, TVQMSetup::PltWindow, TVQMSetup::FlickerFlags, TVQMSetup::UnbalanceHighLimit,
              TVQMSetup::UnbalancePeriod, TVQMSetup::UnbalanceFlags, TVQMSetup::VoltageHarmonicPeriod,
              TVQMSetup::HarmonicEstimation, TVQMSetup::VoltageHarmonicLimits, TVQMSetup::VoltageHarmonicFlags,
              TVQMSetup::VoltageHarmonicEnable, TVQMSetup::NominalFrequency, TVQMSetup::MeasuringMode,
              TVQMSetup::ActivePowerLimit, TVQMSetup::ReactivePowerLimit, TVQMSetup::ApparentPowerLimit,
              TVQMSetup::CurrentLimit, TVQMSetup::PowerPeriod, TVQMSetup::CurrentWiring, TVQMSetup::PowerFlags,
              TVQMSetup::SystemEventFlags, TVQMSetup::Phone1SmsFlags, TVQMSetup::MemoryFullMode,
              TVQMSetup::AnalyzerModel, TVQMSetup::CurrentHarmonicPeriod, TVQMSetup::CurrentHarmonicLimits,
              TVQMSetup::CurrentHarmonicFlags, TVQMSetup::CurrentHarmonicEnable,
              TVQMSetup::CurrentHarmonicThreshold, TVQMSetup::Reserved529, TVQMSetup::InterharmonicLimit,
              TVQMSetup::InterharmonicRecorder, TVQMSetup::Phone1Number, TVQMSetup::NodeName, TVQMSetup::GpsSync,
              TVQMSetup::UtcOffset, TVQMSetup::TransientThreshold, TVQMSetup::DisturbanceAmplitude,
              TVQMSetup::SmsTargets, TVQMSetup::SummaryCounts, TVQMSetup::Reserved679,
              TVQMSetup::SummaryEventTypes, TVQMSetup::SummaryHour, TVQMSetup::SummaryMinute,
              TVQMSetup::MinInterruption, TVQMSetup::Reserved701, TVQMSetup::EnergyPeriod,
              TVQMSetup::EnergyEnable, TVQMSetup::Checksum>(TVQMSetup::Size));
// The current-harmonic block lies between the model byte and the older checksum.
static_assert(TVQMSetup::CurrentHarmonicPeriod::offset == TVQMSetup::EditorBlockSize1);
static_assert(TVQMSetup::InterharmonicLimit::offset == TVQMSetup::EditorBlockSize2);
static_assert(TVQMSetup::EditorBlockSize2 + 2 == TVQMSetup::CurrentHarmonicSize);
static_assert(TVQMSetup::EditorBlockSize3 + 2 == TVQMSetup::EditorSize3);
static_assert(TVQMSetup::ChecksumSpan == TVQMSetup::EnergyEnable::offset);

} // namespace tw
