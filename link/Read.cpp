/*
 * Request and answer routines for a unit on a TUnitLink, in three layers. Each request starts with
 * beginRequest, which refuses during another exchange's wait and puts the code in link.TxBuffer.
 * It then calls exchange, which fills link.Request and runs the transaction; afterwards
 * link.Request.RxLen is the answer's length in link.RxBuffer, and byte 0 is the code. Decoders
 * turn that answer into the link's status, texts, options, display image and measures. ReadStatus
 * sets UnitModel, which ReadOptions and ReadMeasures use, and ReadOptions parses the firmware
 * version from the text ReadIdentification stored. Wrappers hold a TLinkStep, and on failure close
 * or drop the line, beep and show the error.
 */
#include "link/Read.h"

#include "link/StringIds.h"
#include "link/UnitLock.h"
#include "link/VeskComm.h"
#include "link/VeskSetup.h"
#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/Dialogs.h"
#include "platform/StringTable.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tw {

namespace {

// Status lengths (less the code byte) of the two older VQM layouts.
constexpr int kLongVqmStatus = 102;
constexpr int kShortVqmStatus = 92;

// Clears the first `length` bytes of the request and sets its code. Null, with the
// text of leLineBusy, inside the wait of another exchange: its request and answer
// are in the same buffers and must stay as they are.
quint8 *beginRequest(TUnitLink &link, QString &errorText, quint8 code, int length)
{
    if (link.Waiting()) {
        errorText = VeskComm_ErrorText(leLineBusy);
        return nullptr;
    }
    // The clamp always clears at least the code byte and never runs past the buffer, whatever
    // length a caller passes.
    std::memset(link.TxBuffer, 0, size_t(std::clamp(length, 1, kLinkBufferSize)));
    link.TxBuffer[0] = code;
    return link.TxBuffer;
}

// The common exchange of a request already in TxBuffer.
bool exchange(TUnitLink &link, QString &errorText, int txLength, int rxMax, int timeOut = kLinkTimeout)
{
    TLinkRequest &r = link.Request;
    // The request is rebuilt from scratch, so an earlier exchange's error or lengths never carry
    // over. RxLen goes in as the most bytes accepted, and the callers read it afterwards as the
    // count received.
    r = TLinkRequest();
    r.TxBuf = link.TxBuffer;
    r.TxLen = txLength;
    r.RxBuf = link.RxBuffer;
    r.RxLen = std::clamp(rxMax, 1, kLinkBufferSize);
    r.TimeOut = timeOut;
    r.Tries = kLinkTries;
    r.NodeId = link.LinkNodeId;
    r.Error = 0;
    r.Transparent = link.LinkFastProtocol ? 1 : 0;
    const bool done = VeskComm_Transaction(link, link.LinkPort, r);
    if (VeskComm_CheckAnswer(link, done, r, link.LinkViaModem))
        return true;
    errorText = VeskComm_ErrorText(r.Error);
    return false;
}

bool refuse(TUnitLink &link, QString &errorText, int code)
{
    // The code is stored in the request as well, so callers and interrupted() see it just as they
    // would a transport error.
    link.Request.Error = code;
    errorText = VeskComm_ErrorText(code);
    return false;
}

// The answer bytes after the code into dst (size bytes); what the answer lacks is zero.
void copyAnswer(void *dst, int size, const quint8 *rx, int n)
{
    // Example: with n = 1 only the code came, so have is 0 and all size bytes are zeroed; with n =
    // 40 and size 32, 32 bytes are copied and the rest of the answer is ignored.
    const int have = std::clamp(n - 1, 0, size);
    if (have > 0)
        std::memcpy(dst, rx + 1, size_t(have));
    std::memset(static_cast<quint8 *>(dst) + have, 0, size_t(size - have));
}

// The float at pos of the answer, when the answer holds it.
void takeFloat(float &value, const quint8 *rx, int n, int pos)
{
    // A float the answer does not fully hold leaves the value as it was; ReadMeasures zeroes the
    // values first.
    if (pos >= 0 && pos + 4 <= n)
        value = qFromLittleEndian<float>(rx + pos);
}

// A unit's text: up to its first NUL, its control characters blanked.
QString UnitText(const char *text, int length)
{
    // A negative length is read as empty.
    const int n = std::max(length, 0);
    const void *nul = std::memchr(text, 0, size_t(n));
    return BlankControls(fromAnsi(text, nul ? static_cast<const char *>(nul) - text : n));
}

// A unit's text into a fixed field: up to its first NUL, its control characters
// blanked, cut to the field, NUL-padded.
void putField(char *field, int capacity, const char *text, int length)
{
    const QByteArray clean = toAnsi(UnitText(text, length));
    // At most capacity - 1 bytes are kept, so the field always ends in a NUL.
    const int k = std::clamp(int(clean.size()), 0, capacity - 1);
    std::memset(field, 0, size_t(capacity));
    std::memcpy(field, clean.constData(), size_t(k));
}

void copyStatusLong(TUnitStatus &st, const quint8 *s)
{
    // Maps the 102-byte older layout onto the current offsets. Data[8] and 87..94 are gaps the
    // older layout lacks, and Clear leaves them zero.
    st.Clear();
    std::memcpy(st.Data + 0, s + 0, 8);
    std::memcpy(st.Data + 9, s + 8, 78);   // 9..86 <- 8..85
    std::memcpy(st.Data + 95, s + 86, 8);  // 95..102 <- 86..93
    std::memcpy(st.Data + 103, s + 94, 8); // 103..110 <- 94..101
}

void copyStatusShort(TUnitStatus &st, const quint8 *s)
{
    // The 92-byte layout has no bytes for 8..10 or 87..102 of the current one; they stay cleared.
    st.Clear();
    std::memcpy(st.Data + 0, s + 0, 8);
    std::memcpy(st.Data + 11, s + 8, 76);  // 11..86 <- 8..83
    std::memcpy(st.Data + 103, s + 84, 8); // 103..110 <- 84..91
}

// The status fields of more than one byte (counts, sizes, the clock) of a model's
// layout, as offset and length.
struct TStatusField {
    int At;
    int Length;
};

QList<TStatusField> statusFields(int unitModel)
{
    QList<TStatusField> f;
    switch (unitModel) {
    // Models 0 and 3 have four pairs of four-byte values, at 19/23, 29/33, 39/43 and 49/53, then
    // eight bytes at 71.
    case 0:
    case 3:
        for (int k = 0; k < 4; ++k)
            f << TStatusField{19 + 10 * k, 4} << TStatusField{23 + 10 * k, 4};
        f << TStatusField{71, 8};
        break;
    case 4: f << TStatusField{25, 4} << TStatusField{29, 4} << TStatusField{33, 8} << TStatusField{42, 4}
              << TStatusField{46, 4};
        break;
    case 8: f << TStatusField{25, 4} << TStatusField{29, 4} << TStatusField{33, 8}; break;
    case 16:
        // Eighteen four-byte values, from 31 up to 99.
        for (int at = 31; at < 103; at += 4)
            f << TStatusField{at, 4};
        f << TStatusField{103, 8} << TStatusField{111, 4} << TStatusField{115, 4};
        break;
    default: break;
    }
    return f;
}

// A field that the answer cut off is not shown half: its bytes that came are
// cleared like those that did not.
void clearCutField(TUnitStatus &st, int unitModel, int received)
{
    // Example: model 0 with received 21 cuts the field at 19..22 after two bytes, so 19 and 20 are
    // cleared; 21 and 22 are already zero because the copy buffer was zero-filled.
    for (const TStatusField &f : statusFields(unitModel))
        if (f.At < received && received < f.At + f.Length)
            std::memset(st.Data + f.At, 0, size_t(received - f.At));
}

bool readTrend(TUnitLink &link, QString &errorText, quint8 code, void *buffer, int &count)
{
    count = 0;
    if (!beginRequest(link, errorText, code, 1))
        return false;
    if (!exchange(link, errorText, 1, kTrendMaxSize + 1))
        return false;
    // The count excludes the code byte and never exceeds kTrendMaxSize, which is how much the
    // caller's buffer must hold.
    count = std::clamp(link.Request.RxLen - 1, 0, kTrendMaxSize);
    std::memcpy(buffer, link.RxBuffer + 1, size_t(count));
    return true;
}

bool sessionRunning(const TUnitLink &link)
{
    // Without an owner these helpers do nothing, and no session counts as running.
    return link.Owner && link.Owner->SessionTimerEnabled();
}

void closeLine(TUnitLink &link)
{
    if (link.Owner)
        link.Owner->CloseLine();
}

void disconnectLink(TUnitLink &link)
{
    if (link.Owner)
        link.Owner->Disconnect();
}

// The lock of the unit just identified on the line, by its serial number. A
// number that identifies no unit takes none, and leaves a lock the line holds.
bool holdIdentifiedUnit(TUnitLink &link, QString &errorText)
{
    // Cleared first, so after the call it names a serial only when the lock was refused.
    link.HeldSerialNumber.clear();
    const QString key = TUnitLock::SerialKey(link.FullSerialNumber);
    // An empty key, or one whose lock the line already holds, succeeds without a new acquisition.
    if (key.isEmpty() || (link.UnitSerialLock && link.UnitSerialLock->Key() == key))
        return true;
    auto lock = std::make_unique<TUnitLock>();
    if (lock->Acquire(key, link.InstanceNumber)) {
        link.UnitSerialLock = std::move(lock);
        return true;
    }
    errorText = lock->RefusalText({IDS_LINK_UNIT_HELD_READ, IDS_LINK_UNIT_HELD_USED, IDS_LINK_UNIT_HELD_OTHER},
                                  ComparableSerial(link.FullSerialNumber));
    // Nothing of the unit is kept, nor sent to it: not even a recorder a note
    // asks for goes back on from here.
    link.UnitTexts.Clear();
    // The refused serial moves from FullSerialNumber to HeldSerialNumber, so nothing later treats
    // the unit as identified.
    link.HeldSerialNumber = link.FullSerialNumber;
    link.FullSerialNumber.clear();
    // During a running session only the line is closed; otherwise the whole connection is dropped.
    if (sessionRunning(link))
        closeLine(link);
    else
        disconnectLink(link);
    link.ReleaseUnitLock();
    link.Request.Error = leUnitHeld;
    return false;
}

// A wrapper's exchange that was aborted: the line is left to whoever aborted it (no
// close, no box). A wrapper begun inside another exchange's wait does nothing.
bool interrupted(const TUnitLink &link)
{
    return link.Aborted() || VeskComm_Interrupted(link.Request.Error);
}

} // namespace

