#pragma once
// The loader's two files: the job file ".kzb" that hands a reading to the KZB
// loader, and the acknowledge file ".akf" in which the loader answers.
//
// One job writer, fed by a record of values; the session engine, the manual
// reading and the loader recovery each fill the record from their own source.
// One acknowledge reader and one maker of loader recovery entries.
#include "model/IniText.h"
#include "model/SiteRecords.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <memory>

namespace tw {

class TProcessHandle;
class TSiteDatabase;

// The values of a job file, in file order.
struct TKzbJobValues {
    bool RemoteConnection = false;
    bool UseIPAddress = false;
    QString RemotePCName;
    QString RemoteIPAddress;
    QString Database;
    QString Username;
    QString Rolename;
    QString Password; // EncryptToHex text, written as it is
    QString SessionName;
    QString SessionDescription;
    QString NodeName;
    QString NodeDescription;
    QString SerialNumber;
    int ModuleType = 0;
    QString QvlFilename;
    bool NewCampaign = true;
    int Instance = 1;
    QString AcknowledgeFile; // set by CreateKzbJobFile when asked to name one
    bool CheckDuplicate = false;
    QString SessionId;
};

// The login values of a session's or a reading's loader settings.
void SetKzbLogin(TKzbJobValues &values, const TKzbDescr &kzb);

// "ddmmyyhhnnss" of a local time.
QString KzbSessionIdOf(TDateTime time);
// A loader Session ID for a job written now (a local time): its second, or the
// first later second no id was given for yet, so that no two jobs share an id, also
// when the wall clock repeats an hour or is set back. The ids given are kept in the
// file set with SetKzbSessionIdFile (shared by the copies on one home, under a lock,
// for a week of the clock); without one, in this process only. Empty, with the
// reason in *error, when the file or its lock cannot be read or written: an id
// the file does not keep could be given again.
QString NewKzbSessionId(TDateTime now, QString *error = nullptr);
void SetKzbSessionIdFile(const QString &path);
// Tests and the fuzz target start afresh: the ids this process gave are forgotten.
void resetKzbSessionIdsGivenHere();

// The job's INI text: sections "LOGIN" and "NODE", keys in file order.
TIniText KzbJobText(const TKzbJobValues &values);

struct TKzbJobFile {
    QString JobPath; // <folder><stem>.kzb
    QString AckPath; // <folder><stem>.akf (not created)
    qint64 Pid = 0;  // the loader's process id, once it was started
    // Its handle, taken as it started (null once it had already ended).
    std::shared_ptr<TProcessHandle> Process;
};

// Writes a job into `folder` (ending with "/"): a fresh unique stem whose ".akf"
// does not exist, the ".kzb" created exclusively with mode 0600 and written whole.
// With nameAcknowledge the job's "AcknowledgeFile" is the ".akf" path, else empty.
// A job not written whole is removed again. False with the system's reason.
bool CreateKzbJobFile(const QString &folder, TKzbJobValues &values, bool nameAcknowledge, TKzbJobFile &out,
                      QString &error);

// The one hand-off to the loader, of the session engine, the manual reading and
// the loader recovery: writes the job into `folder` (CreateKzbJobFile) and starts
// `program` on it. The job holds the loader's login, password field included:
// when the loader does not start, no loader reads it and it is removed at once.
// `job` names the job once it was written (the file is gone again when the
// loader did not start); `error` holds the reason of a failure.
enum class TKzbHandOff { Started, JobNotWritten, NotStarted };
TKzbHandOff HandOffToLoader(const QString &program, const QString &folder, TKzbJobValues &values,
                            bool nameAcknowledge, TKzbJobFile &job, QString &error);

// The job of a reading handed on outside its session's run (a manual reading, or
// one completed on the recovery list): its loader settings and node, its report as
// "Qvl Filename", the session that made it (its name; its description from `db`,
// when given and the session is still there), no Session ID yet.
TKzbJobValues KzbJobValuesOfReading(const TRecovDescr &reading, int instance, bool checkDuplicates,
                                    const TSiteDatabase *db = nullptr);

// The manual reading's hand-off: checks the record's loader program (a valid,
// executable, existing file), writes a job for the record into the loader's own
// folder (no session; "Qvl Filename" is the insert's file while its flag is set
// and its text is not empty, else the record's report) and starts the loader on
// it. False, with nothing started, and the reason in `error`. `job` gets the
// job's values, also when the loader is not started (for an entry of the loader
// recovery list). Given `written`, the job names an acknowledge file, and
// `written` the job file, its answer and the loader's process, for a wait. The
// job names the reading's session as KzbJobValuesOfReading does with `db`.
bool WriteLoaderJobForReading(const TRecovDescr &reading, const TKZBLoaderInsert &insert, int instance,
                              bool checkDuplicates, TDateTime now, QString &error, TKzbJobValues *job = nullptr,
                              TKzbJobFile *written = nullptr, const TSiteDatabase *db = nullptr);

// Tests choose the stems CreateKzbJobFile tries (empty: random ones).
void setKzbJobStemSource(std::function<QString()> source);

// The loader's answer.
struct TKzbAnswer {
    bool Pending = true; // no answer yet: the file is missing, unreadable or empty
    int ExitCode = 0;    // "ExitCode" of "IMPORT"; missing, empty or not a number: -1
    QString Message;     // "ErrorMessage" ("" for the text "1")
};

// How every waiter reads an answer: exit code 1 is the only success. Any other
// code (0, negative, above 1, or none) is a failure, and the hand-off is kept on
// the loader recovery list to be run again: the loader did not say that the
// reading is in the database.
bool KzbAnswerSucceeded(const TKzbAnswer &answer);

// Reads the acknowledge file. Once it has content, `settle` runs first (the
// loader may still be writing: a wait of 2 s, while the event loop runs).
TKzbAnswer ReadLoaderAcknowledge(const QString &ackPath, const std::function<void()> &settle = {});

// Fills a loader recovery entry from an acknowledge file. False with fieldName =
// the missing key, or empty after a value that is not a number or a date. The
// server's name and address may both be empty for a local database (no remote
// connection); a remote one needs one of them.
bool ReadLoaderJobFile(const QString &ackPath, TRecovKZBDescr &entry, QString &fieldName);

// A loader left running by an earlier run of the program, named by its process id
// and identity and by the answer its job asked for: ended when it is still that
// process and was given that job (EndLeftProcess). True when it was ended.
bool EndLeftLoader(qint64 pid, const QString &identity, const QString &ackPath);

// True when `program` can be started as the loader: a valid file name of an
// executable file that exists.
bool IsUsableLoaderProgram(const QString &program);

// The loader program the loader recovery starts: kLoaderProgramName in the loader's
// folder (ending with a separator).
QString RecoveryLoaderProgram(const QString &kzbLoaderPath);

// The job of a failed hand-off run again: the values of the loader recovery entry
// (its own instance number), the current CheckDuplicates setting and a new
// Session ID of `now` (empty when none can be made unique: *idError says why).
TKzbJobValues KzbJobValuesForRecovery(const TRecovKZBDescr &entry, bool checkDuplicates, TDateTime now,
                                      QString *idError = nullptr);

// Writes the job of a loader recovery entry into the loader's folder, naming its
// acknowledge file, and starts RecoveryLoaderProgram on it. False, with the
// reason, when the program is not usable, the job cannot be written or the
// program does not start; job.AckPath is then empty.
bool WriteLoaderJobForRecovery(const TRecovKZBDescr &entry, const QString &kzbLoaderPath, bool checkDuplicates,
                               TDateTime now, TKzbJobFile &job, QString &error);

enum class TKzbEntryError { None, FileMissing, MissingField, BadValue, Full };

// Appends a loader recovery entry built from the acknowledge file (not saved).
// error: "File not exists: <path>", the missing key's name, empty for a bad value,
// or "Structure full." for a full table.
bool AddKzbRecoveryEntry(TSiteDatabase &db, const QString &ackPath, TKzbEntryError &kind,
                         QString &error);
// Appends a loader recovery entry for a hand-off that did not end in the loader's
// success and left no answer to make it from (no job written, the loader did not
// start or was given up on, or its answer did not repeat the job): the job's
// values, `now` as its time, `exitCode` and `reason` as its message (not saved).
// False with "Structure full." for a full table.
bool AddKzbRecoveryEntryForJob(TSiteDatabase &db, const TKzbJobValues &job, TDateTime now, const QString &reason,
                               QString &error, int exitCode = -1);

// A loader the program started and stopped waiting for (its wait ran out, or
// the operator ended it) is watched until it ends: its answer, if it writes one,
// then settles its loader recovery entry through the handler below. One that is
// still running when the program closes is ended then (EndGivenUpLoaders).
// `nodeName` and `reportFile` (the entry's key) name it while it is noted as
// left running (NoteLoaderUnderWay).
void WatchGivenUpLoader(const std::shared_ptr<TProcessHandle> &loader, const QString &ackPath,
                        const QString &nodeName = QString(), const QString &reportFile = QString());
// True while a loader given up on that answers into `ackPath` still runs.
bool GivenUpLoaderRunning(const QString &ackPath);
// The program's handler of an answer that came after its wait (empty: none).
void SetLateLoaderAnswerHandler(std::function<void(const QString &ackPath)> handler);
// Ends the loaders still watched (SIGTERM, then SIGKILL after two seconds);
// their entries stay on the list as they are. The number ended.
int EndGivenUpLoaders();

// A loader the program started that no session's hand-off names: one waited for
// by a window (a run of the loader list, a manual reading), or given up on. The
// program keeps them in its saved queue, so that the start after a kill ends
// what still runs (EndLoaderLeftRunning), as its close would have.
struct TLoaderLeft {
    QString NodeName;
    QString ReportFile; // the key of its loader recovery entry, if it has one
    QString AckPath;
    qint64 Pid = 0;
    QString Identity; // ProcessIdentity of the loader when it started
    // A hand-off still waited for that no entry names (the manual reading's): its
    // job, so that the start after a kill settles it as a session's
    // (SettlePendingHandOff).
    std::optional<TKzbJobValues> Job = std::nullopt;
};
// Noted from the start of its wait; forgotten once its answer was read
// (LoaderAnswered) or, given up on, once it ended. The handler (the scheduler's
// queue save) runs at each change.
void NoteLoaderUnderWay(const std::shared_ptr<TProcessHandle> &loader, const QString &ackPath,
                        const QString &nodeName, const QString &reportFile,
                        const std::optional<TKzbJobValues> &job = std::nullopt);
void LoaderAnswered(const QString &ackPath);
QList<TLoaderLeft> LoadersLeftRunning();
void SetLoadersLeftHandler(std::function<void()> handler);

// How a late answer settled the loader recovery entry that names `ackPath` as
// its acknowledge file: success removes the entry, any other answer becomes its
// exit code and message. The acknowledge file goes once it was acted on. Not
// saved. None while no entry names the file or no answer is there.
enum class TKzbLateAnswer { None, Succeeded, Failed };
TKzbLateAnswer SettleLateLoaderAnswer(TSiteDatabase &db, const QString &ackPath, TKzbAnswer &answer,
                                      QString &nodeName);
// At the start after a kill: a loader left running is ended when it is still
// that process (`ended`), and the entry of its report names its answer, which
// then settles it (SettleLateLoaderAnswer). Not saved.
TKzbLateAnswer EndLoaderLeftRunning(TSiteDatabase &db, const TLoaderLeft &loader, bool &ended, TKzbAnswer &answer);

// A session's hand-off the program waits for, as the saved queue keeps it: what
// the next start needs to settle it when the program ended during the wait.
struct TKzbPendingHandOff {
    QString NodeName;
    QString AckPath;
    qint64 LoaderPid = 0;
    QString LoaderIdentity; // ProcessIdentity of the loader when it started
    TKzbJobValues Job;
};

// The next start settles a hand-off the program's end interrupted, once: the
// loader, when it is still that loader and still runs, is ended (it answers to
// no one now); then its answer is read. Success: the reading is in the database,
// nothing more. Any other answer, or none: a loader recovery entry (not saved).
enum class TKzbPendingOutcome { Succeeded, Failed, NoAnswer };
struct TKzbPendingResult {
    TKzbPendingOutcome Outcome = TKzbPendingOutcome::NoAnswer;
    TKzbAnswer Answer;
    bool LoaderEnded = false;
    bool EntryAdded = false;
    QString EntryError; // why no entry was made
};
TKzbPendingResult SettlePendingHandOff(TSiteDatabase &db, const TKzbPendingHandOff &handOff, TDateTime now,
                                       const QString &noAnswerReason);

} // namespace tw
