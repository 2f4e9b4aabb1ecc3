/*
 * Writes the job files that hand a reading's upload to a loader program, starts the loader, and
 * turns the acknowledge file it writes back into a success or an entry on the site's
 * loader-recovery list. A job is INI text in a uniquely named .kzb file with a matching .akf
 * answer name. HandOffToLoader creates the job, starts the program with the job's path and takes a
 * handle on the process. Session ids come from NewKzbSessionId, which keeps whole seconds unique
 * through a locked file of recent ids, or only within this process when no file is set. Loaders
 * that outlive a wait are kept in process-wide lists keyed by answer path, with optional handlers
 * told of changes and of late answers. SettleLateLoaderAnswer and SettlePendingHandOff later match
 * those answers to recovery entries.
 */
#include "model/KzbFiles.h"

#include "model/Launch.h"
#include "model/MainSite.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "platform/DateTime.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace tw {

namespace {
const QString kLogin = QStringLiteral("LOGIN");
const QString kNode = QStringLiteral("NODE");
const QString kImport = QStringLiteral("IMPORT");

// Flags are written as "1" or "0". ReadLoaderJobFile reads them back as numbers, where any nonzero
// value counts as set.
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A process-wide hook: when set through setKzbJobStemSource, it replaces the random stem. The
// function-local static is built on first use.
std::function<QString()> &stemSource()
{
    static std::function<QString()> source;
    return source;
}

// Builds "kzb_" plus 10 characters drawn from the 36 letters and digits. sizeof alphabet counts
// the terminating NUL, hence the minus one. CreateKzbJobFile adds the folder and extensions and
// retries on a clash.
QString randomStem()
{
    if (stemSource())
        return stemSource()();
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString stem = QStringLiteral("kzb_");
    for (int i = 0; i < 10; ++i)
        stem += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return stem;
}
} // namespace

// Passing an empty function brings back the random stems.
void setKzbJobStemSource(std::function<QString()> source) { stemSource() = std::move(source); }

// Copies only the login part of the descriptor (connection, database, credentials) and the
// new-campaign flag. Session and node fields are left to the caller.
void SetKzbLogin(TKzbJobValues &v, const TKzbDescr &kzb)
{
    v.RemoteConnection = kzb.RemoteConnection;
    v.UseIPAddress = kzb.UseIPAddress;
    v.RemotePCName = kzb.RemotePCName;
    v.RemoteIPAddress = kzb.RemoteIPAddress;
    v.Database = kzb.Database;
    v.Username = kzb.Username;
    v.Rolename = kzb.Rolename;
    v.Password = kzb.Password;
    v.NewCampaign = kzb.NewCampaign;
}

// The id has a resolution of one second: two times in the same second give the same text.
// NewKzbSessionId therefore hands out whole seconds and steps past those already taken.
QString KzbSessionIdOf(TDateTime time) { return FormatDateTime(QStringLiteral("ddmmyyhhnnss"), time); }

namespace {
// Path of the shared id file. It stays empty until SetKzbSessionIdFile is called, and then ids are
// unique only within this process.
QString &sessionIdFile()
{
    static QString path;
    return path;
}

// The ids given by this process when no file is set (local seconds).
std::set<qint64> &idsGivenHere()
{
    static std::set<qint64> ids;
    return ids;
}

// The ids kept: a week back from the clock, and every id ahead of it.
constexpr qint64 kIdsKeptSeconds = 7 * 86400;

// The ids `path` lists (none when there is no file); false with the reason when
// it is there and cannot be read.
bool readIds(const QString &path, std::set<qint64> &ids, QString &error)
{
    // A missing file means no id has been given yet, so an empty set is a success.
    if (!QFileInfo::exists(path))
        return true;
    QFile f(path);
    if (!OpenRegularFile(f, kSideFileMaxSize, &error))
        return false;
    // Lines that do not parse as a number, blank ones included, are skipped rather than failing
    // the read.
    for (const QByteArray &line : f.readAll().split('\n')) {
        bool ok = false;
        const qint64 id = line.trimmed().toLongLong(&ok);
        if (ok)
            ids.insert(id);
    }
    return true;
}
} // namespace

void SetKzbSessionIdFile(const QString &path) { sessionIdFile() = path; }

void resetKzbSessionIdsGivenHere() { idsGivenHere().clear(); }