// --- Decoders --------------------------------------------------------------------------------

int StatusAnswerMinLength(int unitModel)
{
    // The end of the model's last field (the older VQM layout's for VQM).
    switch (unitModel) {
    case 0:
    // Example: models 0 and 3 need 80 bytes, the code plus fields ending at 79. An unknown model
    // needs just the code and the model byte.
    case 3: return 1 + 79;
    case 4: return 1 + 50;
    case 8: return 1 + 41;
    case 16: return 1 + kShortVqmStatus;
    default: return 2;
    }
}

bool DecodeStatusAnswer(TUnitLink &link, const quint8 *rx, int n)
{
    // The n < 2 test comes first, so rx[1] is read only when it arrived.
    if (n < 2 || n < StatusAnswerMinLength(qint8(rx[1])))
        return false;
    // The buffer is zero-filled, so whatever the answer lacks stays zero when it is copied whole
    // below.
    quint8 s[120] = {};
    const int m = std::clamp(n - 1, 0, 120);
    if (m > 0)
        std::memcpy(s, rx + 1, size_t(m));
    link.UnitModel = n >= 2 ? qint8(rx[1]) : 0;
    // The current layout is 120 bytes when both model flags from ReadOptions are set, and 111
    // otherwise.
    const int expected = (link.UnitOptions.ModelA && link.UnitOptions.ModelB) ? 120 : 111;
    // The older VQM layouts are 102 and 92 bytes long; an answer shorter than both
    // is the current layout cut off, and is taken as it came.
    if (link.UnitModel == 16 && m < expected && m >= kShortVqmStatus) {
        if (m >= kLongVqmStatus)
            copyStatusLong(link.UnitStatus, s);
        else
            copyStatusShort(link.UnitStatus, s);
        return true;
    }
    std::memcpy(link.UnitStatus.Data, s, sizeof s);
    clearCutField(link.UnitStatus, link.UnitModel, m);
    return true;
}

