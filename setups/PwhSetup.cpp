/*
 * Builds the default PWH setup image and defines the two name tables whose positions are the codes
 * stored in the setup's list fields. Defaults starts from an all-zero record, writes the header,
 * and then sets only the fields whose default is not zero. Table order is part of the format:
 * recorder and print lists store position + 1, and alarm rows store an index into the measure
 * table. Inserting or reordering entries would change the meaning of stored setups.
 */
#include "setups/PwhSetup.h"

namespace tw {

void TPWHSetup::setHeader()
{
    // The header width is passed so that writing the header stays within the 29 bytes at offset 0.
    StoreSetupHeader(data(), Header::size, ModuleType);
}

TPWHSetup TPWHSetup::Defaults()
{
    // The constructor zeroes all 797 bytes, so alarm rows, quantity lists, energy intervals,
    // ranges and every field not set below stay 0.
    TPWHSetup s;
    s.setHeader();
    s.set<PtRatio>(1.0f);
    s.set<CtRatio>(1.0f);
    s.set<AverageTime>(900);
    s.set<DemandedPowerFactor>(1.0f);
    // The start and stop dates of both the wattmeter and the harmonic recorder get kNoLimitDate;
    // their times stay zero.
    s.set<WattStartDate>(kNoLimitDate);
    s.set<WattStopDate>(kNoLimitDate);
    s.set<PrintInterval>(60);
    s.set<HarmWindow>(10);
    s.set<HarmStartDate>(kNoLimitDate);
    s.set<HarmStopDate>(kNoLimitDate);
    s.set<HarmMinWorkingTime>(1);
    // Harmonics up to order 25 by default.
    s.set<MaxHarmonicOrder>(25);
    s.set<PulsesPerKWh>(1.0f);
    s.set<PulsesPerKVArh>(1.0f);
    s.set<PulseIntegrationTime>(15);
    s.set<AuxRatio>(1.0f);
    s.set<HarmRecorderChannels>(1);
    // Byte 795 gets pfPemba, value 2.
    s.set<ModelFamily>(pfPemba);
    return s;
}

// Index i holds the quantity with code i + 1; for example, code 1 is "3ph. Voltage" and code 29 is
// "3ph. Current". More initializers than kPwhQuantityCount would not compile, while fewer would
// leave empty names at the end.
const std::array<std::string_view, kPwhQuantityCount> PwhQuantityCodes = {
    "3ph. Voltage", "L12 Voltage", "L23 Voltage", "L31 Voltage", "L1N Voltage", "L2N Voltage", "L3N Voltage",
    "3ph. Voltage Min.", "3ph. Voltage Avg.", "3ph. Voltage Max.",
    "L12 Voltage Min.", "L12 Voltage Avg.", "L12 Voltage Max.",
    "L23 Voltage Min.", "L23 Voltage Avg.", "L23 Voltage Max.",
    "L31 Voltage Min.", "L31 Voltage Avg.", "L31 Voltage Max.",
    "L1N Voltage Min.", "L1N Voltage Avg.", "L1N Voltage Max.",
    "L2N Voltage Min.", "L2N Voltage Avg.", "L2N Voltage Max.",
    "L3N Voltage Min.", "L3N Voltage Avg.", "L3N Voltage Max.",
    "3ph. Current", "L1 Current", "L2 Current", "L3 Current", "N. Aux.", "N. Aux. Max.",
    "3ph. Current Min.", "3ph. Current Avg.", "3ph. Current Max.",
    "L1 Current Min.", "L1 Current Avg.", "L1 Current Max.",
    "L2 Current Min.", "L2 Current Avg.", "L2 Current Max.",
    "L3 Current Min.", "L3 Current Avg.", "L3 Current Max.",
    "3ph. Active Power", "L1 Active Power", "L2 Active Power", "L3 Active Power",
    "3ph. Active Power Avg.", "L1 Active Power Avg.", "L2 Active Power Avg.", "L3 Active Power Avg.",
    "3ph. Active Power Max.", "L1 Active Power Max.", "L2 Active Power Max.", "L3 Active Power Max.",
    "3ph. Reactive Power", "L1 Reactive Power", "L2 Reactive Power", "L3 Reactive Power",
    "3ph. Reactive Power Avg.", "L1 Reactive Power Avg.", "L2 Reactive Power Avg.", "L3 Reactive Power Avg.",
    "3ph. Reactive Power Max.", "L1 Reactive Power Max.", "L2 Reactive Power Max.", "L3 Reactive Power Max.",
    "3ph. delta Reactive Power", "L1 delta Reactive Power", "L2 delta Reactive Power", "L3 delta Reactive Power",
    "3ph. PF", "L1 PF", "L2 PF", "L3 PF",
    "3ph. PF Avg.", "L1 PF Avg.", "L2 PF Avg.", "L3 PF Avg.",
    "3ph. Apparent Power", "L1 Apparent Power", "L2 Apparent Power", "L3 Apparent Power",
    "3ph. Apparent Power Avg.", "L1 Apparent Power Avg.", "L2 Apparent Power Avg.", "L3 Apparent Power Avg.",
    "Frequency", "Voltage Unbalance", "Current Unbalance",
    "3ph. kWh", "L1 kWh", "L2 kWh", "L3 kWh", "3ph. kWh negative",
    "3ph. kWh Period 1", "3ph. kWh Period 2", "3ph. kWh Period 3", "3ph. kWh Period 4",
    "3ph. kVArh", "L1 kVArh", "L2 kVArh", "L3 kVArh", "3ph. kVArh negative",
    "3ph. kVArh Period 1", "3ph. kVArh Period 2", "3ph. kVArh Period 3", "3ph. kVArh Period 4",
};

// The alarm row's measure value indexes this table directly: 0 is "None" and 1 is "3ph. Voltage".
const std::array<std::string_view, kPwhWattmeterMeasureCount> PwhWattmeterMeasures = {
    "None",
    "3ph. Voltage", "L12 Voltage", "L23 Voltage", "L31 Voltage", "L1N Voltage", "L2N Voltage", "L3N Voltage",
    "3ph. Voltage Avg.", "L12 Voltage Avg.", "L23 Voltage Avg.", "L31 Voltage Avg.",
    "L1N Voltage Avg.", "L2N Voltage Avg.", "L3N Voltage Avg.",
    "3ph. Current", "L1 Current", "L2 Current", "L3 Current", "N. Aux.",
    "3ph. Current Avg.", "L1 Current Avg.", "L2 Current Avg.", "L3 Current Avg.",
    "3ph. Active Power", "L1 Active Power", "L2 Active Power", "L3 Active Power",
    "3ph. Active Power Avg.", "L1 Active Power Avg.", "L2 Active Power Avg.", "L3 Active Power Avg.",
    "3ph. Reactive Power", "L1 Reactive Power", "L2 Reactive Power", "L3 Reactive Power",
    "3ph. Reactive Power Avg.", "L1 Reactive PowerAvg.", "L2 Reactive Power Avg.", "L3 Reactive Power Avg.",
    "3ph. PF", "L1 PF", "L2 PF", "L3 PF",
    "3ph. PF Avg.", "L1 PF Avg.", "L2 PF Avg.", "L3 PF Avg.",
    "3ph. Apparent Power Avg.", "L1 Apparent PowerAvg.", "L2 Apparent Power Avg.", "L3 Apparent Power Avg.",
    "Frequency", "Voltage Unbalance", "Current Unbalance",
};

} // namespace tw