// Returns the id as text. When the shared file cannot be locked, read or written, it returns an
// empty string and sets *error; callers treat an empty id as failure.
QString NewKzbSessionId(TDateTime now, QString *error)
{
    // TDateTime counts days, so this gives local seconds. The 1e-6 keeps float error from rounding
    // a whole second down. Example: now 1.5 gives 129600.
    const qint64 wall = static_cast<qint64>(std::floor(now * 86400.0 + 1e-6));
    const QString path = sessionIdFile();
    int lock = -1;
    std::set<qint64> given;
    // Every failure path goes through here, so the lock is released and its descriptor closed
    // before returning.
    const auto failed = [&lock, error](const QString &file, const QString &reason) {
        if (lock >= 0) {
            ::flock(lock, LOCK_UN);
            ::close(lock);
        }
        if (error)
            *error = Format(LoadStr(IDS_KZB_SESSION_ID_NOT_UNIQUE), {file, reason});
        return QString();
    };
    if (!path.isEmpty()) {
        // The copies on one home take their ids one at a time.
        const QString lockName = path + QStringLiteral(".lock");
        QString why;
        lock = OpenLockFile(lockName, true, &why);
        if (lock < 0)
            return failed(lockName, why);
        // flock is retried when a signal interrupts the wait; any other error fails.
        int r;
        while ((r = ::flock(lock, LOCK_EX)) < 0 && errno == EINTR) {
        }
        if (r < 0)
            return failed(lockName, QString::fromLocal8Bit(std::strerror(errno)));
        if (!readIds(path, given, why))
            return failed(path, why);
    }
    // Without the shared file, this process at least never repeats itself.
    std::set<qint64> &here = idsGivenHere();
    given.insert(here.begin(), here.end());
    // Takes the first free second at or after the clock. With 129600 and 129601 already given, the
    // id is 129602, so ids can run ahead of the clock when many are asked for within one second.
    qint64 id = wall;
    while (given.count(id))
        ++id;
    given.insert(id);
    // The lock is held from the read through the write, so no other copy reads the file in
    // between.
    if (lock >= 0) {
        QByteArray content;
        // Writes back the ids from a week before the clock onward, ahead ones included, so the
        // file stays bounded. With wall 1000000, everything from 395200 up is kept.
        for (auto it = given.lower_bound(wall - kIdsKeptSeconds); it != given.end(); ++it)
            content += QByteArray::number(*it) + '\n';
        // An id the file does not keep could be given again by another copy.
        if (QString why; !SaveFileContents(path, content, TFileAccess::Private, &why))
            return failed(path, why);
        ::flock(lock, LOCK_UN);
        ::close(lock);
    }
    here.insert(id);
    // The in-process set is trimmed by the same week-long window.
    here.erase(here.begin(), here.lower_bound(wall - kIdsKeptSeconds));
    // Converted back to days for formatting, the id's second stays the same.
    return KzbSessionIdOf(static_cast<double>(id) / 86400.0);
}

// The key names are those ReadLoaderJobFile expects in the loader's answer, which repeats them and
// adds an IMPORT section.
TIniText KzbJobText(const TKzbJobValues &v)
{
    TIniText ini;
    ini.SetValue(kLogin, QStringLiteral("Remote Connection"), flag(v.RemoteConnection));
    ini.SetValue(kLogin, QStringLiteral("Use IP Address"), flag(v.UseIPAddress));
    ini.SetValue(kLogin, QStringLiteral("Remote PC Name"), v.RemotePCName);
    ini.SetValue(kLogin, QStringLiteral("Remote IP Address"), v.RemoteIPAddress);
    ini.SetValue(kLogin, QStringLiteral("Database"), v.Database);
    ini.SetValue(kLogin, QStringLiteral("Username"), v.Username);
    ini.SetValue(kLogin, QStringLiteral("Rolename"), v.Rolename);
    ini.SetValue(kLogin, QStringLiteral("Password"), v.Password);
    ini.SetValue(kNode, QStringLiteral("Session Name"), v.SessionName);
    ini.SetValue(kNode, QStringLiteral("Session Description"), v.SessionDescription);
    ini.SetValue(kNode, QStringLiteral("Node Name"), v.NodeName);
    ini.SetValue(kNode, QStringLiteral("Node Description"), v.NodeDescription);
    ini.SetValue(kNode, QStringLiteral("Serial Number"), v.SerialNumber);
    // ReadLoaderJobFile maps this short name back to a module type.
    ini.SetValue(kNode, QStringLiteral("Mode"), ModuleShortName(v.ModuleType));
    ini.SetValue(kNode, QStringLiteral("Qvl Filename"), v.QvlFilename);
    ini.SetValue(kNode, QStringLiteral("New Campaign"), flag(v.NewCampaign));
    ini.SetValue(kNode, QStringLiteral("Instance"), QString::number(v.Instance));
    ini.SetValue(kNode, QStringLiteral("AcknowledgeFile"), v.AcknowledgeFile);
    ini.SetValue(kNode, QStringLiteral("Check Duplicate"), flag(v.CheckDuplicate));
    ini.SetValue(kNode, QStringLiteral("Session ID"), v.SessionId);
    return ini;
}

