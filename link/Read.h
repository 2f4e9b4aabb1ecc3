#pragma once
// The instrument requests: one function per request of the unit. Each writes the
// request into link.TxBuffer, fills link.Request from the open line (LinkNodeId,
// LinkFastProtocol; 32000 ms and 3 tries unless said otherwise), runs the exchange
// on LinkPort, accepts it with LinkViaModem as the modem check and decodes the answer
// from link.RxBuffer. On failure it returns false with the link error text in
// errorText.
#include "link/UnitLink.h"

#include <QString>

namespace tw {

class TPWHSetup;

// Request codes.
enum : quint8 {
    rqStatus = 0x02,
    rqWriteSetup = 0x04,
    rqReadSetup = 0x06,
    rqArchiveBlock = 0x08,
    rqMeasures = 0x0C,
    rqOperatingMode = 0x10,
    rqIdentification = 0x1C,
    rqCalibration = 0x22,
    rqWriteSetupExtra = 0x24,
    rqReadSetupExtra = 0x26,
    rqOptions = 0x2A,
    rqDisplayPage = 0x2C,
    rqDateTime = 0x2E,
    rqArchiveBlock2 = 0x30,
    rqEraseArchives = 0x34,
    rqRecorderState = 0x36,
    rqWriteParameters = 0x38,
    rqReadParameters = 0x3A,
    rqKey = 0x50,
    rqRestart = 0x60,
    rqReadTcpIp = 0x62,
    rqWriteTcpIp = 0x64,
    rqGsmStatus = 0x66,
    rqGpsStatus = 0x68,
    rqGsmTrend = 0x6A,
    rqGpsTrend = 0x6C,
    rqWriteCliList = 0x70,
    rqReadCliList = 0x72,
};

// Display pages: the two raw halves and the whole run-length coded image.
enum : int { dpRawPage0 = 0, dpRawPage1 = 1, dpWholeImage = 16 };

// --- Requests ------------------------------------------------------------------------

// 0x02: UnitModel and UnitStatus (the two older VQM layouts are converted to the
// current one). An answer too short for its model's layout fails (leAnswerLength)
// and changes nothing; a longer layout's fields it lacks (a VQM status without the
// Energy archive) are zero.
bool ReadStatus(TUnitLink &link, QString &errorText);
// 0x1C: the six identification texts into UnitTexts, each cut to its field. The
// line then holds the lock of the unit's serial number (UnitLock.h) until it
// closes. A unit another copy holds by that number is left at once: the unit's
// texts are cleared, the line is closed (the link disconnected unless a session
// runs) before anything else is sent, and the request fails with leUnitHeld and
// words that name the copy (the unit's serial number stays in HeldSerialNumber).
bool ReadIdentification(TUnitLink &link, QString &errorText);
// 0x2A: UnitOptions; longAnswer tells whether the answer had more than 7 bytes. A
// long answer that lacks bytes its features use fails (leAnswerLength) and changes
// nothing.
bool ReadOptions(TUnitLink &link, QString &errorText, bool &longAnswer);
// 0x0C in the variant of UnitModel; clears UnitMeasures first. False with no text for
// an unknown model.
bool ReadMeasures(TUnitLink &link, QString &errorText);
bool ReadMeasuresPwh(TUnitLink &link, QString &errorText);
bool ReadMeasuresTrs(TUnitLink &link, QString &errorText);
bool ReadMeasuresVqm(TUnitLink &link, QString &errorText);
bool ReadMeasuresFlk(TUnitLink &link, QString &errorText);
// 0x2C: a raw page (0 or 1) or the whole image (16) into DisplayImage; complete tells
// whether the answer held the whole image. An answer naming another page fails.
bool ReadDisplayPage(TUnitLink &link, QString &errorText, int page, bool &complete);
// 0x50: the key code and its second byte.
bool SendKey(TUnitLink &link, QString &errorText, quint8 key, quint8 parameter);
// 0x2E.
bool SendDateTime(TUnitLink &link, QString &errorText, const TUnitDate &date, const TUnitTime &time);
// 0x10.
bool SetOperatingMode(TUnitLink &link, QString &errorText, int mode);
// 0x34 with the model code and the archive mask; 50000 ms.
bool EraseArchives(TUnitLink &link, QString &errorText, int mode, quint32 mask);
// 0x3A: 20 bytes into params; a shorter answer fails (leAnswerLength) and leaves
// params as they were. 0x38: the 20 bytes and 12 zero bytes.
bool ReadParameters(TUnitLink &link, QString &errorText, void *params);
bool WriteParameters(TUnitLink &link, QString &errorText, const void *params);
// 0x60: kind 1 reinit of the running module, 0 reboot.
bool RestartUnit(TUnitLink &link, QString &errorText, quint16 kind);
// 0x62: 54 bytes into params; a shorter answer fails (leAnswerLength) and leaves
// params as they were. 0x64: the 54 bytes.
bool ReadTcpIpSettings(TUnitLink &link, QString &errorText, void *params);
bool WriteTcpIpSettings(TUnitLink &link, QString &errorText, const void *params);
// 0x66: the state, answer bytes 1..2 little-endian.
bool ReadGsmStatus(TUnitLink &link, QString &errorText, qint16 &state);
// 0x68: 208 bytes into buffer (zero beyond the answer); count: the bytes the unit
// sent after the code.
bool ReadGpsStatus(TUnitLink &link, QString &errorText, void *buffer, int &count);
// 0x6A, 0x6C: the answer less its code into buffer (room for kTrendMaxSize bytes).
bool ReadGsmTrend(TUnitLink &link, QString &errorText, void *buffer, int &count);
bool ReadGpsTrend(TUnitLink &link, QString &errorText, void *buffer, int &count);
// 0x22: the 20-byte calibration block.
bool SendCalibration(TUnitLink &link, QString &errorText, const void *block);
// 0x72: length is the room of buffer on entry, the list's size on return.
bool ReadCliList(TUnitLink &link, QString &errorText, void *buffer, int &length);
// 0x70: the list of length bytes.
bool WriteCliList(TUnitLink &link, QString &errorText, const void *list, int length);
// 0x06: the PWH setup record from the unit (an answer without the whole image
// fails with leAnswerLength and changes nothing). 0x04: the record's image, sent with
// kSetupImageRequestLength bytes and kSetupImageTimeout.
bool ReadSetupBlock(TUnitLink &link, QString &errorText, tw::TPWHSetup &setup);
bool WriteSetupBlock(TUnitLink &link, QString &errorText, tw::TPWHSetup &setup);

// --- Wrappers with the reactions of the communication page -------------------------
// Each is one step of the link (TLinkStep): begun inside another exchange's wait it
// does nothing and returns false; an exchange of theirs that was aborted ends them
// without closing the line or a box. The request functions above refuse to begin
// inside such a wait (leLineBusy's text, the link's buffers untouched).

// ReadStatus; on failure closes the line, beeps and, unless a session runs, shows
// the error.
bool ReadStatusChecked(TUnitLink &link);
// ReadOptions; true only for a long answer. Otherwise closes the line, beeps and,
// unless a session runs, shows the firmware notice (short answer) or the error.
bool ReadOptionsChecked(TUnitLink &link);
// SetOperatingMode, then the mode dialog; on failure the line is closed or the link
// disconnected, with a beep and an error box.
bool SetOperatingModeDialog(TUnitLink &link, int mode);
// SendKey, then the whole display image, or page 1 when it was not whole.
bool SendKeyAndReadDisplay(TUnitLink &link, quint8 key, quint8 parameter);
// EraseArchives of the 14 flagged archives of UnitModel; on failure disconnects.
bool ResetArchives(TUnitLink &link, const quint8 flags[14]);

// --- Decoders (the answer in rx, n bytes with its code byte) -----------------------

// The least length (with the code byte) of a status answer of the model: the end
// of its layout's last field.
int StatusAnswerMinLength(int unitModel);
// The status answer into UnitModel and UnitStatus; false, with nothing changed,
// for an answer shorter than its model's layout.
bool DecodeStatusAnswer(TUnitLink &link, const quint8 *rx, int n);
// The least length (with the code byte) of the options answer in rx: 0 for the
// short answer of older firmware (7 bytes or fewer), else the bytes that the
// features it names use.
int OptionsAnswerMinLength(const quint8 *rx, int n);
// The texts of the identification answer into their fields (a text the answer
// lacks leaves its field as it was). Texts are separated by runs of CR and LF; an
// answer that starts with one has an empty first text (no serial number), and the
// texts after it keep their places. The whole first text (the serial number,
// which its field cuts to 15 characters; empty when the answer has none) into
// fullSerial when given.
void DecodeIdentificationAnswer(TUnitTexts &texts, const quint8 *rx, int n, QString *fullSerial = nullptr);
// UnitOptions from the options answer; unitModel picks the firmware fix-ups.
// Returns whether the answer was long.
bool DecodeOptionsAnswer(TUnitOptions &options, TUnitTexts &texts, int unitModel, const quint8 *rx, int n);
// False when the answer names a page other than 0, 1 or 16.
bool DecodeDisplayAnswer(quint8 image[kDisplayImageSize], const quint8 *rx, int n, bool &complete);
void DecodeMeasuresPwh(float values[kUnitMeasureCount], const quint8 *rx, int n);
void DecodeMeasuresTrs(float values[kUnitMeasureCount], const quint8 *rx, int n, bool extraMeasure);
void DecodeMeasuresVqm(float values[kUnitMeasureCount], const quint8 *rx, int n);
void DecodeMeasuresFlk(float values[kUnitMeasureCount], const quint8 *rx, int n);

} // namespace tw
