#include "link/HandOffAnswer.h"

#include "link/ReadingRecovery.h"
#include "link/StringIds.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tw {

namespace {

// An answer file the program may read and delete: a ".akf" in the folder a job
// of the reading's was written into (the loader's folder, or its program's).
bool loaderAnswerFile(const TSiteDatabase &db, const TRecovDescr &entry, const QString &ackPath)
{
    const QFileInfo answer(ackPath);
    if (!answer.isAbsolute() || !answer.fileName().endsWith(QLatin1String(".akf"), Qt::CaseInsensitive)
        || answer.fileName().size() <= 4)
        return false;
    const QString folder = QDir::cleanPath(answer.absolutePath());
    const auto same = [&folder](const QString &other) {
        return !other.isEmpty() && QDir::cleanPath(QDir(other).absolutePath()) == folder;
    };
    return same(db.KzbLoaderPath())
        || (!entry.Kzb.LoaderProgram.isEmpty() && same(QFileInfo(entry.Kzb.LoaderProgram).absolutePath()));
}

TEarlierHandOffResult said(TEarlierHandOff state, int id, const TRecovDescr &r, bool error = true)
{
    return {state, Format(id, {r.ReportFile, r.NodeName}), error};
}

} // namespace

TEarlierHandOffResult SettleEarlierHandOff(TSiteDatabase &db, TReadingRecovery &owner)
{
    TRecovDescr *record = owner.Record();
    if (!record || record->HandOffAck.isEmpty())
        return {};
    int index = -1;
    if (!db.FindRecovery(record->ReportFile, index)) {
        // Settled while the owner held it: the loader's success took it off the list.
        record->HandOffAck.clear();
        return {TEarlierHandOff::Succeeded, QString(), false};
    }
    const QString ack = db.Recoveries()[index]->HandOffAck;
    record->HandOffAck = ack;
    if (ack.isEmpty())
        return {}; // an error answer settled it meanwhile
    QString reason;
    // The mark goes, once the list on the disk says so: the answer with it.
    const auto clearMark = [&owner, record, &reason, &ack]() {
        record->HandOffAck.clear();
        owner.WriteBack();
        if (!owner.SaveList(reason))
            return false;
        QFile::remove(ack);
        return true;
    };
    const auto notSaved = [&reason](TEarlierHandOffResult result) {
        if (!reason.isEmpty())
            result.Line += QLatin1Char('\n') + RecoveryStepText(TRecoveryStep::ListNotSaved, QString(), reason);
        result.Error = result.Error || !reason.isEmpty();
        return result;
    };
    if (!loaderAnswerFile(db, *record, ack)) {
        TEarlierHandOffResult r{TEarlierHandOff::Unanswered,
                                Format(IDS_LINK_HANDOFF_FOREIGN, {record->ReportFile, record->NodeName, ack}), true};
        // Never deleted: it is not the program's.
        record->HandOffAck.clear();
        owner.WriteBack();
        owner.SaveList(reason);
        return notSaved(r);
    }
    const TKzbAnswer answer = ReadLoaderAcknowledge(ack);
    if (answer.Pending) {
        if (GivenUpLoaderRunning(ack))
            return said(TEarlierHandOff::Running, IDS_LINK_HANDOFF_RUNNING, *record);
        const TEarlierHandOffResult r = said(TEarlierHandOff::Unanswered, IDS_LINK_HANDOFF_UNANSWERED, *record);
        clearMark();
        return notSaved(r);
    }
    if (KzbAnswerSucceeded(answer)) {
        // The reading is in the database: it is done, as one whose wait got the
        // answer is. The answer goes once the list on the disk no longer names it.
        const TEarlierHandOffResult r = said(TEarlierHandOff::Succeeded, IDS_LINK_HANDOFF_TAKEN, *record, false);
        if (owner.Complete(reason) == TRecoveryStep::Done)
            QFile::remove(ack);
        return notSaved(r);
    }
    const TEarlierHandOffResult r{
        TEarlierHandOff::Failed,
        Format(IDS_LINK_HANDOFF_REFUSED, {record->ReportFile, record->NodeName, answer.Message, answer.ExitCode}),
        true};
    clearMark();
    return notSaved(r);
}

TEarlierHandOffResult SettleHandOffAnswer(TSiteDatabase &db, const QString &ackPath)
{
    if (ackPath.isEmpty())
        return {};
    for (int i = 0; i < db.RecoveryCount(); ++i)
        if (db.Recoveries()[i]->HandOffAck == ackPath) {
            TReadingRecovery owner(db);
            owner.StartResume(db.Recoveries()[i]->ReportFile);
            return SettleEarlierHandOff(db, owner);
        }
    return {};
}

QList<TEarlierHandOffResult> SettleEarlierHandOffs(TSiteDatabase &db, const QStringList &nodeNames)
{
    QStringList keys;
    for (int i = 0; i < db.RecoveryCount(); ++i) {
        const TRecovDescr &e = *db.Recoveries()[i];
        if (HandOffAwaited(e.HandOffAck) && nodeNames.contains(e.NodeName))
            keys << e.ReportFile;
    }
    QList<TEarlierHandOffResult> results;
    for (const QString &key : std::as_const(keys)) {
        TReadingRecovery owner(db);
        if (!owner.StartResume(key))
            continue;
        const TEarlierHandOffResult r = SettleEarlierHandOff(db, owner);
        // One still with its loader stays on the list, and its line comes with
        // the others kept there (KeptEntryLine).
        if (r.State != TEarlierHandOff::Running && !r.Line.isEmpty())
            results << r;
    }
    return results;
}

} // namespace tw
