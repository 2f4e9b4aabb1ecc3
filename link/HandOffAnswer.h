#pragma once
// Whether a reading kept on the recovery list is with the loader already.
//
// A hand-off that the loader was started on and that no loader recovery entry
// holds (its wait given up while that list was full) is named by the reading's
// entry (HandOffAck). The loader's answer to it is read here, the one place,
// whenever it may have come: when the loader ends after its wait, when the
// node's entries are looked at before the node is read afresh or continued, and
// before the reading is handed on again. A success ends the reading (the entry
// leaves the list, its files stay as a handed-on reading's do); an error, or a
// loader that ended without an answer, clears the mark, and the reading may be
// handed on again; a loader of this program still at work keeps it as it is.
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

class TReadingRecovery;
class TSiteDatabase;

enum class TEarlierHandOff {
    None,       // no earlier hand-off waits for its answer: the reading may be handed on
    Succeeded,  // the loader took the reading: it left the list (Line says when not saved)
    Failed,     // the loader refused it: it may be handed on again
    Unanswered, // the loader ended without an answer: it may be handed on again
    Running,    // the loader still works on it: it is not handed on again now
};

struct TEarlierHandOffResult {
    TEarlierHandOff State = TEarlierHandOff::None;
    QString Line;       // what happened, for the log (empty: nothing to say)
    bool Error = false; // the line tells of a failure or a refusal
    // The reading may go to the loader now.
    bool MayHandOn() const { return State != TEarlierHandOff::Succeeded && State != TEarlierHandOff::Running; }
};

// For the reading `owner` (of `db`) holds: its record follows what its entry says. A record
// that names an answer its entry no longer names had it settled meanwhile: a
// success took the entry off the list (Succeeded, no line), an error cleared it.
TEarlierHandOffResult SettleEarlierHandOff(TSiteDatabase &db, TReadingRecovery &owner);
// For the entry that names `ackPath` as its hand-off's answer (a loader given up
// on has ended); None when no entry names it.
TEarlierHandOffResult SettleHandOffAnswer(TSiteDatabase &db, const QString &ackPath);
// For the entries of these nodes (their names exactly), before the nodes are read
// afresh or their readings continued; what happened to each, when there is
// something to say. An entry whose loader still runs keeps its mark
// (HandOffAwaited), and says so where the entries kept are named (KeptEntryLine).
QList<TEarlierHandOffResult> SettleEarlierHandOffs(TSiteDatabase &db, const QStringList &nodeNames);

} // namespace tw