void DecodeIdentificationAnswer(TUnitTexts &texts, const quint8 *rx, int n, QString *fullSerial)
{
    // Cleared first, so a unit without a serial leaves it empty.
    if (fullSerial)
        fullSerial->clear();
    struct Field {
        char *text;
        int capacity;
    };
    const Field fields[6] = {
        {texts.SerialNumber, int(sizeof texts.SerialNumber)}, {texts.CpuFirmware, int(sizeof texts.CpuFirmware)},
        {texts.DspFirmware, int(sizeof texts.DspFirmware)},   {texts.Text4, int(sizeof texts.Text4)},
        {texts.CalibrationDate, int(sizeof texts.CalibrationDate)}, {texts.Text6, int(sizeof texts.Text6)},
    };
    const char *text = reinterpret_cast<const char *>(rx + 1);
    const int length = std::max(n - 1, 0);
    int part = 0;
    int i = 0;
    // The texts keep their places: a unit without serial number starts its answer
    // with the line end after an empty first text, and its firmware text is still
    // the second.
    if (length > 0 && (text[0] == '\r' || text[0] == '\n')) {
        std::memset(fields[0].text, 0, size_t(fields[0].capacity));
        part = 1;
    }
    // A run of line ends counts as one separator. Only the leading line end keeps an empty place,
    // so "\r\nv.5.10\r\n" leaves the serial empty and puts "v.5.10" in CpuFirmware.
    while (i < length && part < 6) {
        while (i < length && (text[i] == '\r' || text[i] == '\n'))
            ++i;
        const int start = i;
        while (i < length && text[i] != '\r' && text[i] != '\n')
            ++i;
        if (i > start) {
            putField(fields[part].text, fields[part].capacity, text + start, i - start);
            // The full serial is taken from the raw text, not from the field, so it is not cut to
            // the field's size.
            if (part == 0 && fullSerial)
                *fullSerial = UnitText(text + start, i - start);
            ++part;
        }
    }
}

