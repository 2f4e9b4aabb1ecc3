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

} // namespace

TNotedRecorders RestoreNotedRecorders(TUnitLink &link, const QString &nodeName, QList<TNotedRecordersLine> &lines)
{
    lines.clear();
    const QString serial = UnitSerialNumber(link);
    const TRecorderNotes found = FindRecorderNotes(serial, nodeName);
    bool failed = false;
    for (const QString &file : found.Unreadable) {
        const QString kept = SetRecorderNoteAside(file);
        lines << TNotedRecordersLine{Format(LoadStr(IDS_LINK_RECORDER_NOTE_UNREADABLE),
                                            {QDir::toNativeSeparators(file), QDir::toNativeSeparators(kept)}),
                                     true};
        failed = true;
    }
    // The recorders to switch back on, by module.
    std::map<int, quint32> masks;
    std::map<int, QList<TRecorderNote>> notes;
    for (const TRecorderNote &note : found.Notes) {
        if (!RecorderMaskFits(note.ModuleType, note.Mask)) {
            const QString kept = SetRecorderNoteAside(note.File);
            lines << TNotedRecordersLine{
                Format(LoadStr(IDS_LINK_RECORDER_NOTE_REFUSED),
                       {QDir::toNativeSeparators(note.File), note.SerialNumber,
                        QStringLiteral("0x%1").arg(note.Mask, 0, 16), QDir::toNativeSeparators(kept)}),
                true};
            failed = true;
            continue;
        }
        masks[note.ModuleType] |= note.Mask;
        notes[note.ModuleType] << note;
    }
    // The request names every recorder that is to be on: a note only ever
    // switches recorders on, so the recorders the unit has on now (its status,
    // read afresh) go with the noted ones. A note another unit left at the node
    // (neither with a serial number) then stops no recording of this one.
    QString statusError;
    const bool statusRead = masks.empty() || ReadStatus(link, statusError);
    TRecorderFlags now;
    if (statusRead)
        DecodeRecorderFlags(link.UnitStatus, link.UnitModel, now);
    bool restored = false;
    for (const auto &[module, mask] : masks) {
        if (!statusRead) {
            lines << TNotedRecordersLine{
                Format(LoadStr(IDS_LINK_RECORDERS_NOT_RESTORED), {nodeName, serial, statusError}), true};
            failed = true;
            continue;
        }
        // The request of the reading that switched them off: the noted recorders
        // with those on now. The status tells only of the module the unit runs;
        // another module's request names the noted ones alone.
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
        TRArchiveDescr d;
        InitSetupTransfer(d, reading);
        d.Line = &link;
        if (!SetRecorderState(d, true)) {
            lines << TNotedRecordersLine{
                Format(LoadStr(IDS_LINK_RECORDERS_NOT_RESTORED), {nodeName, serial, d.ArchiveCaption}), true};
            failed = true;
            continue;
        }
        for (const TRecorderNote &note : notes[module])
            ForgetRecorderNote(note);
        lines << TNotedRecordersLine{Format(LoadStr(IDS_LINK_RECORDERS_RESTORED), {nodeName, serial}), false};
        restored = true;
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
