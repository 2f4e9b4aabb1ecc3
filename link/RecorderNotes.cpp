#include "link/RecorderNotes.h"

#include "model/SiteRecords.h"
#include "link/StringIds.h"
#include "link/UnitLink.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/StringTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>
#include <optional>

namespace tw {

namespace {

const QList<int> kNoteModules{mtPWH, mtTRS, mtVQM, mtFLK};

QString noteFileOfKey(const QString &key)
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return GetProgramDocumentsFolder() + QStringLiteral("recorders_") + QString::fromLatin1(hash)
        + QStringLiteral(".dat");
}

// The file an older version kept the note of a unit on a node in (and the one of
// a unit without serial number).
QString nodeNoteFile(const QString &serialNumber, const QString &nodeName)
{
    return noteFileOfKey(serialNumber + QLatin1Char('\n') + nodeName.toUpper());
}

// A note as it stands in a file; nothing for a file that holds none (missing,
// unreadable, damaged, or a field of the wrong kind).
std::optional<TRecorderNote> readNote(const QString &file)
{
    QFile f(file);
    if (!OpenRegularFile(f))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
    const QJsonValue serial = o.value(QStringLiteral("serial"));
    const QJsonValue node = o.value(QStringLiteral("node"));
    const QJsonValue module = o.value(QStringLiteral("module"));
    const QJsonValue mask = o.value(QStringLiteral("mask"));
    if (!serial.isString() || !node.isString() || !module.isDouble() || !mask.isDouble())
        return std::nullopt;
    const double m = mask.toDouble();
    if (!kNoteModules.contains(module.toInt(-1)) || double(module.toInt(-1)) != module.toDouble() || m < 0
        || m > double(std::numeric_limits<quint32>::max()) || m != double(qint64(m)))
        return std::nullopt;
    TRecorderNote note;
    note.SerialNumber = serial.toString();
    note.NodeName = node.toString();
    note.ModuleType = module.toInt();
    note.Mask = quint32(qint64(m));
    note.File = file;
    return note;
}

bool sameNode(const TRecorderNote &note, const QString &nodeName)
{
    return note.NodeName.compare(nodeName, Qt::CaseInsensitive) == 0;
}

// Serial numbers compared as the reading checks compare them: a unit whose number
// identifies none (none at all, or only blanks and control characters) is known
// by its node alone.
bool sameUnit(const TRecorderNote &note, const QString &serialNumber, const QString &nodeName)
{
    const QString unit = ComparableSerial(serialNumber);
    if (ComparableSerial(note.SerialNumber) != unit)
        return false;
    return !unit.isEmpty() || sameNode(note, nodeName);
}

// The characters of a serial number that the identification field keeps.
constexpr int kSerialFieldLength = int(sizeof(TUnitTexts::SerialNumber)) - 1;

// The file an older version kept the note of a unit whose serial number is longer
// than its field in: by node, under the field's characters.
QString cutSerialNoteFile(const QString &serialNumber, const QString &nodeName)
{
    return serialNumber.size() > kSerialFieldLength ? nodeNoteFile(serialNumber.left(kSerialFieldLength), nodeName)
                                                    : QString();
}

// Such a note names the unit by the field's characters only: it is the unit's
// where the unit is reached as the note's node.
bool cutSerialNoteOfUnit(const TRecorderNote &note, const QString &serialNumber, const QString &nodeName)
{
    if (serialNumber.size() <= kSerialFieldLength || !sameNode(note, nodeName))
        return false;
    const QString cut = ComparableSerial(serialNumber.left(kSerialFieldLength));
    return !cut.isEmpty() && ComparableSerial(note.SerialNumber) == cut
        && note.File == cutSerialNoteFile(serialNumber, nodeName);
}

bool removeNote(const QString &file) { return !QFileInfo::exists(file) || QFile::remove(file); }

} // namespace

QString QuickNodeName()
{
    return QStringLiteral("Quick");
}

