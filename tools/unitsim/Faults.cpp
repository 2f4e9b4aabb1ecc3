/*
 * Builds Fault records from a JSON object or from the KIND:key=value command-line text, and
 * decides request by request whether each fault acts. Both parsers resolve the kind through the
 * kKinds table, pass every key through setField's range checks, then fill unset values in
 * applyDefaults. The result is written out only on success. At run time, take matches a request
 * against the fault's code, archive and block filters and its skip and count budget, and updates
 * the seen and fired counters it keeps across requests.
 */
#include "Faults.h"

#include "Json.h"
#include "Unit.h"

namespace unitsim {
namespace {

struct KindName {
    FaultKind kind;
    const char *name;
};

// These are the kind names accepted in configs and on the command line. setKind and Fault::name
// search the table in order, so a name maps to the first entry that carries it.
const KindName kKinds[] = {
    {FaultKind::Delay, "delay"},
    {FaultKind::NoAnswer, "no_answer"},
    {FaultKind::Lost, "lost"},
    {FaultKind::WrongCode, "wrong_code"},
    {FaultKind::BadCheck, "bad_check"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::Split, "split"},
    {FaultKind::Trickle, "trickle"},
    {FaultKind::WrongBlock, "wrong_block"},
    {FaultKind::WrongArchive, "wrong_archive"},
    {FaultKind::Drop, "drop"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::Restart, "restart"},
    {FaultKind::HangUp, "hangup"},
    {FaultKind::Cut, "cut"},
    {FaultKind::Repeat, "repeat"},
    {FaultKind::Previous, "previous"},
    {FaultKind::Empty, "empty"},
};

// Sets one Fault member from one key after checking its range. On a bad value it fills error and
// returns false; fields set by earlier keys stay set. Numbers go through readInt, so text such as
// "0x02" is accepted, and the command-line form relies on this because it passes every value as
// text.
bool setField(Fault *f, const QString &key, const QJsonValue &value, QString *error)
{
    qint64 v = 0;
    auto number = [&](qint64 low, qint64 high) {
        if (readInt(value, &v) && v >= low && v <= high)
            return true;
        *error = QStringLiteral("fault field \"%1\" must be a number from %2 to %3").arg(key).arg(low).arg(high);
        return false;
    };
    // setKind has already read the kind before the fields are read.
    if (key == QLatin1String("kind"))
        return true;
    if (key == QLatin1String("code")) {
        if (!number(0, 255))
            return false;
        f->code = int(v);
    } else if (key == QLatin1String("after")) {
        // "mode": after a mode change; "setup": after a whole setup was received.
        const QString what = value.toString();
        // Both "after" and "code" write the code filter, so whichever of them is applied last
        // wins.
        if (what == QLatin1String("mode"))
            f->code = 0x10;
        else if (what == QLatin1String("setup"))
            f->code = kSetupCompleteCode;
        else {
            *error = QStringLiteral("fault field \"after\" is \"mode\" or \"setup\"");
            return false;
        }
    } else if (key == QLatin1String("archive")) {
        if (!number(0, 13))
            return false;
        f->archive = int(v);
    } else if (key == QLatin1String("block")) {
        if (!number(0, 0xFFFFFFFFll))
            return false;
        f->block = v;
    } else if (key == QLatin1String("ms")) {
        if (!number(0, 3600000))
            return false;
        f->ms = int(v);
    } else if (key == QLatin1String("count")) {
        if (!number(0, 1000000))
            return false;
        f->count = int(v);
    } else if (key == QLatin1String("skip")) {
        if (!number(0, 1000000))
            return false;
        f->skip = int(v);
    } else if (key == QLatin1String("value")) {
        if (!number(0, 255))
            return false;
        f->value = int(v);
    } else if (key == QLatin1String("parts")) {
        if (!number(2, 1000))
            return false;
        f->parts = int(v);
    } else if (key == QLatin1String("copies")) {
        if (!number(1, 100))
            return false;
        f->copies = int(v);
    } else if (key == QLatin1String("connections")) {
        if (!number(0, 1000000))
            return false;
        f->connections = int(v);
    } else if (key == QLatin1String("answer")) {
        // Takes a JSON boolean or the text "true"; any other text, such as "1", reads as false.
        f->answerFirst = value.isBool() ? value.toBool() : value.toString() == QLatin1String("true");
    } else if (key == QLatin1String("bytes")) {
        // Empty hex is refused here even though readHex accepts it, so a bytes key always gives at
        // least one byte.
        if (!readHex(value.toString(), &f->bytes) || f->bytes.isEmpty()) {
            *error = QStringLiteral("fault field \"bytes\" is hexadecimal text");
            return false;
        }
    } else {
        *error = QStringLiteral("unknown fault field \"%1\"").arg(key);
        return false;
    }
    return true;
}

bool setKind(Fault *f, const QString &name, QString *error)
{
    for (const KindName &k : kKinds)
        if (name == QLatin1String(k.name)) {
            f->kind = k.kind;
            return true;
        }
    *error = QStringLiteral("unknown fault kind \"%1\"").arg(name);
    return false;
}

// A negative ms marks the value as unset, so an explicit ms=0 keeps zero rather than taking the
// kind's default.
void applyDefaults(Fault *f)
{
    if (f->ms < 0) {
        switch (f->kind) {
        case FaultKind::Delay: f->ms = 1000; break;
        case FaultKind::Split: f->ms = 20; break;
        case FaultKind::Trickle: f->ms = 20000; break;
        case FaultKind::Restart: f->ms = 2000; break;
        case FaultKind::Repeat: f->ms = 100; break;
        default: f->ms = 0; break;
        }
    }
    if (f->kind == FaultKind::Garbage && f->bytes.isEmpty())
        f->bytes = QByteArray::fromHex("a55a307f41");
    // A refuse fault with neither a connection count nor a time would refuse nothing, so it
    // refuses one connection.
    if (f->kind == FaultKind::Refuse && f->connections == 0 && f->ms == 0)
        f->connections = 1;
}

} // namespace

QString Fault::name() const
{
    for (const KindName &k : kKinds)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return QString();
}

// seen counts every matching request, even after the fault is spent, and only matches past the
// first skip ones can fire. With skip=2 and count=1, the first two matches pass, the third fires,
// and later ones pass because fired has reached count. A count of 0 never stops the fault.
bool Fault::take(const RequestInfo &info)
{
    if (kind == FaultKind::Refuse)
        return false; // acts on connections, not on requests
    if (code >= 0 && code != info.code)
        return false;
    if (archive >= 0 && archive != info.archive)
        return false;
    if (block >= 0 && block != info.block)
        return false;
    ++seen;
    if (seen <= skip)
        return false;
    if (count > 0 && fired >= count)
        return false;
    ++fired;
    return true;
}

// A missing kind reads as empty text and fails setKind as unknown. Every key, kind included, then
// goes through setField, so an unknown key is an error rather than a warning.
bool faultFromJson(const QJsonObject &o, Fault *out, QString *error)
{
    Fault f;
    if (!setKind(&f, o.value(QStringLiteral("kind")).toString(), error))
        return false;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!setField(&f, it.key(), it.value(), error))
            return false;
    applyDefaults(&f);
    *out = f;
    return true;
}

