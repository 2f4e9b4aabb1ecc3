/*
 * Applies one of four context-menu presets to a VQM record. Default swaps in the whole new record
 * from TVQMSetup::Defaults. Standard, DisableAll and Full each write one table of flag words over
 * the recorder, harmonic, SMS and event flags. The harmonic flag arrays get one word for every
 * entry, and only tables that ask for it write the summary types and the four SMS targets.
 */
#include "setups/VqmPresets.h"

namespace tw {

namespace {

using R = TVQMSetup;

struct PresetWords {
    quint16 voltage, frequency, unbalance, voltageHarmonicLow, voltageHarmonicHigh, harmonicEnable, flicker, power,
        currentHarmonic, currentEnable, interharmonic, systemEvents, phone1;
    bool summaryAndTargets; // false: the summary types and the target flags stay
    quint16 summaryAndTargetWord;
};

// Voltage harmonic entries 0..25 take voltageHarmonicLow, 26..40 voltageHarmonicHigh.
constexpr PresetWords kStandard{0x4043, 0x43, 0x43, 0x43, 0, 1, 0x13, 0x1FE, 7, 0, 3, 0, 0, false, 0};
constexpr PresetWords kDisableAll{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, 0};
constexpr PresetWords kFull{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1, 0xFFFF, 0xFFFF, 0xFFFF, 1, 3, 0xFFFF, 0xFFFF,
                            true, 0xFFFF};

} // namespace

void ApplyVqmPreset(TVQMSetup &r, VqmPreset preset)
{
    if (preset == VqmPreset::Default) {
        r = TVQMSetup::Defaults();
        return;
    }
    // Any preset other than Standard or Full, that is DisableAll, takes the all-zero table.
    const PresetWords &w = preset == VqmPreset::Standard ? kStandard : preset == VqmPreset::Full ? kFull : kDisableAll;
    r.set<R::VoltageFlags>(w.voltage);
    r.set<R::FrequencyFlags>(w.frequency);
    r.set<R::UnbalanceFlags>(w.unbalance);
    for (std::size_t i = 0; i < R::VoltageHarmonicFlags::count; ++i)
        r.set<R::VoltageHarmonicFlags>(i, i <= 25 ? w.voltageHarmonicLow : w.voltageHarmonicHigh);
    r.set<R::VoltageHarmonicEnable>(w.harmonicEnable);
    r.set<R::FlickerFlags>(w.flicker);
    r.set<R::PowerFlags>(w.power);
    // All 27 current-harmonic entries get the same word, e.g. 7 for Standard.
    for (std::size_t i = 0; i < R::CurrentHarmonicFlags::count; ++i)
        r.set<R::CurrentHarmonicFlags>(i, w.currentHarmonic);
    r.set<R::CurrentHarmonicEnable>(w.currentEnable);
    r.set<R::InterharmonicRecorder>(w.interharmonic);
    r.set<R::SystemEventFlags>(w.systemEvents);
    r.set<R::Phone1SmsFlags>(w.phone1);
    if (w.summaryAndTargets) {
        r.set<R::SummaryEventTypes>(w.summaryAndTargetWord);
        for (std::size_t t = 0; t < R::SmsTargets::count; ++t) {
            // Read, change, write back: only the flags word of each target is replaced, so its
            // phone number or address text survives.
            TVQMSmsTarget target = r.get<R::SmsTargets>(t);
            target.flags = w.summaryAndTargetWord;
            r.set<R::SmsTargets>(t, target);
        }
    }
}

} // namespace tw
