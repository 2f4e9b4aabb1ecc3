#include "link/GestReadArchives.h"

#include "model/Utils.h"
#include "link/Read.h"
#include "link/RecorderNotes.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "link/VeskSetup.h"
#include "setups/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/FilePaths.h"

#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <limits>
#include <optional>

namespace tw {

namespace {

// Archive positions: label id, status offsets of size and record count.
struct TArchivePosition {
    int label;
    int sizeOffset;
    int countOffset;
};

const TArchivePosition kPwhArchives[] = {
    {IDS_ARC_PWH_0, 19, 23}, {IDS_ARC_PWH_1, 29, 33}, {IDS_ARC_PWH_2, 39, 43}, {IDS_ARC_PWH_3, 49, 53}};
const TArchivePosition kTrsArchives[] = {{IDS_ARC_TRS_0, 25, 29}, {IDS_ARC_TRS_1, 42, 46}};
const TArchivePosition kVqmArchives[] = {
    {IDS_ARC_VQM_0, 31, 35},  {IDS_ARC_VQM_1, 39, 43}, {IDS_ARC_VQM_2, 47, 51}, {IDS_ARC_VQM_3, 55, 59},
    {IDS_ARC_VQM_4, 63, 67},  {IDS_ARC_VQM_5, 71, 75}, {IDS_ARC_VQM_6, 79, 83}, {IDS_ARC_VQM_7, 95, 99},
    {IDS_ARC_VQM_8, 87, 91}, {IDS_ARC_VQM_9, 111, 115}};
const TArchivePosition kFlkArchives[] = {{IDS_ARC_FLK_0, 25, 29}};

std::pair<const TArchivePosition *, int> Positions(int moduleType)
{
    switch (moduleType) {
    case mtPWH:
        return {kPwhArchives, 4};
    case mtTRS:
        return {kTrsArchives, 2};
    case mtVQM:
        return {kVqmArchives, 10};
    case mtFLK:
        return {kFlkArchives, 1};
    default:
        return {nullptr, 0};
    }
}

quint8 *Tx(TRArchiveDescr &d) { return reinterpret_cast<quint8 *>(d.TxBlock.data()); }
const quint8 *Rx(const TRArchiveDescr &d) { return reinterpret_cast<const quint8 *>(d.RxBlock.constData()); }

int Port(const TRArchiveDescr &d) { return d.Reading ? d.Reading->Com.ComPort : 0; }

// Fills the engine's request descriptor for one exchange of the prepared request.
void PrepareRequest(TRArchiveDescr &d, int txLength, int answerMax, int timeOut, int tries = kRequestTries)
{
    TLinkRequest &r = d.Request;
    r.TxBuf = Tx(d);
    r.TxLen = txLength;
    r.RxBuf = reinterpret_cast<quint8 *>(d.RxBlock.data());
    r.RxLen = answerMax;
    r.TimeOut = timeOut;
    r.Tries = tries;
    r.NodeId = d.Reading ? d.Reading->Com.NodeId : 0;
    r.Error = 0;
    r.Transparent = d.Reading ? d.Reading->Com.FastProtocol : 0;
}

// One whole exchange (with its tries) of the request in TxBlock.
bool Exchange(TRArchiveDescr &d, int txLength, int answerMax, int timeOut, int tries = kRequestTries)
{
    PrepareRequest(d, txLength, answerMax, timeOut, tries);
    if (!d.Line) {
        d.Request.Error = leNotOpen;
        d.ArchiveCaption = VeskComm_ErrorText(d.Request.Error);
        return false;
    }
    const bool exchanged = VeskComm_Transaction(*d.Line, Port(d), d.Request);
    if (VeskComm_CheckAnswer(*d.Line, exchanged, d.Request, d.CheckModemCall))
        return true;
    d.ArchiveCaption = VeskComm_ErrorText(d.Request.Error);
    return false;
}

bool UseBlockSize(const TRArchiveDescr &d)
{
    return d.Reading->ModuleType == mtVQM && !d.Settings.BackCompatibility && ((d.Settings.FeatureBits >> 9) & 1u) == 0;
}

bool CheckEcho(const TRArchiveDescr &d)
{
    return !d.Settings.BackCompatibility && (d.Settings.FeatureBits & 1u) == 0;
}

int DataBlockSize(const TRArchiveDescr &d) { return std::clamp(d.Settings.DataBlockSize, 1, kMaxDataBlockSize); }

// The socket connected again, and the unit there is the reading's.
bool Reconnect(TRArchiveDescr &d) { return d.ReconnectSocket && d.ReconnectSocket() && CheckReadingUnit(d); }

// Answer maximum of the identification request.
constexpr int kIdentificationAnswerMax = 100;

// The bytes a record keeps of the current archive, as a count.
quint64 BytesKept(const TRecovDescr &rec) { return quint64(std::max(rec.BytesRead, 0)); }

// Refuses what the unit sent: the reading stops with this text.
bool Refuse(TRArchiveDescr &d, const QString &why)
{
    d.AnswerRefused = 1;
    d.ArchiveCaption = why;
    return false;
}


void Trace(const TRArchiveDescr &d, int id, std::initializer_list<FormatArg> args)
{
    WriteBlockTrace(d.Settings.InstanceNumber, Format(id, args));
}

// Appends the block's data to the archive file; the counters move only after the
// data are on the disk.
bool AppendBlock(TRArchiveDescr &d, const quint8 *data, int length)
{
    QFile *f = d.ArchiveStream.get();
    if (f && f->write(reinterpret_cast<const char *>(data), length) == length && f->flush())
        return true;
    // A write cut short (the disk filled in the middle of it) gives no reason;
    // writing the rest again gives the system's.
    if (f && f->bytesToWrite() > 0)
        f->flush();
    d.FileFailed = 1;
    d.ArchiveCaption = Format(IDS_ARC_FILE_WRITE, {d.TempFileName, f ? f->errorString() : QString()});
    return false;
}

// Block answers that carry no block number (PWH, TRS, FLK, and VQM without the
// echo): only their turn on the line ties them to their request.
bool UnnumberedAnswers(const TRArchiveDescr &d)
{
    return d.Reading && (d.Reading->ModuleType != mtVQM || !CheckEcho(d));
}

// Answers read past before a request's own: more means the line is not sound.
constexpr int kMaxStrayAnswers = 4;
// The longest pause inside an answer already under way (ms): longer, it is noise.
constexpr int kAnswerGapTimeout = 2000;

// Where the data of a block answer start: after the code and length, and the
// archive's size and record count of a VQM answer.
int BlockDataOffset(const TRArchiveDescr &d) { return d.Reading->ModuleType == mtVQM ? 11 : 3; }

// The data of a block answer of `n` bytes (to the current block command); false
// when it holds no whole block.
bool BlockData(const TRArchiveDescr &d, const quint8 *a, int n, QByteArrayView &data)
{
    const int offset = BlockDataOffset(d);
    if (n < offset || a[0] != quint8(d.BlockCommand + 1))
        return false;
    const int length = qFromLittleEndian<qint16>(a + 1);
    if (length <= 0 || offset + length > n)
        return false;
    data = QByteArrayView(reinterpret_cast<const char *>(a + offset), length);
    return true;
}

// The current archive is untold: nothing of it is kept, the reading stops.
bool ArchiveUntold(TRArchiveDescr &d)
{
    ForgetArchiveRead(d);
    return Refuse(d, Format(IDS_ARC_ANSWERS_UNTOLD, {ArchiveLabel(d.Reading->ModuleType, d.CurrentArchive)}));
}

// Takes the current archive back to `bytes` in `blocks`: its file (the end of a
// VQM container) and its counters.
void CutArchiveTo(TRArchiveDescr &d, qint64 bytes, qint32 blocks)
{
    TRecovDescr &rec = *d.Reading;
    const qint64 read = std::max(rec.BytesRead, 0);
    const qint64 cut = read - std::clamp<qint64>(bytes, 0, read);
    if (cut > 0 && d.ArchiveStream) {
        // A VQM archive ends its container; any other has its file to itself.
        const qint64 end = rec.ModuleType == mtVQM ? d.ArchiveStream->size() - cut : read - cut;
        d.ArchiveStream->resize(end);
        d.ArchiveStream->seek(end);
    }
    rec.BytesRead = qint32(read - cut);
    rec.BlocksRead = std::max(blocks, 0);
    if (rec.ModuleType == mtVQM && d.CurrentArchive >= 0 && d.CurrentArchive < kArchiveCount) {
        qint32 &held = rec.ContainerBytes[size_t(d.CurrentArchive)];
        held = qint32(std::max<qint64>(held - cut, 0));
    }
    d.BytesDone -= std::min<quint64>(d.BytesDone, quint64(cut));
}

// Takes the block stored last off the archive's file and its counters: it is
// asked for again (the last block of an archive keeps its block number).
void DropLastBlock(TRArchiveDescr &d, int length)
{
    TRecovDescr &rec = *d.Reading;
    CutArchiveTo(d, std::max(rec.BytesRead, 0) - length, rec.BlocksRead);
    d.Order.Unfiled(rec.BytesRead, rec.BlocksRead);
}

// The baud rate of a serial line; 0 on a socket line.
quint32 LineBaudRate(const TRArchiveDescr &d)
{
    const int port = Port(d);
    if (!d.Line || d.Line->LinkMode != lmSerial || port < 0 || port >= kPortCount)
        return 0;
    return d.Line->PortTable[port].BaudRate;
}

// Reads the answers that wait on the line, sent to no request open now: each
// must repeat the block stored last. False when one does not (the archive is
// untold); noise that makes no answer is dropped.
bool PassWaitingAnswers(TRArchiveDescr &d)
{
    TUnitLink &line = *d.Line;
    for (int strays = 0; VeskComm_InputWaiting(line, Port(d)); ++strays) {
        int length = d.BlockAnswerMax;
        quint8 *rx = reinterpret_cast<quint8 *>(d.RxBlock.data());
        if (!VeskComm_ReadDataProtocol(line, Port(d), rx, length, kAnswerGapTimeout, d.Request.Transparent & 0xFF)) {
            if (VeskComm_Interrupted(VeskComm_GetLastErrorCode(line, Port(d))))
                return true; // the abort ends the reading
            LetLinePass(d);
            return true;
        }
        d.Order.Seen(length);
        QByteArrayView data;
        if (strays >= kMaxStrayAnswers || !BlockData(d, rx, length, data) || !d.Order.PassWaiting(data))
            return ArchiveUntold(d);
    }
    return true;
}

// The archive is no longer on the unit as its status gave it: what was read of
// it is all there is of those bytes now.
bool ArchiveCutWhileRead(TRArchiveDescr &d)
{
    TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    KeepTrustedBytes(d);
    if (rec.BytesRead > 0)
        rec.ArchiveCut = 1;
    return Refuse(d, Format(IDS_ARC_CUT_WHILE_READ,
                            {ArchiveLabel(rec.ModuleType, cur), d.ArchiveSizes[size_t(cur)], std::max(rec.BytesRead, 0)}));
}

} // namespace

QString ArchiveLabel(int moduleType, int archive)
{
    const auto [positions, count] = Positions(moduleType);
    if (archive < 0 || archive >= count)
        return QString();
    return LoadStr(positions[archive].label);
}

int ArchivePositionCount(int moduleType) { return Positions(moduleType).second; }

bool InitArchiveTransfer(TRArchiveDescr &d, TRecovDescr &reading, const QByteArray &status)
{
    d.Reading = &reading;
    d.TargetFolder = ExtractFilePath(reading.ReportFile);
    d.TxBlock = QByteArray(kBlockBufferSize, '\0');
    d.RxBlock = QByteArray(kBlockBufferSize, '\0');
    d.ReadingUnfinished = 1;
    d.ReadingStopped = 0;
    d.DiskFull = 0;
    d.FileFailed = 0;
    d.TempFileName = ChangeFileExt(reading.ReportFile, QStringLiteral(".tmp"));
    d.BytesDone = BytesKept(reading);
    d.AnswerRefused = 0;
    d.UnitCheck = 1;
    d.UnitStream = d.Line ? d.Line->SocketStream : 0;
    if (d.Line) {
        d.Settings.FeatureBits = d.Line->UnitOptions.FeatureBits;
        d.Settings.ModelA = d.Line->UnitOptions.ModelA;
        d.Settings.ModelB = d.Line->UnitOptions.ModelB;
    }
    SetArchiveTable(d, status);

    const bool vqm = reading.ModuleType == mtVQM;
    if (vqm && reading.SmartMode && !reading.ArchiveDone[kEventsArchive]) {
        d.CurrentArchive = kEventsArchive;
    } else {
        int i = 0;
        while (i < d.ArchiveCount && !(reading.ReadArchive[size_t(i)] && !reading.ArchiveDone[size_t(i)]))
            ++i;
        d.CurrentArchive = i;
    }

    // Nothing is written before the disk is known to have room.
    if (!CheckFreeSpace(d))
        return false;
    if (vqm && !PrepareVqmContainer(d))
        return false;
    return true;
}

bool CheckFreeSpace(TRArchiveDescr &d)
{
    const quint64 required = std::min<quint64>(d.BytesTotal, quint64(std::numeric_limits<qint64>::max()));
    if (!d.Reading || !HasFreeDiskSpace(d.Reading->ReportFile, qint64(required))) {
        d.DiskFull = 1;
        d.ArchiveCaption = LoadStr(IDS_ARC_DISK_FULL);
        return false;
    }
    d.SpaceChecked = d.BytesTotal;
    return true;
}

QString UnitSerialNumber(const TUnitLink &link) { return link.FullSerialNumber; }

QString ReadingSerialNumber(const TRecovDescr &reading)
{
    return reading.FullSerialNumber.isEmpty() ? reading.SerialNumber : reading.FullSerialNumber;
}

void SetReadingUnit(TRecovDescr &reading, const TUnitLink &link)
{
    // Both from the one answer: what its field keeps, and the whole number.
    reading.SerialNumber = link.FullSerialNumber.left(int(sizeof link.UnitTexts.SerialNumber) - 1);
    reading.FullSerialNumber = link.FullSerialNumber;
    reading.FirmwareVersion = fromAnsiField(link.UnitTexts.CpuFirmware, sizeof link.UnitTexts.CpuFirmware);
}

bool HasReadingUnit(const TRecovDescr &reading) { return !ComparableSerial(ReadingSerialNumber(reading)).isEmpty(); }

bool HasReadingData(const TRecovDescr &reading)
{
    if (reading.BytesRead > 0)
        return true;
    for (int i = 0; i < kArchiveCount; ++i)
        if (reading.ReadArchive[size_t(i)] && reading.ArchiveDone[size_t(i)])
            return true;
    return false;
}

bool PartialArchiveHeld(const TRArchiveDescr &d)
{
    const TRecovDescr *rec = d.Reading;
    if (!rec || !d.Resume || rec->BytesRead <= 0)
        return false;
    const qint64 floor = rec->ModuleType == mtVQM ? kContainerHeaderSize : 0;
    return QFileInfo(d.TempFileName).size() > floor;
}

bool ResumedArchiveCut(const TRArchiveDescr &d)
{
    const int cur = d.CurrentArchive;
    if (cur < 0 || cur >= d.ArchiveCount || cur >= kArchiveCount || d.ArchiveSkipped[size_t(cur)]
        || !PartialArchiveHeld(d))
        return false;
    const TRecovDescr &rec = *d.Reading;
    // Once cut, what the unit holds now (grown again or not) is no continuation.
    return rec.ArchiveCut || d.ArchiveSizes[size_t(cur)] < quint32(std::max(rec.ArchiveSize, rec.BytesRead));
}

bool NoteResumedArchiveCut(TRArchiveDescr &d)
{
    if (!ResumedArchiveCut(d))
        return false;
    d.Reading->ArchiveCut = 1;
    return true;
}

bool SameReadingUnit(const TRecovDescr &reading, const QString &serial, QString *why)
{
    const QString unit = ComparableSerial(serial);
    const QString own = ComparableSerial(ReadingSerialNumber(reading));
    // A unit is known by its serial number only: without one on either side
    // nothing tells two units apart.
    if (!unit.isEmpty() && unit == own)
        return true;
    if (why)
        *why = unit.isEmpty() || own.isEmpty() ? Format(IDS_ARC_UNIT_UNKNOWN, {reading.NodeName})
                                               : Format(IDS_ARC_OTHER_UNIT, {reading.NodeName, unit, own});
    return false;
}

bool CheckReadingUnit(TRArchiveDescr &d)
{
    if (d.UnitCheck < 0)
        return false;
    TUnitLink *line = d.Line;
    // A serial line, or a socket not connected now: no new unit to ask; the next
    // request fails on its own.
    if (!line || !d.Reading || line->LinkMode == lmSerial || !line->SocketStreamActive)
        return true;
    if (line->SocketStream == d.UnitStream)
        return d.UnitCheck > 0;
    const quint32 stream = line->SocketStream;
    d.UnitStream = stream;
    d.UnitCheck = 0;
    // The request goes out of the engine's own buffers: the block request they
    // hold is sent again after it.
    const QByteArray prepared = d.TxBlock.left(kBlockFraming);
    Tx(d)[0] = rqIdentification;
    const bool answered = Exchange(d, 1, kIdentificationAnswerMax, kBlockTimeout);
    d.TxBlock.replace(0, prepared.size(), prepared);
    if (!answered || line->SocketStream != stream)
        return false;
    TUnitTexts texts;
    QString serial;
    DecodeIdentificationAnswer(texts, Rx(d), d.Request.RxLen, &serial);
    QString why;
    if (!SameReadingUnit(*d.Reading, serial, &why)) {
        d.UnitCheck = -1;
        return Refuse(d, why);
    }
    d.UnitCheck = 1;
    return true;
}

bool SetArchiveTable(TRArchiveDescr &d, const QByteArray &status)
{
    const TRecovDescr &rec = *d.Reading;
    const auto [positions, count] = Positions(rec.ModuleType);
    d.ArchiveCount = count;
    d.BytesTotal = 0;
    auto u32 = [&](int offset) {
        return offset + 4 <= status.size() ? qFromLittleEndian<quint32>(status.constData() + offset) : 0u;
    };
    for (int i = 0; i < count; ++i) {
        quint32 size = u32(positions[i].sizeOffset);
        const quint32 records = u32(positions[i].countOffset);
        // A VQM archive without records is empty whatever its size; a count with
        // its top bit set is no count (StatusCountsFit).
        if (rec.ModuleType == mtVQM && records == 0)
            size = 0;
        d.ArchiveSizes[size_t(i)] = size;
        d.RecordCounts[size_t(i)] = records;
        if (rec.ReadArchive[size_t(i)] && !rec.ArchiveDone[size_t(i)])
            d.BytesTotal += size;
    }
    return true;
}

bool StatusCountsFit(TRArchiveDescr &d)
{
    const TRecovDescr &rec = *d.Reading;
    for (int i = 0; i < d.ArchiveCount && i < kArchiveCount; ++i) {
        const quint32 records = d.RecordCounts[size_t(i)];
        if (!rec.ReadArchive[size_t(i)] || rec.ArchiveDone[size_t(i)] || d.ArchiveSizes[size_t(i)] == 0
            || static_cast<qint32>(records) >= 0)
            continue;
        return Refuse(d, Format(IDS_ARC_COUNT_WRONG, {ArchiveLabel(rec.ModuleType, i), d.ArchiveSizes[size_t(i)],
                                                      QStringLiteral("0x") + QString::number(records, 16).toUpper()}));
    }
    return true;
}

bool ReadStatusRecord(TRArchiveDescr &d, QByteArray &status)
{
    Tx(d)[0] = rqStatus;
    if (!Exchange(d, 1, kStatusSize + 1, kBlockTimeout))
        return false;
    if (d.Request.RxLen == 0) {
        d.ArchiveCaption = LoadStr(IDS_LINK_UNDEFINED_ERROR);
        return false;
    }
    if (d.Request.RxLen < StatusAnswerMinLength(qint8(Rx(d)[1]))) {
        d.Request.Error = leAnswerLength;
        d.ArchiveCaption = VeskComm_ErrorText(leAnswerLength);
        return false;
    }
    // The link's decoder works on the unit state of the line: decode with the
    // reading's model flags and give the line its state back.
    TUnitLink &link = *d.Line;
    const int model = link.UnitModel;
    const TUnitStatus unitStatus = link.UnitStatus;
    const TUnitOptions options = link.UnitOptions;
    link.UnitOptions.ModelA = d.Settings.ModelA;
    link.UnitOptions.ModelB = d.Settings.ModelB;
    link.UnitStatus.Clear();
    DecodeStatusAnswer(link, Rx(d), d.Request.RxLen);
    status = QByteArray(reinterpret_cast<const char *>(link.UnitStatus.Data), kStatusSize);
    link.UnitModel = model;
    link.UnitStatus = unitStatus;
    link.UnitOptions = options;
    return true;
}

quint32 RecorderMask(const TRecovDescr &rec, bool enable)
{
    quint32 mask = 0;
    for (int i = 0; i < kArchiveCount; ++i) {
        const bool on = enable ? (rec.FirstArchiveRecorder[size_t(i)] || rec.ArchiveRecorder[size_t(i)])
                               : (!rec.ReadArchive[size_t(i)] && rec.ArchiveRecorder[size_t(i)]);
        if (on)
            mask |= 1u << i;
    }
    return mask;
}

bool RecorderMaskFits(int moduleType, quint32 mask)
{
    const int count = ArchivePositionCount(moduleType);
    return mask != 0 && count > 0 && count < 32 && (mask >> count) == 0;
}

bool SetRecorderState(TRArchiveDescr &d, bool enable, int tries, int timeOut)
{
    const TRecovDescr &rec = *d.Reading;
    const quint32 mask = RecorderMask(rec, enable);
    quint8 *tx = Tx(d);
    std::fill(tx, tx + 16, 0);
    tx[0] = rqRecorderState;
    tx[1] = static_cast<quint8>(SetupTypeToMode(rec.ModuleType));
    qToLittleEndian<quint32>(mask, tx + 2);
    return Exchange(d, 16, 1, timeOut, tries);
}

void BuildBlockRequest(TRArchiveDescr &d)
{
    const TRecovDescr &rec = *d.Reading;
    const quint32 block = static_cast<quint32>(rec.BlocksRead);
    const int cur = d.CurrentArchive;
    quint8 *tx = Tx(d);
    d.BlockAnswerMax = kBlockAnswerMax;
    switch (rec.ModuleType) {
    case mtPWH:
        tx[0] = rqArchiveBlock;
        tx[1] = static_cast<quint8>(cur + 7);
        qToLittleEndian<quint32>(block, tx + 2);
        d.BlockRequestLength = 6;
        break;
    case mtTRS:
        tx[0] = cur == 0 ? rqArchiveBlock : rqArchiveBlock2;
        qToLittleEndian<quint32>(block, tx + 1);
        d.BlockRequestLength = 5;
        break;
    case mtVQM:
        tx[0] = rqArchiveBlock;
        qToLittleEndian<quint32>(block, tx + 1);
        qToLittleEndian<quint16>(static_cast<quint16>(cur), tx + 5);
        d.BlockRequestLength = 7;
        if (UseBlockSize(d)) {
            const int size = DataBlockSize(d);
            qToLittleEndian<quint16>(static_cast<quint16>(size), tx + 7);
            d.BlockRequestLength = 9;
            d.BlockAnswerMax = size + kBlockFraming;
        }
        break;
    default:
        tx[0] = rqArchiveBlock;
        qToLittleEndian<quint32>(block, tx + 1);
        d.BlockRequestLength = 5;
        break;
    }
    d.BlockCommand = tx[0];
}

namespace {

bool SendPrepared(TRArchiveDescr &d)
{
    PrepareRequest(d, d.BlockRequestLength, d.BlockAnswerMax, kBlockTimeout);
    if (!d.Line) {
        d.Request.Error = leNotOpen;
        d.ArchiveCaption = VeskComm_ErrorText(d.Request.Error);
        return false;
    }
    if (VeskComm_SendDataProtocol(*d.Line, Port(d), Tx(d), d.BlockRequestLength, kBlockTimeout, d.Request.NodeId,
                                  d.Request.Transparent & 0xFF))
        return true;
    d.Request.Error = VeskComm_GetLastErrorCode(*d.Line, Port(d));
    d.ArchiveCaption = VeskComm_ErrorText(d.Request.Error);
    return false;
}

} // namespace

bool SendBlockRequest(TRArchiveDescr &d)
{
    d.BlockTriesLeft = kRequestTries;
    if (d.Line)
        VeskComm_Flush(*d.Line, Port(d), true, true);
    return SendPrepared(d);
}

bool SendNextBlockRequest(TRArchiveDescr &d, bool blockStored)
{
    if (!d.Line)
        return SendBlockRequest(d);
    d.BlockTriesLeft = kRequestTries;
    if (d.Order.TakeDropBeforeRequest()) {
        LetLinePass(d);
    } else if (!blockStored || !UnnumberedAnswers(d)) {
        // An answer with its block number tells itself apart; after an answer not
        // filed the same block is asked again: what waits can only be let pass.
        if (VeskComm_InputWaiting(*d.Line, Port(d)))
            LetLinePass(d);
    } else if (!PassWaitingAnswers(d)) {
        return false;
    }
    return SendPrepared(d);
}

void LetLinePass(TRArchiveDescr &d)
{
    if (!d.Line)
        return;
    const int longest = d.Order.LongestAnswer() > 0 ? d.Order.LongestAnswer() : d.BlockAnswerMax;
    const TAnswerQuiet quiet = AnswerQuiet(LineBaudRate(d), longest);
    VeskComm_DropInputUntilQuiet(*d.Line, Port(d), quiet.LineMs, quiet.WireMs);
}

bool ConfirmArchiveAnswers(TRArchiveDescr &d)
{
    if (!d.Line)
        return true;
    TUnitLink &line = *d.Line;
    const bool transparent = (d.Reading->Com.FastProtocol & 0xFF) != 0;
    const bool numbered = !UnnumberedAnswers(d);
    const quint8 probe = rqStatus;
    bool read = VeskComm_SendDataProtocol(line, Port(d), &probe, 1, kBlockTimeout, d.Reading->Com.NodeId, transparent);
    quint8 *rx = reinterpret_cast<quint8 *>(d.RxBlock.data());
    for (int strays = 0; read; ++strays) {
        int length = kBlockAnswerMax;
        read = VeskComm_ReadDataProtocol(line, Port(d), rx, length, kBlockTimeout, transparent);
        if (!read)
            break;
        if (length >= 1 && rx[0] == quint8(rqStatus + 1))
            return true;
        // Before the status: an answer sent to an earlier request. One with its
        // block number holds a block already filed or asked again; without, only a
        // repeat of the last block leaves every block where it belongs.
        QByteArrayView data;
        const bool block = BlockData(d, rx, length, data);
        if (strays >= kMaxStrayAnswers || !block || (!numbered && !d.Order.PassWaiting(data)))
            return ArchiveUntold(d);
    }
    // Not confirmed: the last block counts as not received and is asked for again.
    d.Request.Error = VeskComm_GetLastErrorCode(line, Port(d));
    d.ArchiveCaption = VeskComm_ErrorText(d.Request.Error);
    DropLastBlock(d, d.Order.LastLength());
    return false;
}

void ForgetArchiveRead(TRArchiveDescr &d)
{
    CutArchiveTo(d, 0, 0);
    d.Order.Start(0, 0);
}

void KeepTrustedBytes(TRArchiveDescr &d)
{
    const TRecovDescr &rec = *d.Reading;
    if (!d.ArchiveStream || !d.Order.Doubted() || d.Order.TrustedBytes() >= rec.BytesRead)
        return;
    CutArchiveTo(d, d.Order.TrustedBytes(), d.Order.TrustedBlocks());
    d.Order.Start(rec.BytesRead, rec.BlocksRead);
}

bool ResendBlockRequest(TRArchiveDescr &d) { return SendPrepared(d); }

bool ReceiveBlock(TRArchiveDescr &d)
{
    TLinkRequest &r = d.Request;
    r.RxLen = d.BlockAnswerMax;
    r.Error = 0;
    bool received = false;
    if (d.Line) {
        int length = d.BlockAnswerMax;
        received = VeskComm_ReadDataProtocol(*d.Line, Port(d), r.RxBuf, length, kBlockTimeout, r.Transparent & 0xFF);
        r.RxLen = received ? length : 0;
        if (!received) {
            r.Error = VeskComm_GetLastErrorCode(*d.Line, Port(d));
            if (!VeskComm_Interrupted(r.Error) && d.Line->LinkMode == lmDialupSocket && d.Line->Owner && !d.Line->Owner->IsRasConnected())
                r.Error = leConnectionDropped;
        }
    } else {
        r.Error = leNotOpen;
    }
    if (d.Line && VeskComm_CheckAnswer(*d.Line, received, r, d.CheckModemCall))
        return true;
    d.ArchiveCaption = VeskComm_ErrorText(r.Error);
    return false;
}

namespace {

// Files the data of the block asked for; false when the archive goes on (its
// next block is prepared) or the file failed.
bool FileBlock(TRArchiveDescr &d, QByteArrayView data, int &badBlocks)
{
    TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    const int length = int(data.size());
    if (BytesKept(rec) + quint64(length) > d.ArchiveSizes[size_t(cur)])
        return Refuse(d, Format(IDS_ARC_PAST_SIZE, {d.ArchiveSizes[size_t(cur)], ArchiveLabel(rec.ModuleType, cur)}));
    if (!AppendBlock(d, reinterpret_cast<const quint8 *>(data.data()), length))
        return false;
    badBlocks = 0;
    if (rec.ModuleType == mtVQM) {
        rec.ContainerBytes[size_t(cur)] += length;
        rec.ArchiveSize = static_cast<qint32>(
            std::min<quint32>(d.ArchiveSizes[size_t(cur)], quint32(std::numeric_limits<qint32>::max())));
    }
    rec.BytesRead += length;
    d.BytesDone += quint64(length);
    const bool complete = d.ArchiveSizes[size_t(cur)] <= static_cast<quint32>(rec.BytesRead);
    if (!complete) {
        rec.BlocksRead += 1;
        BuildBlockRequest(d);
    }
    d.Order.Filed(data, rec.BytesRead, rec.BlocksRead);
    return complete;
}

// A bad answer: the same block is asked for again (on a new connection where
// there is one).
bool BadBlock(TRArchiveDescr &d, int &badBlocks)
{
    ++badBlocks;
    Reconnect(d);
    return false;
}

// A PWH, TRS or FLK block answer.
bool ProcessUnitBlock(TRArchiveDescr &d, int &badBlocks)
{
    const quint8 *a = Rx(d);
    const int n = d.Request.RxLen;
    const int length = n >= 3 ? qFromLittleEndian<qint16>(a + 1) : 0;
    // A whole answer without data for a block the status gave: the archive
    // is no longer there to be read.
    if (n >= 3 && length == 0)
        return ArchiveCutWhileRead(d);
    // A length that is not positive or runs past the answer: the same block
    // is asked for again.
    if (length <= 0 || 3 + length > n)
        return BadBlock(d, badBlocks);
    const QByteArrayView data(reinterpret_cast<const char *>(a + 3), length);
    if (d.Order.Judge(data) == TAnswerOrder::SetAside) {
        ++badBlocks;
        return false;
    }
    return FileBlock(d, data, badBlocks);
}

// A VQM block answer: the archive's size and record count lead the data, and
// the block echo (when the unit has it) follows them.
bool ProcessVqmBlock(TRArchiveDescr &d, int &badBlocks)
{
    TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    const quint8 *a = Rx(d);
    const int n = d.Request.RxLen;
    const int length = n >= 3 ? qFromLittleEndian<qint16>(a + 1) : 0;
    // The archive's size leads every answer: one smaller than the status's shows
    // the archive emptied or cut, whatever the block brings.
    if (n >= 11 && qFromLittleEndian<quint32>(a + 3) < d.ArchiveSizes[size_t(cur)])
        return ArchiveCutWhileRead(d);
    const bool echo = CheckEcho(d);
    if (length <= 0 || (echo ? kBlockFraming : 11) + length > n) {
        Trace(d, IDS_ARC_TRACE_DATA, {length, BlockTraceNode(d.Reading)});
        return BadBlock(d, badBlocks);
    }
    const QByteArrayView data(reinterpret_cast<const char *>(a + 11), length);
    if (echo) {
        const quint32 block = qFromLittleEndian<quint32>(a + 11 + length);
        const qint16 archive = qFromLittleEndian<qint16>(a + 15 + length);
        if (archive != cur || block != static_cast<quint32>(rec.BlocksRead)) {
            // Out of turn: what is still on its way is let pass before the block
            // is asked again.
            d.Order.OutOfTurn();
            BuildBlockRequest(d);
            if (archive != cur)
                Trace(d, IDS_ARC_TRACE_TYPE, {int(archive), cur, BlockTraceNode(d.Reading)});
            else
                Trace(d, IDS_ARC_TRACE_BLOCK, {block, rec.BlocksRead, BlockTraceNode(d.Reading)});
            return BadBlock(d, badBlocks);
        }
    } else if (d.Order.Judge(data) == TAnswerOrder::SetAside) {
        ++badBlocks;
        return false;
    }
    // The archive is the size the status gave: an answer that says otherwise, or
    // brings more, is not followed.
    const quint32 size = d.ArchiveSizes[size_t(cur)];
    const quint32 reported = qFromLittleEndian<quint32>(a + 3);
    if (reported != size)
        return Refuse(d, Format(IDS_ARC_SIZE_CHANGED, {ArchiveLabel(rec.ModuleType, cur), reported, size}));
    const quint32 records = qFromLittleEndian<quint32>(a + 7);
    const bool complete = FileBlock(d, data, badBlocks);
    if (!d.FileFailed && !d.AnswerRefused)
        d.RecordCounts[size_t(cur)] = records;
    return complete;
}

} // namespace

bool ProcessBlock(TRArchiveDescr &d, int &badBlocks)
{
    d.Order.Seen(d.Request.RxLen);
    return d.Reading->ModuleType == mtVQM ? ProcessVqmBlock(d, badBlocks) : ProcessUnitBlock(d, badBlocks);
}

void SkipArchivesWithoutEvents(TRArchiveDescr &d)
{
    const TRecovDescr &rec = *d.Reading;
    const quint32 mask = EventsArchiveMask(d.TempFileName);
    for (int k = 0; k < d.ArchiveCount && k < kArchiveCount; ++k)
        if (rec.ReadIfEvents[size_t(k)] && !(mask & (1u << k)))
            d.ArchiveSkipped[size_t(k)] = 1;
}

bool NextArchive(TRArchiveDescr &d)
{
    TRecovDescr &rec = *d.Reading;
    const bool vqm = rec.ModuleType == mtVQM;
    const int previous = d.CurrentArchive;
    const bool inRange = previous >= 0 && previous < d.ArchiveCount;
    bool done = true;
    // A file step that failed already (before the erase) left its bytes where
    // its message says: nothing more is done to them.
    if (inRange && d.FileFailed)
        return false;
    if (inRange) {
        if (vqm && d.ContainerHeader[size_t(previous)] != 0 && d.ArchiveStream)
            WriteContainerHeader(d);
        if (!d.ArchiveSkipped[size_t(previous)])
            done = CloseArchiveFile(d) && !d.FileFailed;
        if (d.FileFailed)
            return false;
    }

    int i = previous + 1;
    if (vqm && rec.SmartMode && previous == kEventsArchive) {
        SkipArchivesWithoutEvents(d);
        i = 0;
    }
    for (; i < d.ArchiveCount; ++i) {
        if (vqm && rec.SmartMode && i == kEventsArchive)
            continue;
        if (rec.ReadArchive[size_t(i)] && !rec.ArchiveDone[size_t(i)])
            break;
    }
    const bool allDone = i >= d.ArchiveCount;

    if (inRange)
        rec.ArchiveDone[size_t(previous)] = vqm ? 1 : (done ? 1 : 0);
    if (vqm && allDone && QFileInfo::exists(d.TempFileName))
        FinishContainer(d, previous);

    rec.BytesRead = 0;
    rec.BlocksRead = 0;
    d.Resume = 0;
    d.CurrentArchive = std::min(i, d.ArchiveCount);
    return allDone;
}

bool EraseCurrentArchive(TRArchiveDescr &d)
{
    const TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    quint32 mask = 0;
    if (cur >= 0 && cur < kArchiveCount && rec.ReadArchive[size_t(cur)])
        mask = 1u << cur;
    quint8 *tx = Tx(d);
    std::fill(tx, tx + 16, 0);
    tx[0] = rqEraseArchives;
    tx[1] = static_cast<quint8>(SetupTypeToMode(rec.ModuleType));
    qToLittleEndian<quint32>(mask, tx + 2);
    return Exchange(d, 16, 1, kEraseTimeout);
}

bool CheckTransferLink(TRArchiveDescr &d)
{
    TLinkRequest &r = d.Request;
    if (!d.Line) {
        r.Error = leNotOpen;
    } else if (d.CheckModemCall && d.Line->Owner && !d.Line->Owner->IsModemCallConnected()) {
        r.Error = leModemDisconnected;
    } else {
        r.Error = VeskComm_GetLastErrorCode(*d.Line, Port(d));
        if (!(d.Line->LinkMode == lmDialupSocket && d.Line->Owner && !d.Line->Owner->IsRasConnected()))
            return true;
        r.Error = leConnectionDropped;
    }
    d.ArchiveCaption = VeskComm_ErrorText(r.Error);
    return false;
}

bool AbortArchiveTransfer(TRArchiveDescr &d)
{
    const int cur = d.CurrentArchive;
    const bool skipped = cur >= 0 && cur < kArchiveCount && d.ArchiveSkipped[size_t(cur)];
    KeepTrustedBytes(d);
    if (!skipped && d.ArchiveStream) {
        d.ArchiveStream->close();
        d.ArchiveStream.reset();
    }
    const QString cause = d.FileFailed || d.AnswerRefused ? d.ArchiveCaption : VeskComm_ErrorText(d.Request.Error);
    d.ArchiveCaption = LoadStr(IDS_ARC_READ_ERROR) + cause;
    return true;
}

void InitSetupTransfer(TRArchiveDescr &d, TRecovDescr &reading)
{
    d.Reading = &reading;
    d.TxBlock = QByteArray(kBlockBufferSize, '\0');
    d.RxBlock = QByteArray(kBlockBufferSize, '\0');
    d.FileFailed = 0;
    d.SetupRecord.reset();
}

bool LoadSetupForSend(TRArchiveDescr &d)
{
    auto record = std::make_unique<SetupRecord>();
    const SetupFileResult result = ReadSetupFile(d.SetupFileName, d.Reading->ModuleType, *record, SetupReader::Transfer);
    if (!result) {
        d.ArchiveCaption = result.errorText;
        d.FileFailed = result.status == SetupFileStatus::CannotOpen || result.status == SetupFileStatus::CannotRead;
        return false;
    }
    d.SetupRecord = std::move(record);
    return true;
}

namespace {

// Asks for a setup part: the answer's bytes after its code, or false with
// "Error reading setup. " and the link's text (also for an answer whose length
// `fits` refuses: nothing of it is taken).
bool ReceiveSetupPart(TRArchiveDescr &d, quint8 code, int answerMax, const std::function<bool(qsizetype)> &fits,
                      QByteArrayView &image)
{
    Tx(d)[0] = code;
    if (!Exchange(d, 1, answerMax, kBlockTimeout)) {
        d.ArchiveCaption = LoadStr(IDS_ARC_SETUP_READ_ERROR) + d.ArchiveCaption;
        return false;
    }
    const int length = std::clamp(int(d.Request.RxLen), 1, answerMax);
    if (!fits(length - 1)) {
        d.Request.Error = leAnswerLength;
        d.ArchiveCaption = LoadStr(IDS_ARC_SETUP_READ_ERROR) + VeskComm_ErrorText(leAnswerLength);
        return false;
    }
    image = QByteArrayView(d.RxBlock.constData() + 1, length - 1);
    return true;
}

bool SendSetupPart(TRArchiveDescr &d, quint8 code, const QByteArray &image, int timeOut)
{
    quint8 *tx = Tx(d);
    tx[0] = code;
    std::copy(image.cbegin(), image.cend(), tx + 1);
    if (Exchange(d, 1 + int(image.size()), 1, timeOut))
        return true;
    d.ArchiveCaption = LoadStr(IDS_ARC_SETUP_ERROR) + d.ArchiveCaption;
    return false;
}

} // namespace

bool SendSetupImage(TRArchiveDescr &d)
{
    if (!d.SetupRecord)
        return false;
    if (auto *vqm = std::get_if<TVQMSetup>(d.SetupRecord.get()))
        vqm->setNodeName(d.Reading->NodeName);
    return SendSetupPart(d, rqWriteSetup, PackSetupImage(*d.SetupRecord), kSetupImageTimeout);
}

bool SendSetupExtra(TRArchiveDescr &d)
{
    const auto *pwh = d.SetupRecord ? std::get_if<TPWHSetup>(d.SetupRecord.get()) : nullptr;
    if (!pwh)
        return false;
    return SendSetupPart(d, rqWriteSetupExtra, PackPwhExtraImage(*pwh), kBlockTimeout);
}

bool ReceiveSetupImage(TRArchiveDescr &d, bool rtuModel)
{
    QByteArrayView image;
    const int type = d.Reading->ModuleType;
    if (!ReceiveSetupPart(d, rqReadSetup, kSetupImageRequestLength,
                          [type](qsizetype length) { return SetupAnswerLengthFits(type, length); }, image))
        return false;
    auto record = std::make_unique<SetupRecord>();
    QString error;
    if (!UnpackSetupImage(d.Reading->ModuleType, image, rtuModel, *record, &error)) {
        d.ArchiveCaption = error.isEmpty() ? LoadStr(IDS_INVALID_SETUP_TYPE) : error;
        return false;
    }
    d.SetupRecord = std::move(record);
    return true;
}

bool ReceiveSetupExtra(TRArchiveDescr &d)
{
    auto *pwh = d.SetupRecord ? std::get_if<TPWHSetup>(d.SetupRecord.get()) : nullptr;
    if (!pwh)
        return false;
    QByteArrayView image;
    // The code byte and the whole extra part.
    if (!ReceiveSetupPart(d, rqReadSetupExtra, 1 + int(kPwhExtraImageSize), SetupExtraAnswerLengthFits, image))
        return false;
    UnpackPwhExtraImage(*pwh, image);
    return true;
}

// ---------------------------------------------------------------------------------

TArchiveReader::TArchiveReader(TRArchiveDescr &descr, TOptions options) : d_(descr), options_(std::move(options)) {}

bool TArchiveReader::RecorderNeeded(bool enable) const
{
    const TRecovDescr &rec = *d_.Reading;
    if (rec.ModuleType == mtVQM)
        return false;
    if (!enable)
        return rec.RecorderOn;
    if (!rec.FirstRecorderOn && !rec.RecorderOn)
        return false;
    if (rec.FirstRecorderOn != rec.RecorderOn && options_.ConfirmEnableRecorder)
        return options_.ConfirmEnableRecorder();
    return true;
}

TArchiveReader::TEvent TArchiveReader::Fail(TState where, bool abortTransfer)
{
    if (abortTransfer)
        AbortArchiveTransfer(d_);
    failedState_ = where;
    state_ = stFailed;
    return evFailed;
}

TArchiveReader::TEvent TArchiveReader::Step()
{
    if (stepping_)
        return evBusy;
    std::optional<TLinkStep> linkStep;
    if (d_.Line) {
        linkStep.emplace(*d_.Line);
        if (!linkStep->Entered())
            return evBusy;
    }
    stepping_ = true;
    const TEvent event = RunStep();
    stepping_ = false;
    // Abort came while the step waited: the reading ends now, as it would have
    // ended right after the step.
    if (abortPending_) {
        abortPending_ = false;
        AbortNow();
    }
    return event;
}

TArchiveReader::TEvent TArchiveReader::UnitNotConfirmed()
{
    switch (state_) {
    case stReadBlock:
        if (UnitChanged())
            return Fail(stReadBlock, true);
        // As a block that did not come: the retry connects again and asks anew.
        state_ = stRetryBlock;
        return evReceiveFailed;
    case stArchiveDone:
        // The archive read stays in its file, not erased.
        eraseFailed_ = true;
        state_ = stNextArchive;
        return evEraseFailed;
    case stEnableRecorder:
        enableFailed_ = true;
        return Fail(stEnableRecorder, false);
    default:
        return Fail(state_, state_ == stOpenArchive || UnitChanged());
    }
}

TArchiveReader::TEvent TArchiveReader::RunStep()
{
    // A connection made since the unit was identified (by the retries below, or by
    // anyone else) says which unit answers before anything more is asked on it.
    // The retry step connects again and asks on its own.
    const bool asking = state_ != stCompleted && state_ != stFailed && state_ != stNextArchive && state_ != stRetryBlock;
    if (asking && !CheckReadingUnit(d_))
        return UnitNotConfirmed();
    switch (state_) {
    case stDisableRecorder:
        return DisableRecorderStep();
    case stReadStatus:
        return ReadStatusStep();
    case stOpenArchive:
        return OpenArchiveStep();
    case stReadBlock:
        return ReadBlockStep();
    case stRetryBlock:
        return RetryBlockStep();
    case stArchiveDone:
        return ArchiveDoneStep();
    case stNextArchive:
        return NextArchiveStep();
    case stEnableRecorder:
        return EnableRecorderStep();
    case stCompleted:
    case stFailed:
        break;
    }
    return evIdle;
}

TArchiveReader::TEvent TArchiveReader::DisableRecorderStep()
{
    TRecovDescr &rec = *d_.Reading;
    state_ = stReadStatus;
    // Recorders an earlier reading of the unit left off (its note is still on
    // the disk) count as on: this reading switches them back on at its end.
    // A note that names recorders the module does not have is left to the
    // connection, which puts it aside with a line.
    for (const TRecorderNote &noted : FindRecorderNotes(ReadingSerialNumber(rec), rec.NodeName).Notes) {
        if (noted.ModuleType != rec.ModuleType || !RecorderMaskFits(rec.ModuleType, noted.Mask))
            continue;
        for (int i = 0; i < kArchiveCount; ++i)
            if ((noted.Mask >> i) & 1u)
                rec.ArchiveRecorder[size_t(i)] = rec.FirstArchiveRecorder[size_t(i)] = 1;
        rec.RecorderOn = rec.FirstRecorderOn = 1;
    }
    if (!RecorderNeeded(false))
        return evRecorderUnchanged;
    // Noted before they go off: a reading that never gets to switch them back
    // on leaves word of them for the next connection.
    TRecorderNote note;
    note.SerialNumber = ReadingSerialNumber(rec);
    note.NodeName = rec.NodeName;
    note.ModuleType = rec.ModuleType;
    note.Mask = RecorderMask(rec, true);
    QString error;
    if (note.Mask != 0 && !NoteRecordersOff(note, &error)) {
        d_.ArchiveCaption = Format(LoadStr(IDS_LINK_RECORDER_NOTE_FAILED), {error});
        return Fail(stDisableRecorder, false);
    }
    if (options_.RecorderSwitching)
        options_.RecorderSwitching(false);
    // Possibly off from the moment the request goes out: an answer lost or
    // garbled after the unit switched them off still gets them switched back.
    recordersOff_ = true;
    if (!SetRecorderState(d_, false))
        return Fail(stDisableRecorder, false);
    return evRecorderSwitched;
}

TArchiveReader::TEvent TArchiveReader::ReadStatusStep()
{
    if (ReadStatusRecord(d_, status_)) {
        SetArchiveTable(d_, status_);
        if (!StatusCountsFit(d_))
            return Fail(stReadStatus, false);
        // The status read now may give more than the caller's had room for.
        if (d_.BytesTotal > d_.SpaceChecked && !CheckFreeSpace(d_))
            return Fail(stReadStatus, false);
        state_ = stOpenArchive;
        return evStatusRead;
    }
    if (options_.RetryStatusAfterReconnect && Reconnect(d_))
        return evStatusWaiting;
    return Fail(stReadStatus, false);
}

TArchiveReader::TEvent TArchiveReader::OpenArchiveStep()
{
    TRecovDescr &rec = *d_.Reading;
    const int cur = d_.CurrentArchive;
    if (cur < 0 || cur >= d_.ArchiveCount) {
        state_ = stNextArchive;
        return Step();
    }
    if (d_.ArchiveSkipped[size_t(cur)]) {
        rec.ArchiveDone[size_t(cur)] = 1;
        state_ = options_.EraseSkippedArchives ? stArchiveDone : stNextArchive;
        return evArchiveSkipped;
    }
    // Bytes read of an archive that the unit no longer holds as it was: the
    // archive is neither continued nor done, and what was read stays.
    if (NoteResumedArchiveCut(d_)) {
        const QString label = ArchiveLabel(rec.ModuleType, cur);
        const qint32 had = std::max(rec.ArchiveSize, rec.BytesRead);
        const quint32 now = d_.ArchiveSizes[size_t(cur)];
        // Cut at an earlier attempt: what the unit gives now does not show it.
        QString why = now < quint32(had) ? Format(IDS_ARC_RESUMED_CUT, {label, now, had, rec.BytesRead})
                                         : Format(IDS_ARC_RESUMED_CUT_BEFORE, {label, rec.BytesRead});
        // The partial file is the only copy now: the list says so first.
        QString error;
        if (options_.KeepOnlyCopy && !options_.KeepOnlyCopy(error))
            why += QLatin1Char(' ') + error;
        Refuse(d_, why);
        return Fail(stOpenArchive, true);
    }
    // The record counts an archive's bytes in 31 bits.
    if (d_.ArchiveSizes[size_t(cur)] > quint32(std::numeric_limits<qint32>::max())) {
        Refuse(d_, Format(IDS_ARC_SIZE_TOO_LARGE, {ArchiveLabel(rec.ModuleType, cur), d_.ArchiveSizes[size_t(cur)]}));
        return Fail(stOpenArchive, true);
    }
    const bool hasRecords = OpenArchiveFile(d_);
    if (d_.FileFailed)
        return Fail(stOpenArchive, true);
    if (!hasRecords) {
        state_ = stNextArchive;
        return evArchiveEmpty;
    }
    BuildBlockRequest(d_);
    d_.Order.Start(rec.BytesRead, rec.BlocksRead);
    if (!SendBlockRequest(d_))
        return Fail(stOpenArchive, true);
    badBlocks_ = 0;
    state_ = stReadBlock;
    return evArchiveOpened;
}

TArchiveReader::TEvent TArchiveReader::ReadBlockStep()
{
    if (!ReceiveBlock(d_)) {
        state_ = stRetryBlock;
        return evReceiveFailed;
    }
    const int before = badBlocks_;
    const bool complete = ProcessBlock(d_, badBlocks_);
    if (d_.FileFailed || d_.AnswerRefused)
        return Fail(stReadBlock, true);
    // A bad block made a new connection: its unit is confirmed first.
    if (!CheckReadingUnit(d_))
        return UnitNotConfirmed();
    if (badBlocks_ > kMaxBadBlocks) {
        d_.Request.Error = kBadBlockError;
        return Fail(stReadBlock, true);
    }
    if (complete) {
        // Nothing may be left on its way from an earlier request.
        if (!ConfirmArchiveAnswers(d_)) {
            if (d_.AnswerRefused)
                return Fail(stReadBlock, true);
            state_ = stRetryBlock;
            return evReceiveFailed;
        }
        state_ = stArchiveDone;
        return evArchiveComplete;
    }
    // A request that cannot be sent shows as a failed receive next step.
    if (!SendNextBlockRequest(d_, badBlocks_ == 0) && d_.AnswerRefused)
        return Fail(stReadBlock, true);
    return badBlocks_ > before ? evBlockRejected : evBlockStored;
}

TArchiveReader::TEvent TArchiveReader::RetryBlockStep()
{
    // A line that stands has no error of its own: the reading then ends with
    // the failed receive's.
    const int received = d_.Request.Error;
    if (!CheckTransferLink(d_))
        return Fail(stRetryBlock, true);
    d_.BlockTriesLeft -= 1;
    if (d_.BlockTriesLeft <= 0) {
        if (d_.Request.Error == 0)
            d_.Request.Error = received;
        return Fail(stRetryBlock, true);
    }
    Reconnect(d_);
    if (UnitChanged())
        return Fail(stRetryBlock, true);
    // Nothing is asked of a unit not identified: the next try connects again.
    if (!CheckReadingUnit(d_))
        return evReceiveFailed;
    // The rest of a garbled answer, or one late to its request, is let pass
    // before the block is asked again.
    if (d_.Line && VeskComm_InputWaiting(*d_.Line, Port(d_)))
        LetLinePass(d_);
    ResendBlockRequest(d_);
    state_ = stReadBlock;
    return evBlockAskedAgain;
}

TArchiveReader::TEvent TArchiveReader::ArchiveDoneStep()
{
    TRecovDescr &rec = *d_.Reading;
    state_ = stNextArchive;
    eraseFailed_ = false;
    if (!rec.EraseAfterRead)
        return evArchiveKept;
    // What the erase leaves only on this computer is on its disk, and on the
    // recovery list, before the unit is asked to erase it.
    if (!SecureArchiveBeforeErase(d_, options_.BeforeArchiveRename)) {
        eraseFailed_ = true;
        return evEraseFailed;
    }
    if (options_.BeforeErase) {
        QString error;
        if (!options_.BeforeErase(error)) {
            d_.ArchiveCaption = error;
            eraseFailed_ = true;
            return evEraseFailed;
        }
    }
    // The file may have gone meanwhile (the recovery list was written, the
    // event loop ran): the unit keeps what no file holds.
    if (!SecuredArchiveInPlace(d_)) {
        eraseFailed_ = true;
        return evEraseFailed;
    }
    bool erased = EraseCurrentArchive(d_);
    if (!erased && options_.RetryEraseAfterReconnect && Reconnect(d_)) {
        if (options_.EraseRetrying)
            options_.EraseRetrying();
        DelaySeconds(0, 500);
        erased = SecuredArchiveInPlace(d_) && EraseCurrentArchive(d_);
    }
    eraseFailed_ = !erased;
    return erased ? evArchiveErased : evEraseFailed;
}

TArchiveReader::TEvent TArchiveReader::NextArchiveStep()
{
    allDone_ = NextArchive(d_);
    if (d_.FileFailed || eraseFailed_)
        return Fail(stNextArchive, false);
    state_ = allDone_ ? stEnableRecorder : stOpenArchive;
    return evArchiveClosed;
}

TArchiveReader::TEvent TArchiveReader::EnableRecorderStep()
{
    TRecovDescr &rec = *d_.Reading;
    state_ = stCompleted;
    if (!RecorderNeeded(true)) {
        // Left off when the operator chose so: no note brings them back.
        recordersOff_ = false;
        ForgetRecorderNotes(ReadingSerialNumber(rec), rec.ModuleType, rec.NodeName);
        return evRecorderUnchanged;
    }
    if (options_.RecorderSwitching)
        options_.RecorderSwitching(true);
    if (!SetRecorderState(d_, true)) {
        enableFailed_ = true;
        return Fail(stEnableRecorder, false);
    }
    recordersOff_ = false;
    ForgetRecorderNotes(ReadingSerialNumber(rec), rec.ModuleType, rec.NodeName);
    return evRecorderSwitched;
}

void TArchiveReader::Abort()
{
    aborted_ = true;
    if (stepping_) {
        abortPending_ = true;
        if (d_.Line)
            d_.Line->Abort();
        return;
    }
    AbortNow();
}

TArchiveReader::TEvent TArchiveReader::RestoreRecorders(bool aborted)
{
    if (!recordersOff_)
        return evRecorderUnchanged;
    if (stepping_)
        return evBusy;
    if (enableFailed_) {
        recordersOff_ = false;
        return evFailed;
    }
    // Another unit answers on the line: nothing is asked of it. The reading's
    // text stays.
    if (UnitChanged()) {
        recordersOff_ = false;
        return evFailed;
    }
    if (!d_.Line || !d_.Line->OnLine) {
        recordersOff_ = false;
        d_.Request.Error = leNotOpen;
        d_.ArchiveCaption = VeskComm_ErrorText(leNotOpen);
        return evFailed;
    }
    TLinkStep step(*d_.Line);
    if (!step.Entered())
        return evBusy;
    recordersOff_ = false;
    if (!CheckReadingUnit(d_))
        return evFailed;
    // After an abort the operator waits for the end: the tries are short, and the
    // note brings them back at the next connection when the unit does not answer.
    const bool restored = SetRecorderState(d_, true, 2, aborted || aborted_ ? kRestoreAfterAbortTimeout : kBlockTimeout);
    if (!restored)
        return evFailed;
    ForgetRecorderNotes(ReadingSerialNumber(*d_.Reading), d_.Reading->ModuleType, d_.Reading->NodeName);
    return evRecorderSwitched;
}

int TArchiveReader::CurrentPercent() const
{
    const int cur = d_.CurrentArchive;
    if (cur < 0 || cur >= kArchiveCount || d_.ArchiveSizes[size_t(cur)] == 0 || d_.Reading->BytesRead <= 0)
        return 0;
    const quint64 p = quint64(quint32(d_.Reading->BytesRead)) * 100 / d_.ArchiveSizes[size_t(cur)];
    return int(std::min<quint64>(p, 100));
}

int TArchiveReader::TotalPercent() const
{
    if (d_.BytesTotal == 0)
        return 0;
    return int(std::min<quint64>(quint64(d_.BytesDone) * 100 / d_.BytesTotal, 100));
}

void TArchiveReader::AbortNow()
{
    const int cur = d_.CurrentArchive;
    const bool skipped = cur >= 0 && cur < kArchiveCount && d_.ArchiveSkipped[size_t(cur)];
    KeepTrustedBytes(d_);
    if (!skipped && d_.ArchiveStream) {
        d_.ArchiveStream->close();
        d_.ArchiveStream.reset();
    }
    failedState_ = state_;
    state_ = stFailed;
}

bool TArchiveReader::CompactContainer(QString *error)
{
    const TRecovDescr &rec = *d_.Reading;
    if (rec.ModuleType != mtVQM || !rec.SmartMode || d_.ReadingStopped)
        return true;
    return CompactArchiveFile(d_.TempFileName, d_, error);
}

} // namespace tw