QString RecorderNoteFile(const QString &serialNumber, int moduleType, const QString &nodeName)
{
    const QString unit = ComparableSerial(serialNumber);
    if (unit.isEmpty())
        return nodeNoteFile(QString(), nodeName);
    // Two line ends: no key of a node note has them.
    return noteFileOfKey(QStringLiteral("unit\n%1\n%2").arg(unit).arg(moduleType));
}

bool NoteRecordersOff(const TRecorderNote &note, QString *error)
{
    const QString file = RecorderNoteFile(note.SerialNumber, note.ModuleType, note.NodeName);
    if (QFileInfo::exists(file)) {
        const auto old = readNote(file);
        if (!old || !sameUnit(*old, note.SerialNumber, note.NodeName) || old->ModuleType != note.ModuleType) {
            if (error)
                *error = Format(LoadStr(IDS_LINK_RECORDER_NOTE_IN_WAY), {QDir::toNativeSeparators(file)});
            return false;
        }
    }
    QDir().mkpath(GetProgramDocumentsFolder());
    QJsonObject o;
    o.insert(QStringLiteral("serial"), note.SerialNumber);
    o.insert(QStringLiteral("node"), note.NodeName);
    o.insert(QStringLiteral("module"), note.ModuleType);
    o.insert(QStringLiteral("mask"), qint64(note.Mask));
    return SaveFileContents(file, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n', TFileAccess::Shared, error,
                            TFileSync::Durable);
}

TRecorderNotes FindRecorderNotes(const QString &serialNumber, const QString &nodeName)
{
    TRecorderNotes found;
    // The files the unit's notes are written to, and those older versions wrote
    // them to (by node, under the serial number as it came or its first 15
    // characters).
    QStringList own;
    for (const int module : kNoteModules)
        own << RecorderNoteFile(serialNumber, module, nodeName);
    own << nodeNoteFile(serialNumber, nodeName);
    if (const QString cut = cutSerialNoteFile(serialNumber, nodeName); !cut.isEmpty())
        own << cut;
    const QDir folder(GetProgramDocumentsFolder());
    const QStringList names = folder.entryList({QStringLiteral("recorders_*.dat")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString file = GetProgramDocumentsFolder() + name;
        const bool ours = own.contains(file);
        // A unit with a serial number: any note that names it, also one an older
        // version kept for another node; without one, the notes of the node.
        const auto note = readNote(file);
        const bool unitsNote = note && (sameUnit(*note, serialNumber, nodeName)
                                        || cutSerialNoteOfUnit(*note, serialNumber, nodeName));
        if (unitsNote
            && (!ours || file == nodeNoteFile(note->SerialNumber, nodeName)
                || file == RecorderNoteFile(serialNumber, note->ModuleType, nodeName)))
            found.Notes << *note;
        else if (ours)
            found.Unreadable << file;
    }
    return found;
}

bool ForgetRecorderNotes(const QString &serialNumber, int moduleType, const QString &nodeName)
{
    bool gone = removeNote(RecorderNoteFile(serialNumber, moduleType, nodeName));
    for (const TRecorderNote &note : FindRecorderNotes(serialNumber, nodeName).Notes)
        if (note.ModuleType == moduleType)
            gone = removeNote(note.File) && gone;
    return gone;
}

bool ForgetRecorderNote(const TRecorderNote &note) { return removeNote(note.File); }

QList<TRecorderNote> RecorderNotesOfNode(const QString &nodeName)
{
    QList<TRecorderNote> out;
    const QDir folder(GetProgramDocumentsFolder());
    for (const QString &name : folder.entryList({QStringLiteral("recorders_*.dat")}, QDir::Files, QDir::Name))
        if (const auto note = readNote(folder.filePath(name));
            note && note->NodeName.compare(nodeName, Qt::CaseInsensitive) == 0)
            out << *note;
    return out;
}

QString SetRecorderNoteAside(const QString &file) { return SetFileAside(file); }

} // namespace tw