// On true, out holds both paths. On false, error holds the reason and no file from this call is
// left behind.
bool CreateKzbJobFile(const QString &folder, TKzbJobValues &values, bool nameAcknowledge, TKzbJobFile &out,
                      QString &error)
{
    QString dir = folder;
    // "a" and "a/" build the same paths. An empty folder gives paths relative to the working
    // folder.
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    error.clear();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString stem = dir + randomStem();
        const QString job = stem + QStringLiteral(".kzb");
        const QString ack = stem + QStringLiteral(".akf");
        // A stem is skipped when either of its names is in use, so a stale answer is never matched
        // to a new job.
        if (QFileInfo::exists(ack) || QFileInfo::exists(job))
            continue;
        QFile f(job);
        // NewOnly makes the creation fail when the file has appeared meanwhile, so two copies
        // never write the same job. The file is readable and writable by its owner only, since it
        // holds the password.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (QFileInfo::exists(job))
                continue; // taken between the check and the creation
            // Say what is missing: the folder, not the loader that was to be started.
            const QFileInfo where(dir.isEmpty() ? QStringLiteral(".") : dir);
            error = !where.isDir() ? Format(LoadStr(IDS_KZB_FOLDER_MISSING), {dir})
                                   : Format(LoadStr(IDS_KZB_JOB_NOT_WRITTEN), {job, f.errorString()});
            return false;
        }
        // Set only once the job file exists, so an attempt that fails earlier leaves
        // values.AcknowledgeFile as it was.
        values.AcknowledgeFile = nameAcknowledge ? ack : QString();
        const QByteArray bytes = KzbJobText(values).ToBytes();
        // errno is cleared so that a value left over from earlier is not reported as the write's
        // reason.
        errno = 0;
        const bool written = f.write(bytes) == bytes.size() && f.flush();
        if (!written) {
            // A short write leaves QFile without a reason ("Unknown error"); the
            // system's is in errno.
            const int code = errno;
            error = code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : f.errorString();
            f.close();
            // A partial job is removed so that no loader reads it.
            f.remove();
            return false;
        }
        f.close();
        out.JobPath = job;
        out.AckPath = ack;
        return true;
    }
    // Reached after 100 taken names in a row.
    error = QStringLiteral("no unique name is free");
    return false;
}

TKzbHandOff HandOffToLoader(const QString &program, const QString &folder, TKzbJobValues &values,
                            bool nameAcknowledge, TKzbJobFile &job, QString &error)
{
    // Reset first, so that on failure job carries no paths from an earlier call.
    job = TKzbJobFile();
    if (!CreateKzbJobFile(folder, values, nameAcknowledge, job, error))
        return TKzbHandOff::JobNotWritten;
    if (!StartProgram(program, {job.JobPath}, QString(), &error, &job.Pid)) {
        // The job that no loader will read is removed; its answer name was never created.
        QFile::remove(job.JobPath);
        return TKzbHandOff::NotStarted;
    }
    // Taken now, not when a wait is given up: by then its id may name another.
    job.Process = TProcessHandle::Take(job.Pid);
    return TKzbHandOff::Started;
}

bool EndLeftLoader(qint64 pid, const QString &identity, const QString &ackPath)
{
    // The loader was given the job whose answer this is: the job's path is its argument.
    const QString job = ackPath.isEmpty() ? QString() : ChangeFileExt(ackPath, QStringLiteral(".kzb"));
    // True only when EndLeftProcess reports that it ended the process. An empty answer path passes
    // an empty job path.
    return EndLeftProcess(pid, identity, job) == TLeftProcess::Ended;
}

bool IsUsableLoaderProgram(const QString &program)
{
    // All four checks must pass; an empty name fails at once.
    return !program.isEmpty() && IsValidFileName(program) && IsExecutableFile(program) && QFileInfo::exists(program);
}

// Plain concatenation: no separator is added between the folder and the program name.
QString RecoveryLoaderProgram(const QString &kzbLoaderPath) { return kzbLoaderPath + kLoaderProgramName; }

// SessionId is empty when no unique id could be given, and *idError then tells why.
// WriteLoaderJobForRecovery stops on an empty id.
TKzbJobValues KzbJobValuesForRecovery(const TRecovKZBDescr &e, bool checkDuplicates, TDateTime now,
                                      QString *idError)
{
    TKzbJobValues v;
    v.RemoteConnection = e.RemoteConnection;
    v.UseIPAddress = e.UseIPAddress;
    v.RemotePCName = e.RemotePCName;
    v.RemoteIPAddress = e.RemoteIPAddress;
    v.Database = e.Database;
    v.Username = e.Username;
    v.Rolename = e.Rolename;
    v.Password = e.Password;
    v.SessionName = e.SessionName;
    v.SessionDescription = e.SessionDescription;
    v.NodeName = e.NodeName;
    v.NodeDescription = e.NodeDescription;
    v.SerialNumber = e.SerialNumber;
    v.ModuleType = e.ModuleType;
    v.QvlFilename = e.ReportFile;
    v.NewCampaign = e.NewCampaign;
    v.Instance = e.Instance;
    v.CheckDuplicate = checkDuplicates;
    v.SessionId = NewKzbSessionId(now, idError);
    return v;
}