int OptionsAnswerMinLength(const quint8 *rx, int n)
{
    // Example: n = 20 with feature bit 6 clear needs 24 bytes and is refused; with bits 17 and 18
    // both set, 18 bytes are enough.
    if (n <= 7)
        return 0; // the short answer of older firmware
    if (n < 18)
        return 18; // the feature bits and level
    quint64 bits = 0;
    // Bytes 9..16 form the feature word, least significant byte first; n is at least 18 here, so
    // all eight are present.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | rx[9 + i];
    // A clear bit marks a feature as present.
    const auto present = [bits](int feature) { return (bits >> feature & 1) == 0; };
    if (present(17) || present(18))
        return 29; // the model flags
    if (present(6))
        return 24; // the build text
    return 18;
}

bool DecodeOptionsAnswer(TUnitOptions &o, TUnitTexts &texts, int unitModel, const quint8 *rx, int n)
{
    // Bytes beyond the answer read as 0.
    auto a = [rx, n](int i) -> quint8 { return i < n ? rx[i] : 0; };
    const bool longAnswer = n > 7;
    // Reset before decoding, so a short answer leaves all feature bits set and the level at 0xFF.
    o.FeatureBits = ~quint64(0);
    o.FeatureLevel = 0xFF;
    // The first module counts as present on either of the two low bits; the fourth comes from bit
    // 3 and the third from bit 4.
    o.ModulePresent[0] = (a(1) & 0x03) ? 1 : 0;
    o.ModulePresent[1] = (a(1) >> 2) & 1;
    o.ModulePresent[2] = (a(1) >> 4) & 1;
    o.ModulePresent[3] = (a(1) >> 3) & 1;
    // False tells ReadOptionsChecked that only the short form came, which it answers with the
    // upgrade notice.
    if (!longAnswer)
        return false;
    for (int k = 0; k < 7; ++k)
        o.HardwareFlags[k] = (a(6) >> (k + 1)) & 1;
    o.OptionValue1 = qint8(a(7));
    o.OptionValue2 = qint8(a(8));
    if (o.HardwareFlags[5])
        o.OptionValue2 = 3;
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | (9 + i < n ? rx[9 + i] : 0xFF);
    o.FeatureBits = bits;
    o.FeatureLevel = 17 < n ? rx[17] : 0xFF;

    // One byte longer than the field, so sscanf always meets a NUL even when the field is full.
    char cpu[sizeof texts.CpuFirmware + 1] = {};
    std::memcpy(cpu, texts.CpuFirmware, sizeof texts.CpuFirmware);
    long major = 0;
    long minor = 0;
    // Example: "v.5.13" gives major 5 and minor 13; a text in any other form leaves versionRead
    // false, and the overrides below are skipped.
    const bool versionRead = std::sscanf(cpu, "v.%ld.%ld", &major, &minor) == 2;

    if (o.HasFeature(6)) {
        char build[7] = {};
        // Up to six build bytes, from 18 to 23, ending at the first zero.
        for (int i = 0; i < 6 && a(18 + i) != 0; ++i)
            build[i] = char(a(18 + i));
        const QByteArray suffix = toAnsi((QStringLiteral(" - b. ") + fromAnsi(build, qsizetype(std::strlen(build)))).toLower());
        const QByteArray whole = QByteArray(cpu) + suffix;
        // Example: "v.5.13" with build "B12" becomes "v.5.13 - b. b12", cut to the field by
        // putField.
        putField(texts.CpuFirmware, int(sizeof texts.CpuFirmware), whole.constData(), int(whole.size()));
    }
    // Both flags read the same bit of byte 28; each feature decides only whether its flag may be
    // set.
    o.ModelA = o.HasFeature(17) ? (a(28) & 1) : 0;
    o.ModelB = o.HasFeature(18) ? (a(28) & 1) : 0;

    if (o.HardwareFlags[6] && versionRead) {
        // The mask keeps every bit but the low byte. The overrides replace that byte, with 0x10 or
        // with 0, and the first two also replace the level.
        const quint64 low = ~quint64(0xFF);
        if (unitModel == 16 && major == 5 && minor <= 13) {
            o.FeatureBits = (o.FeatureBits & low) | 0x10;
            o.FeatureLevel = 253;
        } else if (unitModel == 16 && major == 6 && minor == 0) {
            o.FeatureBits &= low;
            o.FeatureLevel = 252;
        } else if (unitModel == 3 && major == 7 && minor <= 20) {
            o.FeatureBits = (o.FeatureBits & low) | 0x10;
        }
    }
    return true;
}

