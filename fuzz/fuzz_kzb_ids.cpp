// libFuzzer target of the loader Session IDs file ("kzbids.dat": one number of
// local seconds a line, kept a week back from the clock and every id ahead of it;
// the copies on one home share it, and it may be edited by hand or damaged). The
// input is the file; two ids are taken at a fixed second. Each id is a second at
// or after the clock's that the file did not list, the second later than the
// first; the file is written back as one number a line, rising, nothing older
// than the week, every id of the week the input listed kept, and the ids given
// added.
#include "FuzzSupport.h"

#include "model/KzbFiles.h"
#include "platform/DateTime.h"

#include <QFile>

#include <cmath>
#include <set>

using twfuzz::require;

namespace {

// The second every input is taken at: 31 March 2024 02:30:00 (the ids count
// seconds from 30 December 1899: this one is 3921013800).
const tw::TDateTime kNow = tw::EncodeDate(2024, 3, 31) + tw::EncodeTime(2, 30, 0, 0);
constexpr qint64 kWeek = 7 * 86400;

qint64 wallSecond() { return static_cast<qint64>(std::floor(kNow * 86400.0 + 1e-6)); }

// The ids a file lists: the lines that are a number once trimmed.
std::set<qint64> listed(const QByteArray &file)
{
    std::set<qint64> ids;
    for (const QByteArray &line : file.split('\n')) {
        bool ok = false;
        const qint64 id = line.trimmed().toLongLong(&ok);
        if (ok)
            ids.insert(id);
    }
    return ids;
}

// The file as the program writes it: its ids, rising, each on a line of its own.
std::set<qint64> written(const QByteArray &file)
{
    std::set<qint64> ids;
    require(file.isEmpty() || file.endsWith('\n'));
    QList<QByteArray> lines = file.split('\n');
    lines.removeLast();
    qint64 previous = 0;
    for (const QByteArray &line : lines) {
        bool ok = false;
        const qint64 id = line.toLongLong(&ok);
        require(ok && QByteArray::number(id) == line);
        require(ids.empty() || id > previous);
        ids.insert(id);
        previous = id;
    }
    return ids;
}

// The one id the file gained, checked against the text it was given as.
qint64 takeId(const QString &path, const std::set<qint64> &before)
{
    const QString text = tw::NewKzbSessionId(kNow);
    const std::set<qint64> after = written(twfuzz::ReadFile(path));
    const qint64 wall = wallSecond();
    qint64 id = 0;
    int added = 0;
    for (const qint64 a : after) {
        require(a >= wall - kWeek);
        if (!before.count(a)) {
            id = a;
            ++added;
        }
    }
    for (const qint64 b : before)
        require(b < wall - kWeek || after.count(b));
    require(added == 1);
    require(id >= wall);
    require(text == tw::KzbSessionIdOf(static_cast<double>(id) / 86400.0));
    return id;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = twfuzz::Prepare();
    const QString path = folder + QStringLiteral("kzbids.dat");
    QFile::remove(path);
    require(twfuzz::WriteFile(path, twfuzz::Bytes(data, size)));
    tw::resetKzbSessionIdsGivenHere();
    tw::SetKzbSessionIdFile(path);
    const std::set<qint64> before = listed(twfuzz::Bytes(data, size));
    const qint64 first = takeId(path, before);
    std::set<qint64> withFirst = before;
    withFirst.insert(first);
    const qint64 second = takeId(path, withFirst);
    require(second > first);
    tw::SetKzbSessionIdFile(QString());
    tw::resetKzbSessionIdsGivenHere();
    return 0;
}