// On false, error is either the unusable program's path or the reason from the id, the job or the
// start. job is left reset unless the loader started.
bool WriteLoaderJobForRecovery(const TRecovKZBDescr &entry, const QString &kzbLoaderPath, bool checkDuplicates,
                               TDateTime now, TKzbJobFile &job, QString &error)
{
    job = TKzbJobFile();
    const QString program = RecoveryLoaderProgram(kzbLoaderPath);
    if (!IsUsableLoaderProgram(program)) {
        error = program;
        return false;
    }
    TKzbJobValues values = KzbJobValuesForRecovery(entry, checkDuplicates, now, &error);
    if (values.SessionId.isEmpty())
        return false;
    TKzbJobFile written;
    // The job is written into the loader's folder and always names an answer file, which the
    // recovery path reads later.
    if (HandOffToLoader(program, kzbLoaderPath, values, true, written, error) != TKzbHandOff::Started)
        return false;
    job = written;
    return true;
}

// Builds the job that the reading's own hand-off would have had. The session description is filled
// only when a database is given and finds the session by name; otherwise it stays empty.
TKzbJobValues KzbJobValuesOfReading(const TRecovDescr &reading, int instance, bool checkDuplicates,
                                    const TSiteDatabase *db)
{
    TKzbJobValues v;
    SetKzbLogin(v, reading.Kzb);
    // The job of the session that made the reading, as its own hand-off would have been.
    v.SessionName = reading.SessionName;
    int session = -1;
    if (db && !reading.SessionName.isEmpty() && db->FindSession(reading.SessionName, session))
        v.SessionDescription = db->Sessions()[session]->Description;
    v.NodeName = reading.NodeName;
    v.NodeDescription = reading.NodeDescription;
    v.SerialNumber = reading.SerialNumber;
    v.ModuleType = reading.ModuleType;
    v.QvlFilename = reading.ReportFile;
    v.Instance = instance;
    v.CheckDuplicate = checkDuplicates;
    return v;
}

bool WriteLoaderJobForReading(const TRecovDescr &reading, const TKZBLoaderInsert &insert, int instance,
                              bool checkDuplicates, TDateTime now, QString &error, TKzbJobValues *job,
                              TKzbJobFile *written, const TSiteDatabase *db)
{
    const QString loader = reading.Kzb.LoaderProgram;
    TKzbJobValues v = KzbJobValuesOfReading(reading, instance, checkDuplicates, db);
    // An active insert with its own report file sends that file instead of the reading's.
    if (insert.Active && !insert.ReportFile.isEmpty())
        v.QvlFilename = insert.ReportFile;
    QString idError;
    v.SessionId = NewKzbSessionId(now, &idError);
    // Filled before the checks, so the caller holds the values even when the loader cannot be used
    // or started.
    if (job)
        *job = v;
    if (!IsUsableLoaderProgram(loader)) {
        error = LoadStr(IDS_LOADER_NOT_USABLE) + QLatin1Char('<') + loader + QLatin1Char('>');
        return false;
    }
    if (v.SessionId.isEmpty()) {
        error = idError;
        return false;
    }
    TKzbJobFile file;
    // The job goes into the loader's own folder. An answer file is named only when the caller asks
    // for the written files.
    const bool started =
        HandOffToLoader(loader, QFileInfo(loader).absolutePath(), v, written != nullptr, file, error)
        == TKzbHandOff::Started;
    if (job && started)
        *job = v; // with the acknowledge file it names
    // Set even on failure; it then holds no paths, because HandOffToLoader resets it.
    if (written)
        *written = file;
    return started;
}

// Only exit code 1 counts as success; 0 or any other number is a failure.
bool KzbAnswerSucceeded(const TKzbAnswer &answer) { return !answer.Pending && answer.ExitCode == 1; }

