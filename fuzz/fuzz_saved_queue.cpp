// libFuzzer target of the scheduler's saved queue ("schedule_S<n>.dat"), a file
// the program writes but an editor or a damaged disk may change: the reader never
// fails on it, refuses what cannot be right, and what it takes reads back as it
// writes it.
#include "FuzzSupport.h"

#include "model/AlertServer.h"
#include "sessions/Schedule.h"

#include <QDateTime>
#include <QDir>

using twfuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    twfuzz::Prepare();
    // A clock of its own: 10/12/2014 10:20 UTC.
    const qint64 now = QDateTime(QDate(2014, 12, 10), QTime(10, 20), Qt::UTC).toSecsSinceEpoch();
    const QByteArray content = twfuzz::Bytes(data, size);
    tw::TSavedQueue queue;
    QString error;
    QStringList refused;
    if (!tw::ReadSavedQueue(content, now, queue, error, refused)) {
        require(!error.isEmpty() && queue.Runs.isEmpty() && !queue.Running && queue.Alerts.isEmpty()
                && queue.Loaders.isEmpty() && queue.Ran.isEmpty());
        return 0;
    }
    // What was taken is within the program's bounds.
    for (const tw::TSavedQueue::TAlert &alert : queue.Alerts)
        require(alert.Record.size() == tw::kEventsAlertSize && tw::SavedInstant(alert.Received, alert.Offset) <= now);
    for (const tw::TSavedQueue::TRun &run : queue.Runs)
        require(!run.MadeDue || tw::SavedInstant(run.Due, run.Offset) <= now + tw::TScheduler::kCountdownSeconds);
    if (queue.Running)
        require(!queue.Running->Unread.isEmpty() || queue.Running->HandOff);
    // An edited answer file is refused, never left to be read or deleted.
    tw::TSavedQueue edited = queue;
    QStringList foreign;
    tw::RefuseForeignAnswerFile(edited, QStringLiteral("/srv/loader/"), foreign);
    const auto inLoaderFolder = [](const QString &ack) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(ack));
        return ack.isEmpty()
            || (path.startsWith(QLatin1String("/srv/loader/")) && !path.mid(12).contains(QLatin1Char('/'))
                && path.endsWith(QLatin1String(".akf"), Qt::CaseInsensitive));
    };
    if (edited.Running && edited.Running->HandOff)
        require(inLoaderFolder(edited.Running->HandOff->AckPath));
    for (const tw::TLoaderLeft &loader : edited.Loaders)
        require(inLoaderFolder(loader.AckPath));
    // Written and read again, it is the same queue.
    const QByteArray written = tw::SavedQueueContent(queue);
    tw::TSavedQueue again;
    require(tw::ReadSavedQueue(written, now, again, error, refused));
    twfuzz::requireSame(tw::SavedQueueContent(again), written);
    return 0;
}
