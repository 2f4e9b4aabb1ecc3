#pragma once
// The setup image codec: a setup record to and from the byte image that a unit
// receives and returns behind the request code of the setup requests (write setup,
// read setup, and for PWH write and read the extra part).
//
// TRS, VQM and FLK images are the record's own bytes (two-digit years); the PWH
// main image is a layout of its own with the unit's codes in place of the record's
// list positions, and the PWH extra image carries the fields 745..778.
//
// Images passed in are the bytes after the answer code, of any length: a shorter
// image reads as if padded with zeros, extra bytes are ignored. Images returned are
// the bytes to put after the request code.
#include "setups/SetupFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

namespace tw {

// Image bytes of the setup write request and of the setup read answer (after the
// code byte), for every module type: the PWH main image fills them; a TRS, VQM or
// FLK record is followed by zero filler.
inline constexpr std::size_t kSetupImageSize = 1120;
// Image bytes of the PWH extra part (after the code byte).
inline constexpr std::size_t kPwhExtraImageSize = 101;
// The image bytes a setup answer carries behind its code byte. A unit may leave
// out the last filler byte of the PWH images (the answer area is 1120 and 101
// bytes with the code), so a whole PWH answer holds 1119 or 1120 image bytes and a
// whole extra answer 100 or 101; a TRS or FLK answer holds at least its record; a
// VQM answer a record of the current size or of an older one (at least 361 bytes,
// the oldest record with its checksum). An answer of another length is no setup:
// it is refused, never read as if padded with zeros.
bool SetupAnswerLengthFits(int moduleType, qsizetype length);
bool SetupExtraAnswerLengthFits(qsizetype length);

// Layout version of the PWH extra image that carries the fields from 763 on.
inline constexpr quint16 kPwhExtraImageVersion = 3;

// The unit's code of each wattmeter alarm measure, indexed like PwhWattmeterMeasures
// (entry 0 stands for "None").
extern const std::array<quint8, kPwhWattmeterMeasureCount> PwhAlarmCodeTable;
// The unit's code of each quantity, indexed by the quantity's code in
// PwhQuantityCodes (entry 0 stands for an empty slot).
extern const std::array<quint8, kPwhQuantityCount + 1> PwhQuantityCodeTable;

struct PwhAverageCodePair {
    quint8 code;    // unit code of a quantity
    quint8 average; // unit code of its average
};
extern const std::array<PwhAverageCodePair, 27> PwhAverageCodePairs;

// Code of the "no quantity" byte and of an absent average.
inline constexpr quint8 kNoUnitCode = 0xFF;

// Index -> unit code: index 0 and indexes outside the table give 0xFF.
quint8 PwhAlarmCode(quint16 index);
quint8 PwhQuantityCode(quint16 index);
// Unit code -> the first index whose entry is the code; 0 when there is none.
quint16 PwhAlarmIndex(quint8 code);
quint16 PwhQuantityIndex(quint8 code);
// The average code paired with a quantity code, if any.
std::optional<quint8> PwhAverageCode(quint8 code);

// A record date to its 4 image bytes: a date without limit (day 255) is set to
// four 0xFF bytes, in the record too, and goes out so; any other date goes out with
// its year modulo 100 (the record keeps its calendar year).
void PackSetupDate(TSetupDate &date, Byte *image);
// 8 image bytes (date, then time) to a record date and time: copied, and the
// two-digit year becomes a calendar year unless the day is 255.
void UnpackSetupDateTime(const Byte *image, TSetupDate &date, TSetupTime &time);

// Record -> image. The PWH packer may change the record: a relative wattmeter
// alarm on a measure without an average becomes absolute, and a date without limit
// becomes four 0xFF bytes.
QByteArray PackPwhSetupImage(TPWHSetup &record);       // kSetupImageSize bytes
QByteArray PackPwhExtraImage(const TPWHSetup &record); // kPwhExtraImageSize bytes
QByteArray PackTrsSetupImage(const TTRSSetup &record); // kSetupImageSize bytes
QByteArray PackVqmSetupImage(const TVQMSetup &record); // kSetupImageSize bytes
QByteArray PackFlkSetupImage(const TFLKSetup &record); // kSetupImageSize bytes
QByteArray PackSetupImage(SetupRecord &record);        // by the record's type

// Image -> record.
// The PWH record is cleared, gets the PWH header text and every main-image field;
// the extra part and the model family stay 0.
void UnpackPwhSetupImage(TPWHSetup &record, QByteArrayView image);
// Fills only the extra fields: 745..761 always, 763..778 only from a version 3 image.
void UnpackPwhExtraImage(TPWHSetup &record, QByteArrayView image);
void UnpackTrsSetupImage(TTRSSetup &record, QByteArrayView image);
void UnpackFlkSetupImage(TFLKSetup &record, QByteArrayView image);
// Brings an image of an older, shorter size to the current record (see
// TVQMSetup::FromTransferData); on an RTU unit the model byte becomes 2. An image
// of fewer than 2 bytes is refused with "Invalid Setup type." and the record is
// left as it was.
bool UnpackVqmSetupImage(TVQMSetup &record, QByteArrayView image, bool rtuModel, QString *errorText = nullptr);
// By module type; false (with the error text) for a refused image or an unknown type.
bool UnpackSetupImage(int moduleType, QByteArrayView image, bool rtuModel, SetupRecord &record,
                      QString *errorText = nullptr);

} // namespace tw