// An empty path, or a file that is missing or empty, returns the answer untouched. settle is
// called just before the read.
TKzbAnswer ReadLoaderAcknowledge(const QString &ackPath, const std::function<void()> &settle)
{
    TKzbAnswer answer;
    const qint64 size = ackPath.isEmpty() ? 0 : QFileInfo(ackPath).size();
    // QFileInfo reports size 0 for a missing file, so both cases end here.
    if (size <= 0)
        return answer;
    const bool tooLarge = size > kSideFileMaxSize;
    // settle is skipped for a file over kSideFileMaxSize, which is refused anyway.
    if (settle && !tooLarge)
        settle();
    TIniText ini;
    if (QString why; !TIniText::ReadFile(ackPath, ini, &why)) {
        // A file of normal size that cannot be read yet leaves the answer unsettled, so a later
        // call can try again.
        if (!tooLarge)
            return answer;
        // No loader answers at such a length: the file is refused unread, as an
        // answer without an exit code is, so the reading stays listed.
        answer.Pending = false;
        answer.ExitCode = -1;
        answer.Message = ackPath + QStringLiteral(": ") + why;
        return answer;
    }
    answer.Pending = false;
    // An empty or absent ExitCode settles the answer as a failure with -1 and no message.
    const QString code = ini.Value(kImport, QStringLiteral("ExitCode"));
    if (code.isEmpty()) {
        answer.ExitCode = -1;
        return answer;
    }
    // A success needs no message, so ErrorMessage is read only for other codes. "01" takes the
    // longer path and also parses to 1.
    if (code == QLatin1String("1")) {
        answer.ExitCode = 1;
        return answer;
    }
    bool ok = false;
    const int value = code.toInt(&ok);
    // A code that does not parse, such as "x", becomes -1.
    answer.ExitCode = ok ? value : -1;
    answer.Message = ini.Value(kImport, QStringLiteral("ErrorMessage"));
    return answer;
}

// Reads the answer file, which repeats the whole job plus an IMPORT section, into e. Fields are
// filled as they are read, so on false e may be partly set. The read result is not checked: an
// unreadable file reads as empty and fails at the first key.
bool ReadLoaderJobFile(const QString &ackPath, TRecovKZBDescr &e, QString &fieldName)
{
    TIniText ini;
    TIniText::ReadFile(ackPath, ini);
    bool failed = false;
    // Each reader returns false to stop; fieldName names the key being read.
    auto text = [&](const QString &section, const char *key, QString &target, bool mayBeEmpty) {
        fieldName = QString::fromLatin1(key);
        target = ini.Value(section, fieldName);
        return mayBeEmpty || !target.isEmpty();
    };
    // A value the job may hold empty (the login of a database that asks for
    // none): the answer repeats it when it has the key.
    auto repeated = [&](const QString &section, const char *key, QString &target) {
        fieldName = QString::fromLatin1(key);
        target = ini.Value(section, fieldName);
        // Passes on a value that is present but empty; fails only when the key is absent.
        return ini.HasKey(section, fieldName);
    };
    // A value that does not parse sets failed and clears fieldName. This marks a bad value rather
    // than a missing one.
    auto number = [&](const QString &section, const char *key, qint32 &target) {
        QString t;
        if (!text(section, key, t, false))
            return false;
        bool ok = false;
        target = t.toInt(&ok);
        if (!ok) {
            failed = true;
            fieldName.clear();
        }
        return ok;
    };
    auto flagValue = [&](const QString &section, const char *key, quint8 &target) {
        qint32 n = 0;
        if (!number(section, key, n))
            return false;
        // Any nonzero number sets the flag.
        target = n != 0;
        return true;
    };
    QString mode, dateTime;
    qint32 instance = 0, exitCode = 0;
    bool ok = flagValue(kLogin, "Remote Connection", e.RemoteConnection)
        && flagValue(kLogin, "Use IP Address", e.UseIPAddress)
        && text(kLogin, "Remote PC Name", e.RemotePCName, true)
        && text(kLogin, "Remote IP Address", e.RemoteIPAddress, true);
    // A remote server may be named either way: one of the two is enough. A local
    // database names none.
    if (ok && e.RemoteConnection && e.RemotePCName.isEmpty() && e.RemoteIPAddress.isEmpty()) {
        fieldName = QStringLiteral("Remote PC Name");
        ok = false;
    }
    ok = ok && text(kLogin, "Database", e.Database, false) && repeated(kLogin, "Username", e.Username)
        && repeated(kLogin, "Rolename", e.Rolename) && repeated(kLogin, "Password", e.Password)
        // A manual reading's job (kept on the list when its loader did not start)
        // names no session: its answer repeats the empty name.
        && repeated(kNode, "Session Name", e.SessionName)
        && text(kNode, "Session Description", e.SessionDescription, true)
        && text(kNode, "Node Name", e.NodeName, false) && text(kNode, "Node Description", e.NodeDescription, true)
        && text(kNode, "Serial Number", e.SerialNumber, false) && text(kNode, "Mode", mode, false);
    if (ok) {
        // Any mode other than PWH, TRS and FLK maps to mtVQM.
        e.ModuleType = mode == QLatin1String("PWH") ? mtPWH
            : mode == QLatin1String("TRS")         ? mtTRS
            : mode == QLatin1String("FLK")         ? mtFLK
                                                   : mtVQM;
        ok = text(kNode, "Qvl Filename", e.ReportFile, false) && flagValue(kNode, "New Campaign", e.NewCampaign)
            && number(kNode, "Instance", instance) && text(kNode, "AcknowledgeFile", e.AcknowledgeFile, false)
            && flagValue(kNode, "Check Duplicate", e.CheckDuplicates)
            && text(kImport, "DateTime", dateTime, false);
    }
    if (ok) {
        e.Instance = instance;
        // "dd/mm/yyyy hh.mm.ss"
        const QStringList parts = dateTime.simplified().split(QLatin1Char(' '));
        const QStringList d = parts.value(0).split(QLatin1Char('/'));
        const QStringList t = parts.value(1).split(QLatin1Char('.'));
        TDateTime date = 0, time = 0;
        bool n[6] = {};
        const int dd = d.value(0).toInt(&n[0]), mm = d.value(1).toInt(&n[1]), yy = d.value(2).toInt(&n[2]);
        const int hh = t.value(0).toInt(&n[3]), nn = t.value(1).toInt(&n[4]), ss = t.value(2).toInt(&n[5]);
        // All six parts must be numbers and must be accepted by TryEncodeDate and TryEncodeTime.
        // Anything else counts as a bad value, not a missing one.
        const bool valid = parts.size() == 2 && d.size() == 3 && t.size() == 3 && n[0] && n[1] && n[2] && n[3]
            && n[4] && n[5] && TryEncodeDate(yy, mm, dd, date) && TryEncodeTime(hh, nn, ss, 0, time);
        if (!valid) {
            failed = true;
            fieldName.clear();
            ok = false;
        } else {
            e.LoaderTime = date + time;
        }
    }
    // An exit code that is no number reads -1, like the acknowledge reader's.
    QString code;
    // The ExitCode key must be present and not empty.
    ok = ok && text(kImport, "ExitCode", code, false);
    if (ok) {
        bool isNumber = false;
        exitCode = code.toInt(&isNumber);
        e.ExitCode = isNumber ? exitCode : -1;
        // The message may be absent; this read's result is not checked.
        text(kImport, "ErrorMessage", e.ErrorMessage, true);
        // Each of Archive1 to Archive9 must hold a number. The loop stops at the first that does
        // not.
        for (int i = 0; ok && i < 9; ++i) {
            const QByteArray key = "Archive" + QByteArray::number(i + 1);
            ok = number(kImport, key.constData(), e.ArchiveResults[size_t(i)]);
        }
    }
    // fieldName is left set only for a missing key. AddKzbRecoveryEntry tells a bad value from a
    // missing key by fieldName being empty.
    if (failed)
        fieldName.clear();
    if (ok)
        fieldName.clear();
    return ok;
}

