#pragma once
// The recorders a reading switched off, noted on the disk before the reading
// switches them off and forgotten once it has switched them back on. A reading
// that never got that far (the program killed, the line lost, an abort whose
// short try went unanswered) leaves its note behind, and the next connection to
// the unit, by whatever node or the quick connection, switches those recorders
// back on (link/RecorderRestore.h), so that a unit never stays without recording
// because of a reading.
//
// One small file per unit and module in the program's documents folder
// ("recorders_<key>.dat", the key made from the serial number and the module
// type), written to a temporary file, synced and renamed. Serial numbers are
// compared as the reading checks compare them (ComparableSerial): a unit whose
// serial number identifies none (none at all, or only blanks and control
// characters) has its note by node name, never shared with another node. Every
// note had its key from the serial number and the node name before: such notes
// are still found by the serial number they hold, and one kept for a unit whose
// number is longer than 15 characters (it holds the first 15) where the unit is
// reached as its node.
//
// This layer only keeps the files; what a note asks of the unit is checked and
// done above it (RecorderRestore, the transfer engine).
#include "model/Utils.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tw {

struct TRecorderNote {
    QString SerialNumber;
    QString NodeName; // the node of the reading that wrote it
    int ModuleType = 0;
    quint32 Mask = 0; // the archives whose recorders were on (bit i: archive i)
    QString File;     // where the note was found
};

// The node name the readings of the quick connection are filed under.
QString QuickNodeName();

// The file of the note of a unit's module; a unit whose serial number identifies
// none: of the node (names compared without regard to case).
QString RecorderNoteFile(const QString &serialNumber, int moduleType, const QString &nodeName);

// Writes the note to its unit's file. A file there that is no readable note of
// this unit and module is not written over: false, naming it, as for any other
// failure (the reason in `error`).
bool NoteRecordersOff(const TRecorderNote &note, QString *error = nullptr);

struct TRecorderNotes {
    QList<TRecorderNote> Notes; // every module's, with the older notes by node
    QStringList Unreadable;     // files of this unit's keys that hold no note of it
};
// The notes of the unit `serialNumber`, reached as `nodeName`.
TRecorderNotes FindRecorderNotes(const QString &serialNumber, const QString &nodeName);
// Removes the notes of the unit's module (nothing when there are none). False when
// one stays on the disk.
bool ForgetRecorderNotes(const QString &serialNumber, int moduleType, const QString &nodeName);
// Removes one note's file. False when it stays on the disk.
bool ForgetRecorderNote(const TRecorderNote &note);
// The notes left for a node (names compared without regard to case), by unit.
QList<TRecorderNote> RecorderNotesOfNode(const QString &nodeName);
// Puts a note file that is not to be acted on beside its place, where no reading
// writes and the operator finds it (claimed: an older one there stays). The name
// it now has; its own name when it could not be moved.
QString SetRecorderNoteAside(const QString &file);

} // namespace tw
