#pragma once
// The recorders a reading switched off, noted on the disk before the reading
// switches them off and forgotten once it has switched them back on. A reading
// that never got that far (the program killed, the line lost, an abort whose
// short try went unanswered) leaves its note behind, and the next connection to
// the unit switches those recorders back on (RestoreNotedRecorders), so that a unit
// never stays without recording because of a reading.
//
// One small file per unit and node in the program's documents folder
// ("recorders_<key>.dat"), written to a temporary file, synced and renamed: the
// copies of the program that run at once never rewrite each other's notes.
#include "link/UnitLink.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace tw {

struct TRecovDescr;

struct TRecorderNote {
    QString SerialNumber;
    QString NodeName;
    int ModuleType = 0;
    quint32 Mask = 0; // the archives whose recorders were on (bit i: archive i)
};

// The node name the readings of the quick connection are filed under.
QString QuickNodeName();

// The file of the note of a unit (serial number) on a node (names compared
// without regard to case).
QString RecorderNoteFile(const QString &serialNumber, const QString &nodeName);

// Writes the note, merged with one already there for the same unit, node and module
// (what an earlier reading left off stays noted). False with the reason.
bool NoteRecordersOff(const TRecorderNote &note, QString *error = nullptr);
// The note of a unit on a node, when there is one.
std::optional<TRecorderNote> FindRecorderNote(const QString &serialNumber, const QString &nodeName);
// The notes left for a node (names compared without regard to case), by unit.
QList<TRecorderNote> RecorderNotesOfNode(const QString &nodeName);
// Removes the note (nothing when there is none). False when it stays on the disk.
bool ForgetRecorderNote(const QString &serialNumber, const QString &nodeName);

// The reading record's recorders as a note: those on at the reading's first or
// latest start.
TRecorderNote RecorderNoteOf(const TRecovDescr &reading);

enum class TNotedRecorders { None, Restored, Failed };
// Right after a connection to a unit (its identification read): when a note says
// that a reading left recorders of this unit on `nodeName` off, switches them back
// on, reads the unit's status again (what the program shows and what the next
// reading starts from) and forgets the note. `text` is the line to log (empty for
// None); a failure keeps the note for the next connection.
TNotedRecorders RestoreNotedRecorders(TUnitLink &link, const QString &nodeName, QString &text);

} // namespace tw