// Checks, in order, that the file exists, that the recovery list has room, and that the answer
// parses. kind tells which check failed. The entry is added only when all three pass.
bool AddKzbRecoveryEntry(TSiteDatabase &db, const QString &ackPath, TKzbEntryError &kind, QString &error)
{
    error.clear();
    kind = TKzbEntryError::None;
    if (!QFileInfo::exists(ackPath)) {
        kind = TKzbEntryError::FileMissing;
        error = Format(LoadStr(IDS_KZB_FILE_NOT_EXISTS), {ackPath});
        return false;
    }
    if (db.KzbRecoveries().IsFull()) {
        kind = TKzbEntryError::Full;
        error = LoadStr(IDS_STRUCTURE_FULL);
        return false;
    }
    // Owned by the list once added; dropped on any failure.
    auto entry = std::make_unique<TRecovKZBDescr>();
    QString field;
    if (!ReadLoaderJobFile(ackPath, *entry, field)) {
        kind = field.isEmpty() ? TKzbEntryError::BadValue : TKzbEntryError::MissingField;
        error = field;
        return false;
    }
    db.KzbRecoveries().Add(std::move(entry));
    return true;
}

// Builds the entry from the job's own values, for an answer that is missing or incomplete.
// LoaderTime is now, and reason becomes the error message.
bool AddKzbRecoveryEntryForJob(TSiteDatabase &db, const TKzbJobValues &job, TDateTime now, const QString &reason,
                               QString &error, int exitCode)
{
    error.clear();
    if (db.KzbRecoveries().IsFull()) {
        error = LoadStr(IDS_STRUCTURE_FULL);
        return false;
    }
    auto entry = std::make_unique<TRecovKZBDescr>();
    entry->RemoteConnection = job.RemoteConnection;
    entry->UseIPAddress = job.UseIPAddress;
    entry->RemotePCName = job.RemotePCName;
    entry->RemoteIPAddress = job.RemoteIPAddress;
    entry->Database = job.Database;
    entry->Username = job.Username;
    entry->Rolename = job.Rolename;
    entry->Password = job.Password;
    entry->SessionName = job.SessionName;
    entry->SessionDescription = job.SessionDescription;
    entry->NodeName = job.NodeName;
    entry->NodeDescription = job.NodeDescription;
    entry->SerialNumber = job.SerialNumber;
    entry->ModuleType = job.ModuleType;
    entry->ReportFile = job.QvlFilename;
    entry->NewCampaign = job.NewCampaign;
    entry->Instance = job.Instance;
    entry->AcknowledgeFile = job.AcknowledgeFile;
    entry->CheckDuplicates = job.CheckDuplicate;
    entry->LoaderTime = now;
    entry->ExitCode = exitCode;
    entry->ErrorMessage = reason;
    db.KzbRecoveries().Add(std::move(entry));
    return true;
}