// Only the first colon splits the kind from the options. Empty items between commas are skipped,
// and eq <= 0 rejects an item with no '=' or with an empty key. For "delay:code=0x02,ms=500" this
// gives kind delay, code 2 and ms 500.
bool faultFromSpec(const QString &spec, Fault *out, QString *error)
{
    Fault f;
    const int colon = spec.indexOf(QLatin1Char(':'));
    if (!setKind(&f, colon < 0 ? spec : spec.left(colon), error))
        return false;
    if (colon >= 0) {
        for (const QString &item : spec.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int eq = item.indexOf(QLatin1Char('='));
            if (eq <= 0) {
                *error = QStringLiteral("fault option \"%1\" is not key=value").arg(item);
                return false;
            }
            if (!setField(&f, item.left(eq).trimmed(), QJsonValue(item.mid(eq + 1).trimmed()), error))
                return false;
        }
    }
    applyDefaults(&f);
    *out = f;
    return true;
}

// The text is written by hand; the defaults it lists come from applyDefaults and the Fault member
// initialisers, so keep it in step with them.
QString faultHelp()
{
    return QStringLiteral(
        "Faults (--fault KIND[:key=value,...], repeatable; or the \"faults\" list of the config):\n"
        "  delay         answer after ms (default 1000)\n"
        "  no_answer     do not answer (the request is not run)\n"
        "  lost          run the request, but never send its answer\n"
        "  wrong_code    answer with code value (default: the request code itself)\n"
        "  bad_check     serial: wrong check byte\n"
        "  garbage       serial: bytes (hex, default a55a307f41) before the frame\n"
        "  split         write the answer in parts pieces (default 3), ms apart (default 20)\n"
        "  trickle       write the answer one byte at a time, ms apart (default 20000)\n"
        "  wrong_block   block answer: VQM block echo + 1; other models: the next block's data\n"
        "  wrong_archive VQM block answer: archive echo + 1\n"
        "  drop          close the connection instead of answering (answer=true: after answering)\n"
        "  refuse        refuse the next connections=N connections, or refuse all for ms\n"
        "  restart       after the answer: drop every connection, be away for ms (default 2000),\n"
        "                then refuse connections=N more; use after=mode or after=setup\n"
        "  hangup        modem line: the far end hangs up (NO CARRIER) instead of answering;\n"
        "                TCP: the connection is closed instead of answering\n"
        "  cut           the answer cut to its first value=N bytes, its code included\n"
        "                (default: half of it, at least the code)\n"
        "  repeat        the answer sent again ms later (default 100), copies=N times (1),\n"
        "                each ms after the one before; answers to later requests wait\n"
        "                behind them, as on a line that repeats a frame\n"
        "  previous      the answer to the line's request before goes out first, then\n"
        "                the answer to this one\n"
        "  empty         block request: after its answer the archive asked for is emptied\n"
        "                (another program erased it while it was read)\n"
        "Keys: code=N (request code, 0x.. allowed), archive=N, block=N (block requests),\n"
        "      count=N (times it acts, default 1, 0 = always), skip=N (let N matching requests pass).\n"
        "Example: --fault delay:code=0x02,ms=500,count=0 --fault wrong_block:archive=0,block=1\n");
}

} // namespace unitsim
