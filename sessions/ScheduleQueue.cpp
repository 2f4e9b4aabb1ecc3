/*
 * Converts between local seconds and UTC instants, writes the scheduler's saved queue as indented
 * JSON, and reads it back entry by entry. The queue holds the list's rows, the slots already run,
 * the queued alert records, the run under way and the loaders left running. TScheduler::SaveQueue
 * gathers these from the list, lastStarted_, the alert queue and running_. It writes the file only
 * when the content, without its save stamp, has changed. ReadSavedQueue rejects the whole file for
 * size, parse or version, then lets TSavedQueueReader drop single entries and name each one in
 * `refused`. RefuseForeignAnswerFile then clears answer-file paths that lie outside the loader's
 * folder, and NoteRun, NoteRunEnded and NoteEngineRun record the run under way and save at once.
 */
#include "sessions/Schedule.h"

#include "model/AlertServer.h"
#include "model/MainSite.h"
#include "platform/SaveFile.h"
#include "sessions/ScheduleInternal.h"
#include "sessions/Session.h"
#include "sessions/StringIds.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeWidget>
#include <algorithm>

namespace tw {

using namespace schedule_internal;

namespace {
// Local seconds (since 1899-12-30) of 1970-01-01.
constexpr qint64 kUnixEpochLocal = 25569 * kSecondsPerDay;
// The local seconds of 0001-01-01 00:00:00 and 9999-12-31 23:59:59, the dates this
// program handles.
constexpr qint64 kFirstLocalSecond = -693593 * kSecondsPerDay;
// 2958466 days after 1899-12-30 is the day after 9999-12-31, so one second less is that last day's
// final second; both bounds are inclusive in badTime.
constexpr qint64 kLastLocalSecond = 2958466 * kSecondsPerDay - 1;
} // namespace

// With a known offset the instant is plain arithmetic: local seconds of 1970-01-01 01:00 with
// offset 3600 give 3600 - 3600 = 0. Without one, the local time is resolved by InstantsOfLocal and
// its earlier occurrence is taken, so an hour the clock repeats reads as its first pass.
qint64 SavedInstant(qint64 localSeconds, const std::optional<int> &offset)
{
    if (offset)
        return localSeconds - kUnixEpochLocal - *offset;
    qint64 first = 0, second = 0;
    InstantsOfLocal(DateTimeOfSeconds(localSeconds), first, second);
    return first;
}

// The inverse of SavedInstant with an offset: local minus UTC in seconds, so SavedInstant(local,
// SavedOffset(local, instant)) gives instant back. The reader takes up only offsets strictly
// within a day.
int SavedOffset(qint64 localSeconds, qint64 instant) { return static_cast<int>(localSeconds - kUnixEpochLocal - instant); }

// --- The saved queue ---------------------------------------------------------------------

namespace {

QJsonArray jsonList(const QStringList &list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

// A missing or non-array value gives an empty list, and a non-string entry becomes an empty
// string.
QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

// Each field of the job goes under its own key; jobValues reads the same keys, so a key renamed
// here must be renamed there too.
QJsonObject jobObject(const TKzbJobValues &v)
{
    QJsonObject o;
    o[QStringLiteral("remoteConnection")] = v.RemoteConnection;
    o[QStringLiteral("useIPAddress")] = v.UseIPAddress;
    o[QStringLiteral("remotePCName")] = v.RemotePCName;
    o[QStringLiteral("remoteIPAddress")] = v.RemoteIPAddress;
    o[QStringLiteral("database")] = v.Database;
    o[QStringLiteral("username")] = v.Username;
    o[QStringLiteral("rolename")] = v.Rolename;
    o[QStringLiteral("password")] = v.Password;
    o[QStringLiteral("sessionName")] = v.SessionName;
    o[QStringLiteral("sessionDescription")] = v.SessionDescription;
    o[QStringLiteral("nodeName")] = v.NodeName;
    o[QStringLiteral("nodeDescription")] = v.NodeDescription;
    o[QStringLiteral("serialNumber")] = v.SerialNumber;
    o[QStringLiteral("moduleType")] = v.ModuleType;
    o[QStringLiteral("qvlFilename")] = v.QvlFilename;
    o[QStringLiteral("newCampaign")] = v.NewCampaign;
    o[QStringLiteral("instance")] = v.Instance;
    o[QStringLiteral("acknowledgeFile")] = v.AcknowledgeFile;
    o[QStringLiteral("checkDuplicate")] = v.CheckDuplicate;
    o[QStringLiteral("sessionId")] = v.SessionId;
    return o;
}

// A missing key falls back to Qt's default (false, empty, 0), except NewCampaign, which defaults
// to true, and Instance, which defaults to 1.
TKzbJobValues jobValues(const QJsonObject &o)
{
    TKzbJobValues v;
    v.RemoteConnection = o.value(QStringLiteral("remoteConnection")).toBool();
    v.UseIPAddress = o.value(QStringLiteral("useIPAddress")).toBool();
    v.RemotePCName = o.value(QStringLiteral("remotePCName")).toString();
    v.RemoteIPAddress = o.value(QStringLiteral("remoteIPAddress")).toString();
    v.Database = o.value(QStringLiteral("database")).toString();
    v.Username = o.value(QStringLiteral("username")).toString();
    v.Rolename = o.value(QStringLiteral("rolename")).toString();
    v.Password = o.value(QStringLiteral("password")).toString();
    v.SessionName = o.value(QStringLiteral("sessionName")).toString();
    v.SessionDescription = o.value(QStringLiteral("sessionDescription")).toString();
    v.NodeName = o.value(QStringLiteral("nodeName")).toString();
    v.NodeDescription = o.value(QStringLiteral("nodeDescription")).toString();
    v.SerialNumber = o.value(QStringLiteral("serialNumber")).toString();
    v.ModuleType = o.value(QStringLiteral("moduleType")).toInt();
    v.QvlFilename = o.value(QStringLiteral("qvlFilename")).toString();
    v.NewCampaign = o.value(QStringLiteral("newCampaign")).toBool(true);
    v.Instance = o.value(QStringLiteral("instance")).toInt(1);
    v.AcknowledgeFile = o.value(QStringLiteral("acknowledgeFile")).toString();
    v.CheckDuplicate = o.value(QStringLiteral("checkDuplicate")).toBool();
    v.SessionId = o.value(QStringLiteral("sessionId")).toString();
    return v;
}

} // namespace

// Offsets are written only when known, and "ran", "saved", "running" and "loaders" only when they
// hold something. An empty queue is therefore just version, runs and alerts.
QByteArray SavedQueueContent(const TSavedQueue &queue)
{
    QJsonArray runs;
    for (const TSavedQueue::TRun &r : queue.Runs) {
        QJsonObject run;
        run[QStringLiteral("session")] = r.Session;
        run[QStringLiteral("due")] = r.Due;
        if (r.Offset)
            run[QStringLiteral("offset")] = *r.Offset;
        run[QStringLiteral("madeDue")] = r.MadeDue;
        run[QStringLiteral("alertNode")] = r.AlertNode;
        run[QStringLiteral("nodes")] = jsonList(r.Nodes);
        runs.append(run);
    }
    QJsonArray alerts;
    for (const TSavedQueue::TAlert &a : queue.Alerts) {
        QJsonObject alert;
        // JSON holds text only, so the binary alert record goes as Base64; the reader decodes it
        // and checks its size.
        alert[QStringLiteral("record")] = QString::fromLatin1(a.Record.toBase64());
        alert[QStringLiteral("received")] = a.Received;
        if (a.Offset)
            alert[QStringLiteral("offset")] = *a.Offset;
        alerts.append(alert);
    }
    QJsonObject root;
    root[QStringLiteral("version")] = kSavedQueueVersion;
    root[QStringLiteral("runs")] = runs;
    root[QStringLiteral("alerts")] = alerts;
    QJsonArray ran;
    for (const TSavedQueue::TRan &r : queue.Ran) {
        QJsonObject slot;
        slot[QStringLiteral("session")] = r.Session;
        slot[QStringLiteral("slot")] = r.Slot;
        if (r.Offset)
            slot[QStringLiteral("offset")] = *r.Offset;
        ran.append(slot);
    }
    if (!ran.isEmpty())
        root[QStringLiteral("ran")] = ran;
    // SaveQueue compares content built without this stamp, so the stamp alone never makes a save
    // look changed.
    if (queue.Saved)
        root[QStringLiteral("saved")] = *queue.Saved;
    if (queue.Running) {
        const TSavedQueue::TInterrupted &r = *queue.Running;
        QJsonObject run;
        run[QStringLiteral("session")] = r.Session;
        run[QStringLiteral("due")] = r.Due;
        if (r.Offset)
            run[QStringLiteral("offset")] = *r.Offset;
        run[QStringLiteral("alertNode")] = r.AlertNode;
        run[QStringLiteral("unread")] = jsonList(r.Unread);
        if (r.HandOff) {
            QJsonObject handOff;
            handOff[QStringLiteral("node")] = r.HandOff->NodeName;
            handOff[QStringLiteral("ack")] = r.HandOff->AckPath;
            handOff[QStringLiteral("pid")] = r.HandOff->LoaderPid;
            handOff[QStringLiteral("identity")] = r.HandOff->LoaderIdentity;
            handOff[QStringLiteral("job")] = jobObject(r.HandOff->Job);
            run[QStringLiteral("handOff")] = handOff;
        }
        root[QStringLiteral("running")] = run;
    }
    if (!queue.Loaders.isEmpty()) {
        QJsonArray loaders;
        for (const TLoaderLeft &l : queue.Loaders) {
            QJsonObject loader{{QStringLiteral("node"), l.NodeName},
                               {QStringLiteral("report"), l.ReportFile},
                               {QStringLiteral("ack"), l.AckPath},
                               {QStringLiteral("pid"), l.Pid},
                               {QStringLiteral("identity"), l.Identity}};
            if (l.Job)
                loader[QStringLiteral("job")] = jobObject(*l.Job);
            loaders.append(loader);
        }
        root[QStringLiteral("loaders")] = loaders;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// Reads the parts of a saved queue that parsed, leaving out and naming in
// `refused` an entry that cannot be right.
class TSavedQueueReader {
public:
    // refused_ refers to the caller's list; the reader appends to it and must not outlive it.
    TSavedQueueReader(qint64 now, QStringList &refused) : now_(now), refused_(refused) {}

    std::optional<TSavedQueue::TInterrupted> running(const QJsonObject &run)
    {
        // A missing or non-object "running" reaches here as an empty object: no run was under way.
        if (run.isEmpty())
            return std::nullopt;
        TSavedQueue::TInterrupted r;
        r.Session = run.value(QStringLiteral("session")).toString();
        r.Due = run.value(QStringLiteral("due")).toInteger();
        r.Offset = offsetOf(run);
        r.AlertNode = run.value(QStringLiteral("alertNode")).toString();
        r.Unread = stringList(run.value(QStringLiteral("unread")));
        const QJsonObject handOff = run.value(QStringLiteral("handOff")).toObject();
        if (!handOff.isEmpty()) {
            TKzbPendingHandOff h;
            h.NodeName = handOff.value(QStringLiteral("node")).toString();
            h.AckPath = handOff.value(QStringLiteral("ack")).toString();
            h.LoaderPid = handOff.value(QStringLiteral("pid")).toInteger();
            h.LoaderIdentity = handOff.value(QStringLiteral("identity")).toString();
            h.Job = jobValues(handOff.value(QStringLiteral("job")).toObject());
            r.HandOff = h;
        }
        // The hand-off is settled whatever else is wrong with its run. A run ahead
        // of the clock (by more than an hour the clock may repeat), or at no time
        // this program handles, is not taken up, but the nodes it left unread are
        // named.
        const QString what = Format(IDS_SCHED_QUEUE_RUN, {r.Session});
        // Too many unread nodes empties the list; the else-if chain then checks the time no
        // further.
        if (tooLong("the nodes not read", r.Unread.size(), TSiteDatabase::MaxNodes)) {
            r.Unread.clear();
        } else if (badTime(what, r.Due, r.Offset)) {
            r.Refused = true;
            r.Due = 0;
            r.Offset.reset();
        } else {
            // A run up to kRepeatedHour ahead is accepted, because during a repeated hour its
            // local time can lie ahead of the clock.
            r.Refused = ahead(what, r.Due, r.Offset, kRepeatedHour);
        }
        // Nothing left to settle (no unread node and no hand-off) means no interrupted run at all.
        if (r.Unread.isEmpty() && !r.HandOff)
            return std::nullopt;
        return r;
    }

    QList<TSavedQueue::TRun> runs(const QJsonArray &runs)
    {
        QList<TSavedQueue::TRun> out;
        // A list longer than any table of sessions is dropped whole, not cut short.
        if (tooLong("the runs", runs.size(), TSiteDatabase::MaxSessions))
            return out;
        for (const QJsonValue &value : runs) {
            const QJsonObject row = value.toObject();
            TSavedQueue::TRun r;
            r.Session = row.value(QStringLiteral("session")).toString();
            r.Due = row.value(QStringLiteral("due")).toInteger();
            r.Offset = offsetOf(row);
            r.MadeDue = row.value(QStringLiteral("madeDue")).toBool();
            r.AlertNode = row.value(QStringLiteral("alertNode")).toString();
            r.Nodes = stringList(row.value(QStringLiteral("nodes")));
            // Only a row made due is taken up ahead of its time: the countdown's.
            const QString what = Format(IDS_SCHED_QUEUE_RUN, {r.Session});
            // A row not made due is a future slot and may lie any distance ahead. A made-due row
            // may lie at most kCountdownSeconds ahead, the countdown it was made due by.
            if (tooLong("the nodes of a run", r.Nodes.size(), TSiteDatabase::MaxNodes) || badTime(what, r.Due, r.Offset)
                || (r.MadeDue && ahead(what, r.Due, r.Offset, TScheduler::kCountdownSeconds)))
                continue;
            out << r;
        }
        return out;
    }

    QList<TLoaderLeft> loaders(const QJsonArray &loaders)
    {
        QList<TLoaderLeft> out;
        // Loaders carry no time, so only the count is checked. A "job" is read only when it is an
        // object; otherwise Job stays empty.
        if (tooLong("the loaders left running", loaders.size(), TSiteDatabase::MaxNodes))
            return out;
        for (const QJsonValue &value : loaders) {
            const QJsonObject o = value.toObject();
            TLoaderLeft loader{o.value(QStringLiteral("node")).toString(),
                               o.value(QStringLiteral("report")).toString(),
                               o.value(QStringLiteral("ack")).toString(),
                               o.value(QStringLiteral("pid")).toInteger(),
                               o.value(QStringLiteral("identity")).toString(),
                               std::nullopt};
            if (const QJsonValue job = o.value(QStringLiteral("job")); job.isObject())
                loader.Job = jobValues(job.toObject());
            out << loader;
        }
        return out;
    }

    // At most one alert is queued for a node.
    QList<TSavedQueue::TAlert> alerts(const QJsonArray &alerts)
    {
        QList<TSavedQueue::TAlert> out;
        if (tooLong("the alerts", alerts.size(), TSiteDatabase::MaxNodes))
            return out;
        for (const QJsonValue &value : alerts) {
            const QJsonObject alert = value.toObject();
            TSavedQueue::TAlert a;
            a.Record = QByteArray::fromBase64(alert.value(QStringLiteral("record")).toString().toLatin1());
            a.Received = alert.value(QStringLiteral("received")).toInteger();
            a.Offset = offsetOf(alert);
            // The size must match kEventsAlertSize exactly; only then is AlertNodeOf used to name
            // the record.
            if (a.Record.size() != kEventsAlertSize) {
                refused_ << Format(IDS_SCHED_QUEUE_BAD_RECORD, {qint64(a.Record.size()), kEventsAlertSize});
                continue;
            }
            const QString what = Format(IDS_SCHED_QUEUE_ALERT, {AlertNodeOf(a.Record)});
            // Margin 0: an alert received later than now is refused.
            if (badTime(what, a.Received, a.Offset) || ahead(what, a.Received, a.Offset, 0))
                continue;
            out << a;
        }
        return out;
    }

    QList<TSavedQueue::TRan> ran(const QJsonArray &ran)
    {
        QList<TSavedQueue::TRan> out;
        if (tooLong("the slots run", ran.size(), TSiteDatabase::MaxSessions))
            return out;
        for (const QJsonValue &value : ran) {
            const QJsonObject slot = value.toObject();
            TSavedQueue::TRan r{slot.value(QStringLiteral("session")).toString(),
                                slot.value(QStringLiteral("slot")).toInteger(), offsetOf(slot)};
            // A slot that ran while the clock was ahead would hold its session
            // back until the clock shows that time again: it is named and forgotten.
            const QString what = Format(IDS_SCHED_QUEUE_RAN, {r.Session});
            // An entry without a session name is dropped without a line in `refused`.
            if (!r.Session.isEmpty() && !badTime(what, r.Slot, r.Offset) && !ahead(what, r.Slot, r.Offset, kRepeatedHour))
                out << r;
        }
        return out;
    }

private:
    // A list no table of this program can fill is not taken up piece by piece.
    bool tooLong(const char *what, qsizetype size, int most)
    {
        // A size equal to the limit is still accepted.
        if (size <= most)
            return false;
        refused_ << Format(IDS_SCHED_QUEUE_TOO_LONG, {QString::fromLatin1(what), qint64(size), most});
        return true;
    }
    static std::optional<int> offsetOf(const QJsonObject &o)
    {
        const QJsonValue v = o.value(QStringLiteral("offset"));
        // Only a JSON number counts as an offset. A missing key or a string gives none, and
        // SavedInstant then resolves the local time itself.
        return v.isDouble() ? std::optional<int>(v.toInt()) : std::nullopt;
    }
    // A time is looked at only when it is a date of the years this program handles
    // and its offset from UTC is less than a day: nothing else is worked out from it.
    bool badTime(const QString &what, qint64 local, const std::optional<int> &offset)
    {
        // For example, offset 86400 or -86400 is refused, while 86399 passes.
        if (local >= kFirstLocalSecond && local <= kLastLocalSecond
            && (!offset || (*offset > -kSecondsPerDay && *offset < kSecondsPerDay)))
            return false;
        refused_ << Format(IDS_SCHED_QUEUE_BAD_TIME, {what});
        return true;
    }
    // Compared as instants; shown as the local time the file holds.
    bool ahead(const QString &what, qint64 local, const std::optional<int> &offset, qint64 margin)
    {
        // Equal to now_ + margin still passes; only a strictly later instant is refused.
        if (SavedInstant(local, offset) <= now_ + margin)
            return false;
        refused_ << Format(IDS_SCHED_QUEUE_AHEAD, {what, when(local)});
        return true;
    }

    qint64 now_;
    QStringList &refused_;
};

} // namespace

bool ReadSavedQueue(const QByteArray &content, qint64 now, TSavedQueue &queue, QString &error, QStringList &refused)
{
    // Both outputs are reset first, so a false return leaves an empty queue and no refused lines.
    queue = TSavedQueue();
    refused.clear();
    // The size is checked before parsing, so an oversized file is never parsed.
    if (content.size() > kMaxSavedQueueBytes) {
        error = Format(IDS_SCHED_QUEUE_TOO_LARGE, {kMaxSavedQueueBytes});
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (!doc.isObject()) {
        error = parseError.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A missing or non-numeric version reads as -1 and is rejected like any other mismatch.
    if (version.toInteger(-1) != kSavedQueueVersion) {
        // Only a number is shown as found; a missing key or any other type of value shows as
        // "missing".
        const QString found = version.isDouble() ? QString::number(version.toDouble()) : QStringLiteral("missing");
        error = Format(IDS_SCHED_QUEUE_BAD_VERSION, {found, kSavedQueueVersion});
        return false;
    }
    // The reader shares `refused`, so its lines come in the order running, runs, loaders, alerts,
    // ran.
    TSavedQueueReader read(now, refused);
    queue.Running = read.running(root.value(QStringLiteral("running")).toObject());
    queue.Runs = read.runs(root.value(QStringLiteral("runs")).toArray());
    queue.Loaders = read.loaders(root.value(QStringLiteral("loaders")).toArray());
    queue.Alerts = read.alerts(root.value(QStringLiteral("alerts")).toArray());
    queue.Ran = read.ran(root.value(QStringLiteral("ran")).toArray());
    // A save ahead of the clock (a clock set back since) says no more than now.
    if (const QJsonValue saved = root.value(QStringLiteral("saved")); saved.isDouble())
        queue.Saved = qMin(saved.toInteger(), now);
    // True even when entries were refused; the caller finds those in `refused`.
    return true;
}

// The folder and each answer path are resolved against the current directory, so relative and
// absolute spellings compare equal.
void RefuseForeignAnswerFile(TSavedQueue &queue, const QString &loaderFolder, QStringList &refused)
{
    // Both as the job file's folder was named: a relative folder from the current one.
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(loaderFolder));
    const auto refuse = [&](QString &ackPath, const QString &node) {
        // An empty path names no answer file and needs no check.
        if (ackPath.isEmpty())
            return;
        const QFileInfo answer(QDir::cleanPath(QDir::current().absoluteFilePath(ackPath)));
        const QString name = answer.fileName();
        // Accepted only with a named loader folder, the file directly in it, and a name longer
        // than the bare suffix that ends in ".akf" in any case. For example, "x.AKF" passes and
        // ".akf" alone is refused.
        if (!loaderFolder.isEmpty() && answer.absolutePath() == folder && name.size() > 4
            && name.endsWith(QLatin1String(".akf"), Qt::CaseInsensitive))
            return;
        refused << Format(IDS_SCHED_QUEUE_FOREIGN_ACK, {ackPath, node, loaderFolder});
        // The lambda takes the path by reference, so clearing it here changes the queue entry
        // itself.
        ackPath.clear();
    };
    if (queue.Running && queue.Running->HandOff)
        refuse(queue.Running->HandOff->AckPath, queue.Running->HandOff->NodeName);
    // An answer file outside the loader's folder is neither read nor deleted, and
    // the process said to be its loader is left alone: nothing shows that the
    // program started it.
    for (TLoaderLeft &loader : queue.Loaders)
        refuse(loader.AckPath, loader.NodeName);
}

void TScheduler::SaveQueue()
{
    // No file name set means nothing is saved.
    if (QueueFile.isEmpty())
        return;
    TSavedQueue queue;
    for (int i = 0; i < list_.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list_.topLevelItem(i);
        // Each row keeps its local due time plus the offset of its instant, so a repeated hour
        // reads back as the same instant.
        const qint64 due = SecondsOf(DueOf(row));
        queue.Runs << TSavedQueue::TRun{row->text(1), due, SavedOffset(due, InstantOf(row)),
                                        row->data(0, kMadeDueRole).toBool(), row->data(0, kAlertNodeRole).toString(),
                                        row->data(0, kRunNodesRole).toStringList()};
    }
    const qint64 now = NowInstant();
    for (auto it = lastStarted_.cbegin(); it != lastStarted_.cend(); ++it) {
        // Under the session's own spelling, as the lines that name it.
        int index = -1;
        // The map is keyed by upper-cased name; the database gives the session's own spelling,
        // falling back to the key for a session no longer found.
        const QString name = db_.FindSession(it.key(), index) ? db_.Sessions()[index]->Name : it.key();
        // pastInstant picks the later occurrence of a repeated local time once that has come,
        // matching how the slot was run.
        queue.Ran << TSavedQueue::TRan{name, it.value(),
                                       SavedOffset(it.value(), pastInstant(DateTimeOfSeconds(it.value()), now))};
    }
    // Sorted by name, so equal state always gives equal bytes and the comparison below sees no
    // false change.
    std::sort(queue.Ran.begin(), queue.Ran.end(),
              [](const TSavedQueue::TRan &a, const TSavedQueue::TRan &b) { return a.Session < b.Session; });
    for (const QByteArray &record : state_.AlertQueue) {
        // A record with no receipt time noted is stamped with the current second.
        const qint64 received = state_.AlertReceived.value(record, SecondsOf(WholeSecond(Now())));
        queue.Alerts << TSavedQueue::TAlert{record, received,
                                            SavedOffset(received, pastInstant(DateTimeOfSeconds(received), now))};
    }
    // Records no longer queued are forgotten.
    for (auto it = state_.AlertReceived.begin(); it != state_.AlertReceived.end();)
        it = state_.AlertQueue.contains(it.key()) ? std::next(it) : state_.AlertReceived.erase(it);
    // Rows the take-up left ahead of the clock, until the list has them.
    if (!listBuilt_)
        for (const TSavedQueue::TRun &row : pendingRows_)
            if (!FindRow(row.Session))
                queue.Runs << row;
    // Copied last, after the rows, so an interrupted run is saved alongside them.
    queue.Running = running_;
    queue.Loaders = LoadersLeftRunning();
    // The content without the save stamp is what decides whether anything changed.
    const QByteArray bare = SavedQueueContent(queue);
    // Unchanged content is not written again, unless stampDue_ is set (tellWaiting sets it when it
    // logs a waiting line) or the window is closing.
    if (bare == savedQueue_ && !stampDue_ && !hooks_.Closing())
        return;
    queue.Saved = now;
    const QByteArray content = SavedQueueContent(queue);
    QString reason;
    // The failure is logged once until a save succeeds. savedQueue_ stays as it was, so the next
    // call tries again.
    if (!SaveFileContents(QueueFile, content, TFileAccess::Private, &reason, TFileSync::Durable)) {
        if (!queueSaveFailed_)
            hooks_.AddLog(Format(IDS_SCHED_QUEUE_NOT_SAVED, {reason}), hooks_.ErrorColor(), false);
        queueSaveFailed_ = true;
        return;
    }
    queueSaveFailed_ = false;
    stampDue_ = false;
    // Holds the unstamped content for the next comparison.
    savedQueue_ = bare;
}

void TScheduler::NoteRun(const QString &session, TDateTime due, const QString &alertNode, const QStringList &unread,
                         const std::optional<TKzbPendingHandOff> &handOff)
{
    const qint64 local = SecondsOf(WholeSecond(due));
    // The due time is cut to whole seconds; the offset comes from the instant that local time had,
    // the later one if the hour repeated and has passed.
    running_ = TSavedQueue::TInterrupted{session, local, SavedOffset(local, pastInstant(WholeSecond(due), NowInstant())),
                                         false, alertNode, unread, handOff};
    SaveQueue();
}

void TScheduler::NoteRunEnded(bool interrupted)
{
    // An interrupted run stays in running_, so the saved file keeps it for the next start.
    if (!interrupted)
        running_.reset();
    SaveQueue();
}

void TScheduler::NoteEngineRun(const TSessionEngine &engine)
{
    // Once the engine has stopped, EndingProgram tells an interrupted run from a finished one.
    if (!engine.Running()) {
        // A run the program's end cut short stays in the queue for the next start.
        NoteRunEnded(engine.EndingProgram());
        return;
    }
    const TSessionDescr *session = engine.Session();
    // With no session the run is noted under an empty name.
    NoteRun(session ? session->Name : QString(), engine.SessionDueTime, engine.AlertNodeName, engine.UnreadNodes(),
            engine.PendingHandOff());
}

} // namespace tw