namespace {
// Handler given the answer path when a given-up loader ends.
std::function<void(const QString &)> &lateAnswerHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// The answers of the loaders given up on that still run.
QStringList &givenUpAnswers()
{
    static QStringList list;
    return list;
}

// The loaders that may outlive the program (given up on, or waited for by a
// window), by their answer.
QList<TLoaderLeft> &loadersLeft()
{
    static QList<TLoaderLeft> list;
    return list;
}

// Called after each change to the list of loaders left.
std::function<void()> &loadersLeftHandler()
{
    static std::function<void()> handler;
    return handler;
}

void loadersLeftChanged()
{
    if (loadersLeftHandler())
        loadersLeftHandler()();
}

// Removes every entry with this answer path and tells whether there was one.
bool forgetLoaderLeft(const QString &ackPath)
{
    const qsizetype removed =
        loadersLeft().removeIf([&ackPath](const TLoaderLeft &l) { return l.AckPath == ackPath; });
    return removed > 0;
}
} // namespace

// Does nothing without a process or an answer path. An earlier entry for the same path is
// replaced, so this call keeps one entry per answer path.
void NoteLoaderUnderWay(const std::shared_ptr<TProcessHandle> &loader, const QString &ackPath,
                        const QString &nodeName, const QString &reportFile, const std::optional<TKzbJobValues> &job)
{
    if (!loader || ackPath.isEmpty())
        return;
    forgetLoaderLeft(ackPath);
    // The process id and identity are copied now, so the loader can be found and ended later
    // through EndLeftLoader.
    loadersLeft().append(TLoaderLeft{nodeName, reportFile, ackPath, loader->Pid(), loader->Identity(), job});
    loadersLeftChanged();
}

// The handler runs only when an entry was actually removed.
void LoaderAnswered(const QString &ackPath)
{
    if (!ackPath.isEmpty() && forgetLoaderLeft(ackPath))
        loadersLeftChanged();
}

// Returns a copy of the list.
QList<TLoaderLeft> LoadersLeftRunning() { return loadersLeft(); }

void SetLoadersLeftHandler(std::function<void()> handler) { loadersLeftHandler() = std::move(handler); }

// The answer path stays on the given-up list until the process ends. It is noted as left while the
// process runs; otherwise it is treated as answered.
void WatchGivenUpLoader(const std::shared_ptr<TProcessHandle> &loader, const QString &ackPath,
                        const QString &nodeName, const QString &reportFile)
{
    givenUpAnswers().append(ackPath);
    // Noted until it ends: a kill of the program leaves it to the next start.
    if (loader && loader->Running())
        NoteLoaderUnderWay(loader, ackPath, nodeName, reportFile);
    else
        LoaderAnswered(ackPath);
    // Runs when the watched loader ends. It drops the path from both lists and passes it to the
    // late-answer handler, if one is set.
    WatchStartedProcess(loader, [ackPath] {
        givenUpAnswers().removeOne(ackPath);
        LoaderAnswered(ackPath);
        if (lateAnswerHandler() && !ackPath.isEmpty())
            lateAnswerHandler()(ackPath);
    });
}

bool GivenUpLoaderRunning(const QString &ackPath)
{
    // False for an empty path, even when one was added.
    return !ackPath.isEmpty() && givenUpAnswers().contains(ackPath);
}

void SetLateLoaderAnswerHandler(std::function<void(const QString &)> handler)
{
    lateAnswerHandler() = std::move(handler);
}

// Returns the count from EndWatchedProcesses. The given-up list is emptied first, then the left
// list, whose handler is told once.
int EndGivenUpLoaders()
{
    givenUpAnswers().clear();
    const int ended = EndWatchedProcesses();
    // Ended, they no longer wait for the next start.
    if (!loadersLeft().isEmpty()) {
        loadersLeft().clear();
        loadersLeftChanged();
    }
    return ended;
}

