#include "link/RecorderNotes.h"

#include "model/SiteRecords.h"
#include "model/Utils.h"
#include "link/GestReadArchives.h"
#include "link/Read.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "platform/AnsiText.h"
#include "platform/SaveFile.h"
#include "platform/StringTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tw {

namespace {

bool sameNote(const TRecorderNote &note, const QString &serialNumber, const QString &nodeName)
{
    return note.SerialNumber == serialNumber && note.NodeName.compare(nodeName, Qt::CaseInsensitive) == 0;
}

std::optional<TRecorderNote> readNote(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
    if (o.isEmpty())
        return std::nullopt;
    TRecorderNote note;
    note.SerialNumber = o.value(QStringLiteral("serial")).toString();
    note.NodeName = o.value(QStringLiteral("node")).toString();
    note.ModuleType = o.value(QStringLiteral("module")).toInt(-1);
    note.Mask = quint32(o.value(QStringLiteral("mask")).toInteger());
    if (note.ModuleType < 0)
        return std::nullopt;
    return note;
}

} // namespace

QString QuickNodeName()
{
    return QStringLiteral("Quick");
}

QString RecorderNoteFile(const QString &serialNumber, const QString &nodeName)
{
    const QByteArray key = (serialNumber + QLatin1Char('\n') + nodeName.toUpper()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16);
    return GetProgramDocumentsFolder() + QStringLiteral("recorders_") + QString::fromLatin1(hash)
        + QStringLiteral(".dat");
}

bool NoteRecordersOff(const TRecorderNote &note, QString *error)
{
    const QString file = RecorderNoteFile(note.SerialNumber, note.NodeName);
    quint32 mask = note.Mask;
    if (const auto old = readNote(file);
        old && sameNote(*old, note.SerialNumber, note.NodeName) && old->ModuleType == note.ModuleType)
        mask |= old->Mask;
    QDir().mkpath(GetProgramDocumentsFolder());
    QJsonObject o;
    o.insert(QStringLiteral("serial"), note.SerialNumber);
    o.insert(QStringLiteral("node"), note.NodeName);
    o.insert(QStringLiteral("module"), note.ModuleType);
    o.insert(QStringLiteral("mask"), qint64(mask));
    return SaveFileContents(file, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n', TFileAccess::Shared, error,
                            TFileSync::Durable);
}

std::optional<TRecorderNote> FindRecorderNote(const QString &serialNumber, const QString &nodeName)
{
    const auto note = readNote(RecorderNoteFile(serialNumber, nodeName));
    if (!note || !sameNote(*note, serialNumber, nodeName))
        return std::nullopt;
    return note;
}

bool ForgetRecorderNote(const QString &serialNumber, const QString &nodeName)
{
    const QString file = RecorderNoteFile(serialNumber, nodeName);
    return !QFile::exists(file) || QFile::remove(file);
}

TRecorderNote RecorderNoteOf(const TRecovDescr &reading)
{
    TRecorderNote note;
    note.SerialNumber = ReadingSerialNumber(reading);
    note.NodeName = reading.NodeName;
    note.ModuleType = reading.ModuleType;
    note.Mask = RecorderMask(reading, true);
    return note;
}

TNotedRecorders RestoreNotedRecorders(TUnitLink &link, const QString &nodeName, QString &text)
{
    text.clear();
    const QString serial = UnitSerialNumber(link);
    const auto note = FindRecorderNote(serial, nodeName);
    if (!note)
        return TNotedRecorders::None;
    // The request of the reading that switched them off, with the noted recorders.
    TRecovDescr reading;
    reading.SerialNumber = serial;
    reading.NodeName = nodeName;
    reading.ModuleType = note->ModuleType;
    for (int i = 0; i < kArchiveCount; ++i)
        reading.FirstArchiveRecorder[size_t(i)] = quint8((note->Mask >> i) & 1u);
    reading.Com.ComPort = link.LinkPort;
    reading.Com.NodeId = link.LinkNodeId;
    reading.Com.FastProtocol = link.LinkFastProtocol ? 1 : 0;
    TRArchiveDescr d;
    InitSetupTransfer(d, reading);
    d.Line = &link;
    if (!SetRecorderState(d, true)) {
        text = Format(LoadStr(IDS_LINK_RECORDERS_NOT_RESTORED), {nodeName, serial, d.ArchiveCaption});
        return TNotedRecorders::Failed;
    }
    ForgetRecorderNote(serial, nodeName);
    QString error;
    ReadStatus(link, error);
    text = Format(LoadStr(IDS_LINK_RECORDERS_RESTORED), {nodeName, serial});
    return TNotedRecorders::Restored;
}

} // namespace tw