bool DecodeDisplayAnswer(quint8 image[kDisplayImageSize], const quint8 *rx, int n, bool &complete)
{
    complete = false;
    if (n < 2)
        return false;
    const int page = qint8(rx[1]);
    if (page == dpWholeImage) {
        complete = true;
        // The list length is little-endian in bytes 2..3. The pairs come from the smaller of that
        // length and the bytes that arrived: for example listLength 6 with n = 10 gives three
        // pairs.
        const int listLength = n >= 4 ? (rx[2] | rx[3] << 8) : 0;
        const int pairs = std::min(listLength, std::max(n - 4, 0)) / 2;
        int pos = 0;
        for (int k = 0; k < pairs; ++k) {
            const quint8 value = rx[4 + 2 * k];
            const int count = rx[5 + 2 * k];
            // A run that would pass the end of the image stops the decoding; the image past the
            // last run written keeps its earlier contents.
            if (pos + count > kDisplayImageSize)
                break;
            std::memset(image + pos, value, size_t(count));
            pos += count;
        }
        return true;
    }
    if (page != dpRawPage0 && page != dpRawPage1)
        return false;
    // A raw page lands at its index times the page size, and missing bytes are zeroed; complete
    // stays false for raw pages.
    const int have = std::clamp(n - 2, 0, kDisplayPageSize);
    quint8 *dst = image + page * kDisplayPageSize;
    if (have > 0)
        std::memcpy(dst, rx + 2, size_t(have));
    std::memset(dst + have, 0, size_t(kDisplayPageSize - have));
    return true;
}

void DecodeMeasuresPwh(float values[kUnitMeasureCount], const quint8 *rx, int n)
{
    int pos = 1;
    // Five-byte records, a leading byte followed by the float, at 1, 6, 11 and onward. The loop
    // stops at a leading 0xFF, after kUnitMeasureCount values, or when a whole record no longer
    // fits.
    for (int k = 0; k < kUnitMeasureCount && pos + 5 <= n && rx[pos] != 0xFF; ++k, pos += 5)
        takeFloat(values[k], rx, n, pos + 1);
}

void DecodeMeasuresTrs(float values[kUnitMeasureCount], const quint8 *rx, int n, bool extraMeasure)
{
    // Floats packed from byte 1 every four bytes; the hardware flag decides whether a seventh
    // follows.
    const int count = extraMeasure ? 7 : 6;
    for (int k = 0; k < count; ++k)
        takeFloat(values[k], rx, n, 1 + 4 * k);
}

void DecodeMeasuresVqm(float values[kUnitMeasureCount], const quint8 *rx, int n)
{
    for (int k = 0; k < kUnitMeasureCount; ++k)
        takeFloat(values[k], rx, n, 1 + 4 * k);
}

void DecodeMeasuresFlk(float values[kUnitMeasureCount], const quint8 *rx, int n)
{
    static const int offsets[3] = {0, 10, 38};
    // Each phase takes a 42-byte block, and the three values sit at offsets 0, 10 and 38 inside
    // it. Example: phase 1, value 2 reads at 1 + 42 + 38 = 81 into values[5].
    for (int phase = 0; phase < 3; ++phase)
        for (int j = 0; j < 3; ++j)
            takeFloat(values[3 * phase + j], rx, n, 1 + 42 * phase + offsets[j]);
}

// --- Requests ----------------------------------------------------------------------------------

bool ReadStatus(TUnitLink &link, QString &errorText)
{
    if (!beginRequest(link, errorText, rqStatus, 1))
        return false;
    // Up to 121 bytes: the code plus the 120 status bytes that DecodeStatusAnswer's buffer holds.
    if (!exchange(link, errorText, 1, 121))
        return false;
    // An empty answer gets its own text, apart from an answer that is merely too short.
    if (link.Request.RxLen == 0) {
        errorText = LoadStr(IDS_LINK_UNDEFINED_ERROR);
        return false;
    }
    if (!DecodeStatusAnswer(link, link.RxBuffer, link.Request.RxLen))
        return refuse(link, errorText, leAnswerLength);
    return true;
}

bool ReadIdentification(TUnitLink &link, QString &errorText)
{
    if (!beginRequest(link, errorText, rqIdentification, 1))
        return false;
    if (!exchange(link, errorText, 1, 100))
        return false;
    // The serial is decoded before the lock is taken, so holdIdentifiedUnit can key the lock on
    // it.
    DecodeIdentificationAnswer(link.UnitTexts, link.RxBuffer, link.Request.RxLen, &link.FullSerialNumber);
    return holdIdentifiedUnit(link, errorText);
}

bool ReadOptions(TUnitLink &link, QString &errorText, bool &longAnswer)
{
    longAnswer = false;
    if (!beginRequest(link, errorText, rqOptions, 1))
        return false;
    if (!exchange(link, errorText, 1, 64))
        return false;
    // The length required depends on the feature bits of the answer itself.
    if (link.Request.RxLen < OptionsAnswerMinLength(link.RxBuffer, link.Request.RxLen))
        return refuse(link, errorText, leAnswerLength);
    // Decoding uses UnitModel from an earlier ReadStatus and the firmware text from an earlier
    // ReadIdentification.
    longAnswer = DecodeOptionsAnswer(link.UnitOptions, link.UnitTexts, link.UnitModel, link.RxBuffer,
                                     link.Request.RxLen);
    return true;
}

