#pragma once
// The unit's own records that the communication page exchanges: the parameter
// block, the network settings and the gain-calibration block. Each is kept as its
// exact little-endian byte image (setups/PackedRecord.h), layout checked at
// compile time.
#include "link/UnitLink.h"
#include "setups/PackedRecord.h"

#include <QString>

namespace tw {

// The meaningful start of the unit's 32-byte parameter block.
class TUnitParams : public PackedRecord<kUnitParamsSize> {
public:
    using PtRatio = FieldAt<float, 0>;
    using CtRatio = FieldAt<float, 4>;
    using AuxRatio = FieldAt<float, 8>;
    using VoltageRange = FieldAt<qint16, 12>;
    using CurrentRange = FieldAt<qint16, 14>;
    using AuxRange = FieldAt<qint16, 16>;
    using AuxMode = FieldAt<qint16, 18>;
};
static_assert(IsContiguousLayout<TUnitParams::PtRatio, TUnitParams::CtRatio, TUnitParams::AuxRatio,
                                 TUnitParams::VoltageRange, TUnitParams::CurrentRange, TUnitParams::AuxRange,
                                 TUnitParams::AuxMode>(kUnitParamsSize));

// The unit's network settings, exchanged as they are.
class TUnitTCPIPParams : public PackedRecord<kUnitTcpIpParamsSize> {
public:
    using LanAddress = BytesAt<0, 4>;
    using SerialAddress = BytesAt<4, 4>;
    using SubnetMask = BytesAt<8, 4>;
    using UserId = BytesAt<12, 20>;       // a 20-character text has no terminating zero
    using UnitPassword = BytesAt<32, 20>; // the same form
    using SerialLine = FieldAt<quint8, 52>; // 0 PSTN modem, 1 direct line, 2 GSM modem
    using BaudIndex = FieldAt<quint8, 53>;  // 0 9600, 1 38400, 2 57600, 3 115200
};
static_assert(IsContiguousLayout<TUnitTCPIPParams::LanAddress, TUnitTCPIPParams::SerialAddress,
                                 TUnitTCPIPParams::SubnetMask, TUnitTCPIPParams::UserId,
                                 TUnitTCPIPParams::UnitPassword, TUnitTCPIPParams::SerialLine,
                                 TUnitTCPIPParams::BaudIndex>(kUnitTcpIpParamsSize));

// The payload of the calibration request: entries of a channel code and the
// reference (f32), ended by 0xFF, zeros after.
class TCalibrationBlock : public PackedRecord<kCalibrationSize> {
public:
    using Entry = FieldAt<quint8, 0>;
    using Reference = FieldAt<float, 1>;
    using Rest = BytesAt<5, kCalibrationSize - 5>;
};
static_assert(IsContiguousLayout<TCalibrationBlock::Entry, TCalibrationBlock::Reference, TCalibrationBlock::Rest>(
    kCalibrationSize));

// Calibration channels of ComboCalibr.
enum : int { ccVoltage = 0, ccCurrent = 1, ccAux = 2 };
// The block for the channel: voltage L1, L2, L3 (codes 0, 2, 4), current (1, 3,
// 5) or aux (6), each with the reference, then 0xFF.
TCalibrationBlock BuildCalibrationBlock(int channel, float reference);

// A decimal number as the user types it (the user's decimal separator, or ".").
// False when the text is no number.
bool ParseUserFloat(const QString &text, float &value);
// The conversion's message for a text that is no number.
QString NotANumberText(const QString &text);

} // namespace tw
