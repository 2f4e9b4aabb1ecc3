#pragma once
// Right after a connection to a unit: the recorders its notes (link/RecorderNotes.h)
// say a reading left off come back on.
#include "link/UnitLink.h"

#include <QList>
#include <QString>

namespace tw {

enum class TNotedRecorders { None, Restored, Failed };

struct TNotedRecordersLine {
    QString Text;
    bool Error = false;
};

// With the unit's identification read: every note of the unit (by its serial number,
// whichever node or the quick connection reached it; a unit without serial number:
// the notes of `nodeName`) switches the recorders it names back on, module by module,
// and never one off: the request names the noted recorders with those the unit's
// status, read first, shows on (for the module it runs). The status is read again
// after (what the program shows and what the next reading starts from) and the notes
// done are forgotten; a status that cannot be read first switches nothing. A note whose switching fails is kept
// for the next connection. A note that cannot be read, or that names no recorder or
// recorders its module does not have, switches nothing: it is put aside for the
// operator (RecorderNotes' SetRecorderNoteAside) and named in a line.
// The lines to log, in order; Failed when one of them is an error.
TNotedRecorders RestoreNotedRecorders(TUnitLink &link, const QString &nodeName, QList<TNotedRecordersLine> &lines);

} // namespace tw
