#pragma once
// Whether a block answer is the block asked for.
//
// A block answer of a PWH, TRS or FLK unit, or of a VQM unit read without the
// block echo, carries no block number: only its turn on the line ties it to its
// request. An answer whose data are those of the block filed last is a repeat
// (a line or a relay that delivers a frame again, an answer late to its
// request) or the block's own (two blocks that hold the same bytes): it is set
// aside, whatever is still on its way is let pass until the line has been quiet
// for one longest answer's time on the wire, and the block is asked again; the
// same data then are the block's own. A VQM answer with the echo tells its block:
// one of another block is out of turn, dropped the same way and asked again.
//
// Bytes filed after an answer of the archive was set aside or came out of turn
// are filed on the line's word only: when the reading stops before the archive
// is whole, they do not count as read (TrustedBytes), and a resume starts after
// the bytes filed before it.
//
// No window, no line: the engine asks and does what it says.
#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace tw {

// The quiet that shows nothing more is on its way to a request put aside: a
// short quiet of the line (ms, which a test may shorten with the line's waits)
// and, on a serial line (baudRate > 0), one answer of `longestAnswer` bytes on
// the wire at the line's speed, its frame included, ten bit times a byte (ms of
// the wire, never shortened). A socket line keeps the short quiet only.
struct TAnswerQuiet {
    int LineMs = 0;
    int WireMs = 0;
};
TAnswerQuiet AnswerQuiet(quint32 baudRate, int longestAnswer);

class TAnswerOrder {
public:
    enum TVerdict {
        Take,     // the block asked for: file it
        SetAside, // a repeat of the block filed last: ask again once the line is quiet
    };

    // A new archive (or the one a resume continues): `bytes` in `blocks` are
    // filed already and count as read.
    void Start(qint64 bytes, qint32 blocks);
    // An answer of `length` bytes came: the longest so far measures the quiet.
    void Seen(int length);
    // An answer without block number that holds `data`.
    TVerdict Judge(QByteArrayView data);
    // An answer with a block number that is not the one asked.
    void OutOfTurn();
    // `data` were filed: the archive counts `bytes` in `blocks` now.
    void Filed(QByteArrayView data, qint64 bytes, qint32 blocks);
    // The block filed last was taken off again: the archive counts `bytes` in
    // `blocks` now.
    void Unfiled(qint64 bytes, qint32 blocks);
    // An answer that waits on the line, sent to no request open now, may only
    // repeat the block filed last: true when it does (it is let pass, and what is
    // filed from then on is in doubt).
    bool PassWaiting(QByteArrayView data);
    // Whether what is on its way must be let pass before the next request; the
    // call takes the mark.
    bool TakeDropBeforeRequest();

    // What counts as read when the reading stops now.
    qint64 TrustedBytes() const { return trustedBytes_; }
    qint32 TrustedBlocks() const { return trustedBlocks_; }
    // An answer of the archive was set aside or came out of turn.
    bool Doubted() const { return doubted_; }
    // The longest answer seen on the reading (0: none yet).
    int LongestAnswer() const { return longest_; }
    // The length of the block filed last (0: none since the archive started).
    int LastLength() const { return int(last_.size()); }

private:
    QByteArray last_;
    QByteArray held_;
    bool dropBeforeRequest_ = false;
    bool doubted_ = false;
    qint64 trustedBytes_ = 0;
    qint32 trustedBlocks_ = 0;
    int longest_ = 0;
};

} // namespace tw