bool ReadMeasuresPwh(TUnitLink &link, QString &errorText)
{
    // Fourteen ids and a closing 0xFF fill the 15 bytes after the code, 16 in all.
    static const quint8 ids[15] = {4, 8, 12, 5, 9, 13, 6, 10, 14, 0, 7, 11, 27, 107, 0xFF};
    quint8 *tx = beginRequest(link, errorText, rqMeasures, 16);
    if (!tx)
        return false;
    std::memcpy(tx + 1, ids, sizeof ids);
    if (!exchange(link, errorText, 16, kLinkBufferSize))
        return false;
    DecodeMeasuresPwh(link.UnitMeasures, link.RxBuffer, link.Request.RxLen);
    return true;
}

bool ReadMeasuresTrs(TUnitLink &link, QString &errorText)
{
    if (!beginRequest(link, errorText, rqMeasures, 1))
        return false;
    if (!exchange(link, errorText, 1, kLinkBufferSize))
        return false;
    // The hardware flag from an earlier ReadOptions decides between six and seven values.
    DecodeMeasuresTrs(link.UnitMeasures, link.RxBuffer, link.Request.RxLen, link.UnitOptions.HardwareFlags[3] != 0);
    return true;
}

bool ReadMeasuresVqm(TUnitLink &link, QString &errorText)
{
    if (!beginRequest(link, errorText, rqMeasures, 1))
        return false;
    if (!exchange(link, errorText, 1, kLinkBufferSize))
        return false;
    DecodeMeasuresVqm(link.UnitMeasures, link.RxBuffer, link.Request.RxLen);
    return true;
}

bool ReadMeasuresFlk(TUnitLink &link, QString &errorText)
{
    if (!beginRequest(link, errorText, rqMeasures, 1))
        return false;
    if (!exchange(link, errorText, 1, kLinkBufferSize))
        return false;
    DecodeMeasuresFlk(link.UnitMeasures, link.RxBuffer, link.Request.RxLen);
    return true;
}

bool ReadMeasures(TUnitLink &link, QString &errorText)
{
    // All values are zeroed first, so those the answer lacks read 0. An unknown model fails with
    // an empty error text.
    std::fill(std::begin(link.UnitMeasures), std::end(link.UnitMeasures), 0.0f);
    switch (link.UnitModel) {
    case 0:
    case 3: return ReadMeasuresPwh(link, errorText);
    case 4: return ReadMeasuresTrs(link, errorText);
    case 8: return ReadMeasuresFlk(link, errorText);
    case 16: return ReadMeasuresVqm(link, errorText);
    default: errorText.clear(); return false;
    }
}

bool ReadDisplayPage(TUnitLink &link, QString &errorText, int page, bool &complete)
{
    complete = false;
    quint8 *tx = beginRequest(link, errorText, rqDisplayPage, 2);
    if (!tx)
        return false;
    tx[1] = quint8(page);
    // Up to 2604 bytes, room for a whole display answer.
    if (!exchange(link, errorText, 2, 2604))
        return false;
    if (!DecodeDisplayAnswer(link.DisplayImage, link.RxBuffer, link.Request.RxLen, complete))
        return refuse(link, errorText, leWrongAnswer);
    return true;
}

bool SendKey(TUnitLink &link, QString &errorText, quint8 key, quint8 parameter)
{
    quint8 *tx = beginRequest(link, errorText, rqKey, 16);
    if (!tx)
        return false;
    tx[1] = key;
    tx[2] = parameter;
    return exchange(link, errorText, 16, 1);
}

bool SendDateTime(TUnitLink &link, QString &errorText, const TUnitDate &date, const TUnitTime &time)
{
    quint8 *tx = beginRequest(link, errorText, rqDateTime, 9);
    if (!tx)
        return false;
    // The year goes little-endian in bytes 1..2, followed by day, month, minute, hour, hundredths
    // and second.
    qToLittleEndian<quint16>(date.Year, tx + 1);
    tx[3] = date.Day;
    tx[4] = date.Month;
    tx[5] = time.Minute;
    tx[6] = time.Hour;
    tx[7] = time.Hundredths;
    tx[8] = time.Second;
    return exchange(link, errorText, 9, 1);
}

bool SetOperatingMode(TUnitLink &link, QString &errorText, int mode)
{
    quint8 *tx = beginRequest(link, errorText, rqOperatingMode, 2);
    if (!tx)
        return false;
    tx[1] = quint8(mode);
    return exchange(link, errorText, 2, 1);
}

bool EraseArchives(TUnitLink &link, QString &errorText, int mode, quint32 mask)
{
    quint8 *tx = beginRequest(link, errorText, rqEraseArchives, 16);
    if (!tx)
        return false;
    tx[1] = quint8(mode);
    // The archive mask goes little-endian in bytes 2..5. The erase waits with the long timeout.
    qToLittleEndian<quint32>(mask, tx + 2);
    return exchange(link, errorText, 16, 1, kLinkLongTimeout);
}

bool ReadParameters(TUnitLink &link, QString &errorText, void *params)
{
    if (!beginRequest(link, errorText, rqReadParameters, 1))
        return false;
    if (!exchange(link, errorText, 1, 33))
        return false;
    // A record cut short is none: what it lacks would be sent back as zeros.
    if (link.Request.RxLen < kUnitParamsSize + 1)
        return refuse(link, errorText, leAnswerLength);
    copyAnswer(params, kUnitParamsSize, link.RxBuffer, link.Request.RxLen);
    return true;
}

