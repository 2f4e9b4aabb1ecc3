#pragma once
// Faults the unit can be told to make, per request code or per archive block.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace unitsim {

struct RequestInfo;

// Pseudo request code that stands for "a whole setup was received" (after=setup).
constexpr int kSetupCompleteCode = 0x104;

enum class FaultKind {
    Delay,        // answer after `ms`
    NoAnswer,     // no answer (the request is not run)
    Lost,         // the request is run, its answer is never sent
    WrongCode,    // answer code `value` (default: the request code itself)
    BadCheck,     // serial: a wrong check byte
    Garbage,      // serial: `bytes` before STX
    Split,        // the answer written in `parts` pieces, `ms` apart
    Trickle,      // the answer written one byte at a time, `ms` apart
    WrongBlock,   // block answer: wrong block echo (VQM) or the next block's data
    WrongArchive, // VQM block answer: wrong archive echo
    Drop,         // the connection dropped (after the answer when `answer` is set)
    Refuse,       // connections refused: the next `connections` ones, or for `ms`
    Restart,      // after the answer: drop and be away for `ms`, then come back
    HangUp,       // modem line: the far end hangs up (NO CARRIER) instead of answering
    Cut,          // the answer cut to its first `value` bytes (code included; default: half)
    Repeat,       // the answer sent again `ms` later; later answers wait behind it
    Previous,     // the answer of the line's request before goes out first, then this one
    Empty,        // block request: after the answer, the archive asked for is emptied
};

struct Fault {
    FaultKind kind = FaultKind::Delay;
    int code = -1;     // request code, -1 any
    int archive = -1;  // block requests: archive position, -1 any
    qint64 block = -1; // block requests: block number, -1 any
    int ms = -1;
    int count = 1;     // times it acts; 0 = always
    int skip = 0;      // matching requests let through first
    int value = -1;
    int parts = 3;
    int connections = 0;
    int copies = 1;    // repeat: copies sent after the answer, each `ms` after the one before
    bool answerFirst = false;
    QByteArray bytes;

    int seen = 0;
    int fired = 0;

    QString name() const;
    // True when this fault acts on the request (counts it).
    bool take(const RequestInfo &info);
};

// From a JSON object of the "faults" list.
bool faultFromJson(const QJsonObject &o, Fault *out, QString *error);
// From the command-line form KIND[:key=value,...], e.g. "delay:code=0x02,ms=500".
bool faultFromSpec(const QString &spec, Fault *out, QString *error);

QString faultHelp();

} // namespace unitsim