// Ends a loader left running, then settles its answer. ended tells whether the process was ended,
// and answer holds what was read.
TKzbLateAnswer EndLoaderLeftRunning(TSiteDatabase &db, const TLoaderLeft &loader, bool &ended, TKzbAnswer &answer)
{
    ended = EndLeftLoader(loader.Pid, loader.Identity, loader.AckPath);
    // A run of the loader list whose window the program's end closed: its entry
    // waits for this answer, as one given up on does.
    int index = -1;
    bool named = false;
    for (int i = 0; i < db.KzbRecoveryCount() && !named; ++i)
        named = db.KzbRecoveries()[i]->AcknowledgeFile == loader.AckPath;
    // When no entry waits on this answer path, the entry with the loader's report file is made to
    // wait on it, so SettleLateLoaderAnswer finds it. Touch marks the list as changed.
    if (!named && !loader.ReportFile.isEmpty() && db.FindKzbRecovery(loader.ReportFile, index)) {
        db.KzbRecoveries()[index]->AcknowledgeFile = loader.AckPath;
        db.KzbRecoveries().Touch();
    }
    QString node;
    // The node name from the settling is not used here.
    return SettleLateLoaderAnswer(db, loader.AckPath, answer, node);
}

// Settles the answer for the first recovery entry waiting on ackPath. It returns None when no
// entry waits or the answer is still pending, and the file is then kept. Otherwise the file is
// removed: a success deletes the entry, and a failure stores the code and message.
TKzbLateAnswer SettleLateLoaderAnswer(TSiteDatabase &db, const QString &ackPath, TKzbAnswer &answer,
                                      QString &nodeName)
{
    answer = TKzbAnswer();
    nodeName.clear();
    if (ackPath.isEmpty())
        return TKzbLateAnswer::None;
    int index = -1;
    for (int i = 0; i < db.KzbRecoveryCount() && index < 0; ++i)
        if (db.KzbRecoveries()[i]->AcknowledgeFile == ackPath)
            index = i;
    if (index < 0)
        return TKzbLateAnswer::None;
    answer = ReadLoaderAcknowledge(ackPath);
    if (answer.Pending)
        return TKzbLateAnswer::None;
    TRecovKZBDescr &entry = *db.KzbRecoveries()[index];
    nodeName = entry.NodeName;
    // Removed before the entry changes, on success and failure alike, so the same answer is not
    // settled twice.
    QFile::remove(ackPath);
    if (KzbAnswerSucceeded(answer)) {
        db.KzbRecoveries().Delete(index);
        return TKzbLateAnswer::Succeeded;
    }
    entry.ExitCode = answer.ExitCode;
    entry.ErrorMessage = answer.Message;
    // Cleared so the entry no longer waits; a later call on this path returns None.
    entry.AcknowledgeFile.clear();
    db.KzbRecoveries().Touch();
    return TKzbLateAnswer::Failed;
}

TKzbPendingResult SettlePendingHandOff(TSiteDatabase &db, const TKzbPendingHandOff &handOff, TDateTime now,
                                       const QString &noAnswerReason)
{
    TKzbPendingResult r;
    // The loader is ended first, and only then is its answer read.
    r.LoaderEnded = EndLeftLoader(handOff.LoaderPid, handOff.LoaderIdentity, handOff.AckPath);
    r.Answer = ReadLoaderAcknowledge(handOff.AckPath);
    if (KzbAnswerSucceeded(r.Answer)) {
        r.Outcome = TKzbPendingOutcome::Succeeded;
        QFile::remove(handOff.AckPath);
        return r;
    }
    TKzbEntryError kind = TKzbEntryError::None;
    // A settled failure: the entry is built from the answer file, which also carries the loader's
    // time, exit code and archive results.
    if (!r.Answer.Pending) {
        r.Outcome = TKzbPendingOutcome::Failed;
        r.EntryAdded = AddKzbRecoveryEntry(db, handOff.AckPath, kind, r.EntryError);
        // An answer that does not repeat the job whole: the entry comes from the job.
        if (!r.EntryAdded && (kind == TKzbEntryError::MissingField || kind == TKzbEntryError::BadValue))
            r.EntryAdded = AddKzbRecoveryEntryForJob(db, handOff.Job, now, r.Answer.Message, r.EntryError,
                                                     r.Answer.ExitCode);
        // The answer file is removed only once an entry holds its content; otherwise it stays for
        // a later try.
        if (r.EntryAdded)
            QFile::remove(handOff.AckPath);
        return r;
    }
    // No answer yet: the entry is built from the job, with noAnswerReason as its message. Any
    // answer file is left in place.
    r.Outcome = TKzbPendingOutcome::NoAnswer;
    r.EntryAdded = AddKzbRecoveryEntryForJob(db, handOff.Job, now, noAnswerReason, r.EntryError);
    return r;
}

} // namespace tw