bool WriteParameters(TUnitLink &link, QString &errorText, const void *params)
{
    quint8 *tx = beginRequest(link, errorText, rqWriteParameters, 33);
    if (!tx)
        return false;
    std::memcpy(tx + 1, params, kUnitParamsSize);
    return exchange(link, errorText, 33, 1);
}

bool RestartUnit(TUnitLink &link, QString &errorText, quint16 kind)
{
    quint8 *tx = beginRequest(link, errorText, rqRestart, 3);
    if (!tx)
        return false;
    qToLittleEndian<quint16>(kind, tx + 1);
    return exchange(link, errorText, 3, 1);
}

bool ReadTcpIpSettings(TUnitLink &link, QString &errorText, void *params)
{
    if (!beginRequest(link, errorText, rqReadTcpIp, 1))
        return false;
    // The answer area is cleared before the exchange.
    std::memset(link.RxBuffer, 0, kUnitTcpIpParamsSize + 1);
    if (!exchange(link, errorText, 1, kUnitTcpIpParamsSize + 1))
        return false;
    if (link.Request.RxLen < kUnitTcpIpParamsSize + 1)
        return refuse(link, errorText, leAnswerLength);
    copyAnswer(params, kUnitTcpIpParamsSize, link.RxBuffer, link.Request.RxLen);
    return true;
}

bool WriteTcpIpSettings(TUnitLink &link, QString &errorText, const void *params)
{
    quint8 *tx = beginRequest(link, errorText, rqWriteTcpIp, kUnitTcpIpParamsSize + 1);
    if (!tx)
        return false;
    std::memcpy(tx + 1, params, kUnitTcpIpParamsSize);
    return exchange(link, errorText, kUnitTcpIpParamsSize + 1, 1);
}

bool ReadGsmStatus(TUnitLink &link, QString &errorText, qint16 &state)
{
    if (!beginRequest(link, errorText, rqGsmStatus, 1))
        return false;
    if (!exchange(link, errorText, 1, 3))
        return false;
    quint8 bytes[2];
    copyAnswer(bytes, 2, link.RxBuffer, link.Request.RxLen);
    // Two bytes, little-endian and signed; bytes the answer lacks read as 0.
    state = qint16(bytes[0] | bytes[1] << 8);
    return true;
}

bool ReadGpsStatus(TUnitLink &link, QString &errorText, void *buffer, int &count)
{
    count = 0;
    if (!beginRequest(link, errorText, rqGpsStatus, 1))
        return false;
    if (!exchange(link, errorText, 1, kGpsStatusSize + 1))
        return false;
    copyAnswer(buffer, kGpsStatusSize, link.RxBuffer, link.Request.RxLen);
    // The count excludes the code byte and stops at kGpsStatusSize; the buffer is still filled to
    // that size, zero-padded.
    count = std::clamp(link.Request.RxLen - 1, 0, kGpsStatusSize);
    return true;
}

bool ReadGsmTrend(TUnitLink &link, QString &errorText, void *buffer, int &count)
{
    return readTrend(link, errorText, rqGsmTrend, buffer, count);
}

bool ReadGpsTrend(TUnitLink &link, QString &errorText, void *buffer, int &count)
{
    return readTrend(link, errorText, rqGpsTrend, buffer, count);
}

bool SendCalibration(TUnitLink &link, QString &errorText, const void *block)
{
    quint8 *tx = beginRequest(link, errorText, rqCalibration, kCalibrationSize + 1);
    if (!tx)
        return false;
    std::memcpy(tx + 1, block, kCalibrationSize);
    return exchange(link, errorText, kCalibrationSize + 1, 1);
}

bool ReadCliList(TUnitLink &link, QString &errorText, void *buffer, int &length)
{
    // length is in and out: the room the caller has, clamped to what one answer can carry (5000
    // becomes kLinkBufferSize - 1), then the count received.
    const int room = std::clamp(length, 0, kLinkBufferSize - 1);
    length = 0;
    if (!beginRequest(link, errorText, rqReadCliList, 1))
        return false;
    if (!exchange(link, errorText, 1, room + 1))
        return false;
    length = std::clamp(link.Request.RxLen - 1, 0, room);
    std::memcpy(buffer, link.RxBuffer + 1, size_t(length));
    return true;
}

bool WriteCliList(TUnitLink &link, QString &errorText, const void *list, int length)
{
    // An oversized list is refused before the transmit buffer is touched.
    if (length < 0 || length + 1 > kLinkBufferSize)
        return refuse(link, errorText, leTxTooLarge);
    quint8 *tx = beginRequest(link, errorText, rqWriteCliList, length + 1);
    if (!tx)
        return false;
    std::memcpy(tx + 1, list, size_t(length));
    return exchange(link, errorText, length + 1, 1);
}

