#include "link/RecorderRestore.h"

#include "model/SiteRecords.h"
#include "model/Utils.h"
#include "link/GestReadArchives.h"
#include "link/Read.h"
#include "link/RecorderFlags.h"
#include "link/RecorderNotes.h"
#include "link/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/StringTable.h"

#include <QDir>

#include <algorithm>
#include <map>

namespace tw {

namespace {

// Notes a reading at the node left for another unit than the one answering there
// now (a unit replaced, or one that answers with another serial number): those
// recorders stay off until that unit is reached again, and a line says so. The
// notes stay as they are.
void nameOtherUnitsLeftOff(const QString &nodeName, const TRecorderNotes &found, QList<TNotedRecordersLine> &lines)
{
    QStringList shown;
    for (const TRecorderNote &note : RecorderNotesOfNode(nodeName)) {
        const bool ours = std::any_of(found.Notes.cbegin(), found.Notes.cend(),
                                      [&](const TRecorderNote &n) { return n.File == note.File; })
            || found.Unreadable.contains(note.File);
        // A note of a unit without serial number is the node's: found above.
        if (ours || ComparableSerial(note.SerialNumber).isEmpty() || shown.contains(note.SerialNumber))
            continue;
        shown << note.SerialNumber;
        lines << TNotedRecordersLine{
            Format(LoadStr(IDS_LINK_RECORDERS_OTHER_UNIT_OFF), {note.SerialNumber, nodeName, nodeName}), true};
    }
}

// The notes of one module that can be switched: the recorders they name together.
struct TModuleNotes {
    quint32 Mask = 0;
    QList<TRecorderNote> Notes;
};

// Notes that cannot be read are put aside for the operator, each named in a line.
bool SetUnreadableNotesAside(const QStringList &files, QList<TNotedRecordersLine> &lines)
{
    for (const QString &file : files) {
        const QString kept = SetRecorderNoteAside(file);
        lines << TNotedRecordersLine{Format(LoadStr(IDS_LINK_RECORDER_NOTE_UNREADABLE),
                                            {QDir::toNativeSeparators(file), QDir::toNativeSeparators(kept)}),
                                     true};
    }
    return !files.isEmpty();
}

// The recorders to switch back on, by module; a note naming no recorder or recorders
// its module does not have is put aside and named in a line (refused set).
std::map<int, TModuleNotes> NotesByModule(const QList<TRecorderNote> &found, QList<TNotedRecordersLine> &lines,
                                          bool &refused)
{
    std::map<int, TModuleNotes> modules;
    for (const TRecorderNote &note : found) {
        if (!RecorderMaskFits(note.ModuleType, note.Mask)) {
            const QString kept = SetRecorderNoteAside(note.File);
            lines << TNotedRecordersLine{
                Format(LoadStr(IDS_LINK_RECORDER_NOTE_REFUSED),
                       {QDir::toNativeSeparators(note.File), note.SerialNumber,
                        QStringLiteral("0x%1").arg(note.Mask, 0, 16), QDir::toNativeSeparators(kept)}),
                true};
            refused = true;
            continue;
        }
        modules[note.ModuleType].Mask |= note.Mask;
        modules[note.ModuleType].Notes << note;
    }
    return modules;
}

// The request of the reading that switched a module's recorders off: the noted
// recorders with those on now. The status tells only of the module the unit runs;
// another module's request names the noted ones alone.
TRecovDescr RecorderRequest(const TUnitLink &link, const QString &serial, const QString &nodeName, int module,
                            quint32 mask, const TRecorderFlags &now)
{
    TRecovDescr reading;
    reading.SerialNumber = serial;
    reading.NodeName = nodeName;
    reading.ModuleType = module;
    const bool running = ModeToSetupType(link.UnitModel) == module;
    for (int i = 0; i < kArchiveCount; ++i) {
        reading.FirstArchiveRecorder[size_t(i)] = quint8((mask >> i) & 1u);
        if (running && i < kArchiveSlots)
            reading.ArchiveRecorder[size_t(i)] = now.ArchiveRecorder[i] ? 1 : 0;
    }
    reading.Com.ComPort = link.LinkPort;
    reading.Com.NodeId = link.LinkNodeId;
    reading.Com.FastProtocol = link.LinkFastProtocol ? 1 : 0;
    return reading;
}

// Switches one module's noted recorders back on and forgets its notes; false (with
// the line that says why) when the unit refuses, the notes then kept.
bool SwitchModuleOn(TUnitLink &link, const QString &serial, const QString &nodeName, int module,
                    const TModuleNotes &noted, const TRecorderFlags &now, QList<TNotedRecordersLine> &lines)
{
    TRecovDescr reading = RecorderRequest(link, serial, nodeName, module, noted.Mask, now);
    TRArchiveDescr d;
    InitSetupTransfer(d, reading);
    d.Line = &link;
    if (!SetRecorderState(d, true)) {
        lines << TNotedRecordersLine{
            Format(LoadStr(IDS_LINK_RECORDERS_NOT_RESTORED), {nodeName, serial, d.ArchiveCaption}), true};
        return false;
    }
    for (const TRecorderNote &note : noted.Notes)
        ForgetRecorderNote(note);
    lines << TNotedRecordersLine{Format(LoadStr(IDS_LINK_RECORDERS_RESTORED), {nodeName, serial}), false};
    return true;
}

} // namespace

TNotedRecorders RestoreNotedRecorders(TUnitLink &link, const QString &nodeName, QList<TNotedRecordersLine> &lines)
{
    lines.clear();
    const QString serial = UnitSerialNumber(link);
    const TRecorderNotes found = FindRecorderNotes(serial, nodeName);
    bool failed = SetUnreadableNotesAside(found.Unreadable, lines);
    const std::map<int, TModuleNotes> modules = NotesByModule(found.Notes, lines, failed);
    // The request names every recorder that is to be on: a note only ever
    // switches recorders on, so the recorders the unit has on now (its status,
    // read afresh) go with the noted ones. A note another unit left at the node
    // (neither with a serial number) then stops no recording of this one.
    QString statusError;
    const bool statusRead = modules.empty() || ReadStatus(link, statusError);
    TRecorderFlags now;
    if (statusRead)
        DecodeRecorderFlags(link.UnitStatus, link.UnitModel, now);
    bool restored = false;
    for (const auto &[module, noted] : modules) {
        if (!statusRead) {
            lines << TNotedRecordersLine{
                Format(LoadStr(IDS_LINK_RECORDERS_NOT_RESTORED), {nodeName, serial, statusError}), true};
            failed = true;
        } else if (SwitchModuleOn(link, serial, nodeName, module, noted, now, lines)) {
            restored = true;
        } else {
            failed = true;
        }
    }
    if (restored) {
        QString error;
        ReadStatus(link, error);
    }
    nameOtherUnitsLeftOff(nodeName, found, lines);
    if (failed)
        return TNotedRecorders::Failed;
    return restored ? TNotedRecorders::Restored : TNotedRecorders::None;
}

} // namespace tw
