#pragma once
// TTRSSetup: the setup of the transient-analyser module (TRS), 386 bytes. The file
// image and the unit image are the same bytes; both carry two-digit years, while a
// record in memory holds calendar years.
#include "setups/SetupCommon.h"

namespace tw {

// One internal trigger, 16 bytes.
struct TTRSTrigger {
    using ChannelField = FieldAt<qint16, 0>;        // 0 L1 voltage ... 6 aux
    using TypeField = FieldAt<qint16, 2>;           // 0 none (off), 1 max. RMS ... 10 cross RMS
    using LevelField = FieldAt<float, 4>;
    using ReservedField = BytesAt<8, 4>;            // carried unchanged
    using InsensitivenessField = FieldAt<quint16, 12>; // hundredths of a second
    using OutputField = FieldAt<qint16, 14>;        // 0 none, 1 out 1, 2 out 2
    static constexpr std::size_t PackedSize = 16;

    qint16 Channel = 0;
    qint16 Type = 0;
    float Level = 0;
    std::array<Byte, 4> Reserved{};
    quint16 Insensitiveness = 0;
    qint16 Output = 0;

    static TTRSTrigger load(const Byte *p)
    {
        return {LoadField<ChannelField>(p),         LoadField<TypeField>(p),   LoadField<LevelField>(p),
                LoadField<ReservedField>(p),        LoadField<InsensitivenessField>(p),
                LoadField<OutputField>(p)};
    }
    void store(Byte *p) const
    {
        StoreField<ChannelField>(p, Channel);
        StoreField<TypeField>(p, Type);
        StoreField<LevelField>(p, Level);
        StoreField<ReservedField>(p, Reserved);
        StoreField<InsensitivenessField>(p, Insensitiveness);
        StoreField<OutputField>(p, Output);
    }
    friend bool operator==(const TTRSTrigger &, const TTRSTrigger &) = default;
};
static_assert(IsContiguousLayout<TTRSTrigger::ChannelField, TTRSTrigger::TypeField, TTRSTrigger::LevelField,
                                 TTRSTrigger::ReservedField, TTRSTrigger::InsensitivenessField,
                                 TTRSTrigger::OutputField>(TTRSTrigger::PackedSize));

class TTRSSetup : public PackedRecord<386> {
public:
    using Header = BytesAt<0, 48>;
    using Triggers = ArrayAt<TTRSTrigger, 48, 16>;
    using GlobalTriggerEnable = FieldAt<qint16, 304>;
    using TriggerMode = FieldAt<qint16, 306>;
    using ExternalTriggers = FieldAt<qint16, 308>;
    using OrMask = FieldAt<quint32, 310>;  // bit k: trigger k + 1; bit 16, 17: external inputs 1, 2
    using AndMask = FieldAt<quint32, 314>;
    using GroupLogic = FieldAt<qint16, 318>;
    using RecorderMode = FieldAt<qint16, 320>;
    using StartTime = FieldAt<TSetupTime, 322>;
    using StartDate = FieldAt<TSetupDate, 326>;
    using StopTime = FieldAt<TSetupTime, 330>;
    using StopDate = FieldAt<TSetupDate, 334>;
    using PreTrigger = FieldAt<qint16, 338>;  // hundredths of a second
    using PostTrigger = FieldAt<qint16, 340>; // hundredths of a second
    using RecordingChannels = FieldAt<qint16, 342>;
    using PrinterType = FieldAt<qint16, 344>;
    using RmsPeriod = FieldAt<quint16, 346>;
    using Checksum1 = FieldAt<quint16, 348>;
    using VoltageMode = FieldAt<qint16, 350>;
    using Reserved = BytesAt<352, 32>;        // carried unchanged
    using Checksum2 = FieldAt<quint16, 384>;

    static constexpr int ModuleType = 1;
    // Bytes covered by each checksum: 0..341 and 0..381.
    static constexpr std::size_t Checksum1Span = 342;
    static constexpr std::size_t Checksum2Span = 382;
    // All eighteen members (sixteen triggers, two external inputs).
    static constexpr quint32 AllTriggersMask = 0x3FFFF;

    // A new setup: all zero, the header text, every trigger in the OR group,
    // recorder always active, pre-trigger 0.02 s, post-trigger 0.05 s.
    static TTRSSetup Defaults();

    void setHeader();

    // Writes both checksums of the record: the one at 348 first, then the one at
    // 384, which covers it. Editors use RecordChecksum (low 16 bits of the signed
    // sum), setups received from a unit SetupChecksum (high byte 0).
    void stampChecksums(SetupOrigin origin);

    // The years of both interval dates, turned between calendar years (memory) and
    // the two-digit years of the file and the unit image.
    void expandYears();
    TTRSSetup withTwoDigitYears() const;
};

static_assert(TTRSSetup::Size == 386);
static_assert(IsContiguousLayout<TTRSSetup::Header, TTRSSetup::Triggers, TTRSSetup::GlobalTriggerEnable,
                                 TTRSSetup::TriggerMode, TTRSSetup::ExternalTriggers, TTRSSetup::OrMask,
                                 TTRSSetup::AndMask, TTRSSetup::GroupLogic, TTRSSetup::RecorderMode,
                                 TTRSSetup::StartTime, TTRSSetup::StartDate, TTRSSetup::StopTime,
                                 TTRSSetup::StopDate, TTRSSetup::PreTrigger, TTRSSetup::PostTrigger,
                                 TTRSSetup::RecordingChannels, TTRSSetup::PrinterType, TTRSSetup::RmsPeriod,
                                 TTRSSetup::Checksum1, TTRSSetup::VoltageMode, TTRSSetup::Reserved,
                                 TTRSSetup::Checksum2>(TTRSSetup::Size));
static_assert(TTRSSetup::Checksum1Span <= TTRSSetup::Checksum1::offset);
static_assert(TTRSSetup::Checksum2Span <= TTRSSetup::Checksum2::offset &&
              TTRSSetup::Checksum2Span > TTRSSetup::Checksum1::offset);

} // namespace tw