bool ReadSetupBlock(TUnitLink &link, QString &errorText, tw::TPWHSetup &setup)
{
    if (!beginRequest(link, errorText, rqReadSetup, 1))
        return false;
    if (!exchange(link, errorText, 1, kSetupImageRequestLength))
        return false;
    // n is the answer without its code byte, checked against the PWH setup's lengths.
    const int n = std::max(link.Request.RxLen - 1, 0);
    if (!SetupAnswerLengthFits(mtPWH, n))
        return refuse(link, errorText, leAnswerLength);
    UnpackPwhSetupImage(setup, QByteArrayView(reinterpret_cast<const char *>(link.RxBuffer) + 1, n));
    return true;
}

bool WriteSetupBlock(TUnitLink &link, QString &errorText, tw::TPWHSetup &setup)
{
    // The image is packed before the request begins, then cut to the request's length less the
    // code byte.
    const QByteArray image = PackPwhSetupImage(setup);
    quint8 *tx = beginRequest(link, errorText, rqWriteSetup, kSetupImageRequestLength);
    if (!tx)
        return false;
    std::memcpy(tx + 1, image.constData(), size_t(std::min<qsizetype>(image.size(), kSetupImageRequestLength - 1)));
    return exchange(link, errorText, kSetupImageRequestLength, 1, kSetupImageTimeout);
}

// --- Wrappers --------------------------------------------------------------------------------

bool ReadStatusChecked(TUnitLink &link)
{
    // Each wrapper holds one TLinkStep for its whole run; when the step is not entered, nothing is
    // sent.
    const TLinkStep step(link);
    if (!step.Entered())
        return false;
    QString error;
    if (ReadStatus(link, error))
        return true;
    if (interrupted(link))
        return false;
    closeLine(link);
    Beep();
    // Inside a running session the line closes with a beep and no message box.
    if (!sessionRunning(link))
        ShowError(error);
    return false;
}

bool ReadOptionsChecked(TUnitLink &link)
{
    const TLinkStep step(link);
    if (!step.Entered())
        return false;
    QString error;
    bool longAnswer = false;
    const bool ok = ReadOptions(link, error, longAnswer);
    // A short answer succeeded but counts as a failure: the line is closed and the upgrade notice
    // replaces the error.
    if (ok && longAnswer)
        return true;
    if (!ok && interrupted(link))
        return false;
    closeLine(link);
    Beep();
    if (!sessionRunning(link)) {
        if (ok) {
            if (link.Owner)
                link.Owner->ShowUpgradeNotice();
        } else {
            ShowError(error);
        }
    }
    return false;
}

bool SetOperatingModeDialog(TUnitLink &link, int mode)
{
    // One step: an abort while the dialog polls ends it all.
    const TLinkStep step(link);
    if (!step.Entered())
        return false;
    QString error;
    if (!SetOperatingMode(link, error, mode)) {
        if (interrupted(link))
            return false;
        closeLine(link);
        Beep();
        ShowError(error);
        return false;
    }
    // Without an owner the dialog never runs, and the change counts as not seen.
    const bool seen = link.Owner && link.Owner->RunModeChangeDialog(LoadStr(IDS_LINK_CHANGING_MODE), mode);
    if (!seen && link.Aborted())
        return false;
    if (!seen) {
        disconnectLink(link);
        Beep();
        ShowError(LoadStr(IDS_LINK_CONNECTION_ERROR));
    }
    return seen;
}

bool SendKeyAndReadDisplay(TUnitLink &link, quint8 key, quint8 parameter)
{
    const TLinkStep step(link);
    if (!step.Entered())
        return false;
    QString error;
    bool complete = false;
    // The whole image is asked for first. When the unit answers with a raw page instead, complete
    // stays false and raw page 1 is read as well.
    const bool ok = SendKey(link, error, key, parameter) && ReadDisplayPage(link, error, dpWholeImage, complete)
        && (complete || ReadDisplayPage(link, error, dpRawPage1, complete));
    if (!ok && interrupted(link))
        return false;
    if (!ok) {
        closeLine(link);
        Beep();
        ShowError(error);
    }
    return ok;
}

bool ResetArchives(TUnitLink &link, const quint8 flags[14])
{
    // Flag i sets bit i: flags 0 and 3 give mask 0x9.
    quint32 mask = 0;
    for (int i = 0; i < 14; ++i)
        if (flags[i])
            mask |= quint32(1) << i;
    const TLinkStep step(link);
    if (!step.Entered())
        return false;
    // The wait cursor is set only in a GUI application, and it is restored before any message box.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (gui)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    if (link.Owner)
        link.Owner->RepaintPending();
    QString error;
    const bool ok = EraseArchives(link, error, link.UnitModel, mask);
    if (gui)
        QGuiApplication::restoreOverrideCursor();
    if (!ok && interrupted(link))
        return false;
    if (!ok) {
        // A failed erase drops the whole connection rather than only closing the line.
        disconnectLink(link);
        Beep();
        ShowError(error);
    }
    return ok;
}

} // namespace tw
