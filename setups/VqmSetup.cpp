/*
 * Builds, upgrades and edits the 735-byte VQM setup record. Defaults fills a new record field by
 * field. FromTransferData and FromEditorData copy a prefix of older, shorter images and rebuild
 * the current-harmonic block those lack, through the shared setCurrentHarmonicBlock. The checksum,
 * year, node-name and waveform helpers work on the bytes in place, while withTwoDigitYears works
 * on a copy so the record keeps calendar years.
 */
#include "setups/VqmSetup.h"

#include <algorithm>
#include <cstring>

namespace tw {
namespace {

constexpr std::array<float, 26> kVoltageHarmonics = {
    8.0f,                                                                       // THD
    100.0f, 2.0f, 5.0f, 1.0f, 6.0f, 0.5f, 5.0f, 0.5f, 1.5f, 0.5f, 3.5f, 0.5f, 3.0f, // orders 1..13
    0.5f,   0.5f, 0.5f, 2.0f, 0.5f, 1.5f, 0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 1.5f,       // orders 14..25
};

// THD, DC, fundamental, then the voltage limits of orders 2 to 25.
constexpr std::array<float, 27> currentHarmonics(float dc)
{
    std::array<float, 27> a{};
    a[0] = kVoltageHarmonics[0];
    a[1] = dc;
    a[2] = 100.0f;
    // Order n lands at index n + 1: order 2 copies kVoltageHarmonics[2] = 2.0 into a[3], and order
    // 25 copies its 1.5 into a[26], filling all 27 entries.
    for (std::size_t order = 2; order <= 25; ++order)
        a[order + 1] = kVoltageHarmonics[order];
    return a;
}

} // namespace

const std::array<float, 26> VqmVoltageHarmonicDefaults = kVoltageHarmonics;
const std::array<float, 27> VqmCurrentHarmonicDefaults = currentHarmonics(1.0f);
const std::array<float, 27> VqmCurrentHarmonicUpgrade = currentHarmonics(0.0f);

void TVQMSetup::setHeader()
{
    StoreSetupHeader(data(), Header::size, ModuleType);
}

TVQMSetup TVQMSetup::Defaults()
{
    TVQMSetup s;
    s.setHeader();
    s.set<NominalVoltage>(230.0f);
    s.set<StartDate>(kNoLimitDate);
    s.set<StopDate>(kNoLimitDate);
    s.set<VoltageLowLimit>(10.0f);
    s.set<VoltageHighLimit>(10.0f);
    s.set<RapidChangeThreshold>(5.0f);
    s.set<VoltagePeriod>(2);
    s.set<VoltageFlags>(0x4343);
    s.set<FrequencyLowLimit>(1.0f);
    s.set<FrequencyHighLimit>(1.0f);
    s.set<FrequencyPeriod>(2);
    s.set<FrequencyFlags>(0x0043);
    s.set<FlickerHighLimit>(1.0f);
    s.set<FlickerPeriod>(2);
    s.set<PltWindow>(12);
    s.set<FlickerFlags>(0x0013);
    s.set<UnbalanceHighLimit>(10.0f);
    s.set<UnbalancePeriod>(2);
    s.set<UnbalanceFlags>(0x0043);
    s.set<VoltageHarmonicPeriod>(2);
    for (std::size_t i = 0; i < VqmVoltageHarmonicDefaults.size(); ++i)
        s.set<VoltageHarmonicLimits>(i, VqmVoltageHarmonicDefaults[i]);
    // Only the first of the 41 voltage-harmonic flag words is set here, and likewise only the
    // first current-harmonic word below; every field not named here keeps what a new TVQMSetup
    // holds.
    s.set<VoltageHarmonicFlags>(0, 0x0043);
    s.set<VoltageHarmonicEnable>(1);
    s.set<MeasuringMode>(1);
    s.set<ActivePowerLimit>(5000.0f);
    s.set<ReactivePowerLimit>(5000.0f);
    s.set<ApparentPowerLimit>(5000.0f);
    s.set<CurrentLimit>(5.0f);
    s.set<PowerPeriod>(2);
    s.set<PowerFlags>(0x001F);
    s.set<SystemEventFlags>(0xFFFF);
    s.set<MemoryFullMode>(1);
    s.set<CurrentHarmonicPeriod>(2);
    for (std::size_t i = 0; i < VqmCurrentHarmonicDefaults.size(); ++i)
        s.set<CurrentHarmonicLimits>(i, VqmCurrentHarmonicDefaults[i]);
    s.set<CurrentHarmonicFlags>(0, 0x0007);
    s.set<CurrentHarmonicEnable>(1);
    s.set<InterharmonicLimit>(1.0f);
    s.set<InterharmonicRecorder>(3);
    s.set<GpsSync>(1);
    s.set<UtcOffset>(2);
    s.set<TransientThreshold>(30);
    s.set<DisturbanceAmplitude>(1);
    s.set<MinInterruption>(300);
    return s;
}

// Rewrites the current-harmonic fields from 359 to 528 as one unit, with limits from the given
// table and every flag cleared; Reserved529 is not touched, so FromTransferData clears it itself.
void TVQMSetup::setCurrentHarmonicBlock(const std::array<float, 27> &limits)
{
    set<CurrentHarmonicPeriod>(2);
    for (std::size_t i = 0; i < CurrentHarmonicLimits::count; ++i)
        set<CurrentHarmonicLimits>(i, limits[i]);
    for (std::size_t i = 0; i < CurrentHarmonicFlags::count; ++i)
        set<CurrentHarmonicFlags>(i, 0);
    set<CurrentHarmonicEnable>(0);
    set<CurrentHarmonicThreshold>(0.0f);
}

void TVQMSetup::resetCurrentHarmonics()
{
    setCurrentHarmonicBlock(VqmCurrentHarmonicDefaults);
}

bool TVQMSetup::FromTransferData(QByteArrayView data, TVQMSetup &out)
{
    const auto size = static_cast<std::size_t>(data.size());
    if (size < 2)
        return false;
    TVQMSetup r;
    if (size >= Size) {
        r.assign(data.first(static_cast<qsizetype>(Size)));
    } else {
        // The trailing two bytes are the older record's checksum, so they are left out of the copy
        // and stored at 733 instead; e.g. a 600-byte image copies bytes 0..597 and takes its
        // checksum from 598..599.
        r.assign(data.first(static_cast<qsizetype>(size - 2)));
        if (size < CurrentHarmonicSize) {
            // Runs after the copy, so the upgrade values replace whatever older bytes landed in
            // 359..530.
            r.setCurrentHarmonicBlock(VqmCurrentHarmonicUpgrade);
            r.set<Reserved529>(0);
        }
        r.set<Checksum>(PackedTraits<quint16>::load(reinterpret_cast<const Byte *>(data.data()) + size - 2));
    }
    out = r;
    return true;
}

TVQMSetup TVQMSetup::FromEditorData(QByteArrayView data)
{
    const auto size = static_cast<std::size_t>(data.size());
    // Trace: 500 bytes read 0..358 and reset the current-harmonic block; 600 read 0..530; 700 read
    // 0..616; 735 or more read the full record. std::min keeps a file shorter than its block, e.g.
    // 100 bytes, to the bytes it has.
    std::size_t take = Size;
    if (size < CurrentHarmonicSize)
        take = EditorBlockSize1;
    else if (size < EditorSize3)
        take = EditorBlockSize2;
    else if (size < Size)
        take = EditorBlockSize3;
    TVQMSetup r;
    r.assign(data.first(static_cast<qsizetype>(std::min(take, size))));
    if (size < CurrentHarmonicSize)
        r.resetCurrentHarmonics();
    return r;
}

quint16 TVQMSetup::computeChecksum() const
{
    return static_cast<quint16>(RecordChecksum(data(), ChecksumSpan));
}

void TVQMSetup::expandYears()
{
    ConvertYears<StartDate, StopDate>(*this, FourDigitYear);
}

TVQMSetup TVQMSetup::withTwoDigitYears() const
{
    // Works on a copy, so this record keeps calendar years while the returned image carries the
    // two-digit years that files and units hold.
    TVQMSetup image = *this;
    ConvertYears<StartDate, StopDate>(image, TwoDigitYear);
    return image;
}

void TVQMSetup::setNodeName(const QString &name)
{
    TextToFullField(name, data() + NodeName::offset, NodeName::size);
}

VqmWaveform TVQMSetup::waveform() const
{
    const quint16 f = get<VoltageFlags>();
    const bool start = f & VoltageStartSamplesBit;
    const bool startStop = f & VoltageStartStopSamplesBit;
    // On the RTU model, bit 0x0100 means Transients, so only the two sample bits count; if both
    // are set, vwStart wins.
    if (isRtuModel()) {
        if (!start && !startStop)
            return vwNone;
        return start ? vwStart : vwStartStop;
    }
    const bool startWave = f & VoltageStartWaveBit;
    const bool startStopWave = f & VoltageStartStopWaveBit;
    // Other models need one wave bit and one sample bit; a mixed pair reads as vwStart, e.g.
    // 0x4200 (start samples, start-stop wave) gives vwStart.
    if ((!startWave && !startStopWave) || (!start && !startStop))
        return vwNone;
    return (startWave || start) ? vwStart : vwStartStop;
}

void TVQMSetup::setWaveform(VqmWaveform choice)
{
    quint16 f = get<VoltageFlags>();
    if (isRtuModel()) {
        // Clears only the sample bits, so the RTU Transients bit at 0x0100 keeps its value; vwNone
        // leaves both clear.
        f &= static_cast<quint16>(~(VoltageStartSamplesBit | VoltageStartStopSamplesBit));
        if (choice == vwStart)
            f |= VoltageStartSamplesBit;
        else if (choice == vwStartStop)
            f |= VoltageStartStopSamplesBit;
    } else {
        // Clears all four bits before setting a matched wave and samples pair, so a mixed pair
        // read by waveform() comes out matched after a set.
        f &= static_cast<quint16>(~(VoltageStartWaveBit | VoltageStartStopWaveBit | VoltageStartSamplesBit |
                                    VoltageStartStopSamplesBit));
        if (choice == vwStart)
            f |= VoltageStartWaveBit | VoltageStartSamplesBit;
        else if (choice == vwStartStop)
            f |= VoltageStartStopWaveBit | VoltageStartStopSamplesBit;
    }
    set<VoltageFlags>(f);
}

} // namespace tw
