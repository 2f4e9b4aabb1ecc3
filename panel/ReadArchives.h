#pragma once
// The manual reading of a connected unit's archives: the reading window TReadForm
// ("Reading Archives") and the two ways into it, a new reading of the archives the
// operator ticked (named in the archive-name wizard first) and the continuation of
// a recovery-list entry.
//
// The window drives the reading's steps (TReadingDriver, which the session engine
// drives too) one step per tick of its timer and turns what each step reports into
// rows of its activity list. Its own are the questions, the rows, the end of the
// reading (report, loader, converter) and the abort; the recovery-list
// bookkeeping is TReadingRecovery's, for the window as for the session engine: the
// window works on its own copy of the reading's record, which joins the recovery
// list (by its key) before an erase and at the end, when data are missing.
#include "link/GestReadArchives.h"
#include "link/ReadingDriver.h"
#include "link/ReadingRecovery.h"
#include "link/UnitLock.h"
#include "model/KzbFiles.h"
#include "model/SiteRecords.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tw {

class TSiteDatabase;

// What a manual reading needs of the program around it.
struct TReadingEnv {
    // The open line. It holds the lock of the unit from its opening to its close
    // (TLineOpener::OpenLine), so no other copy reads the unit meanwhile.
    TUnitLink *Link = nullptr;
    TSiteDatabase *Db = nullptr;           // the recovery list and its file
    // Closes and reopens the instrument socket on a socket line (the engine's
    // retries); true when connected again. Unset: nothing to reopen.
    std::function<bool()> ReconnectSocket;
    // After an abort on a socket line: connects the instrument socket to `address`
    // anew (the connection form); false when it does not connect.
    std::function<bool(const QString &address)> RestoreSocket;
    TKZBLoaderInsert *LoaderInsert = nullptr; // the program's (null: the window's own)
    TTransferSettings Transfer;            // block size, compatibility, instance
    bool CheckDuplicates = false;          // the loader job's "Check Duplicate"
    // The reading waits for the loader's answer, as long as this at most; else
    // the loader is started and not asked.
    bool WaitForLoader = false;
    int LoaderTimeoutMinutes = 3;
    QString ConverterFolder;               // where the converter (kConverterProgramName) is (empty: the program's folder)
    std::function<void()> FillRecoveryList; // rebuilds the recovery list view
    std::function<void()> FillLoaderRecoveryList; // rebuilds the Transfer to KZB list view
    std::function<void()> RepaintMainWindow;
    // The line closed under a reading that failed (the unit went away): the
    // window behind shows it at once, without the unit's last live values.
    std::function<void()> LineLost;
};

// What a new reading takes from the main window besides the line.
struct TReadingSource {
    bool QuickConnected = false;
    const TNodeDescr *Node = nullptr;  // the connected node (not for a quick connection)
    TComDescr QuickCom;                // the quick connection's settings
    TRasDescr QuickRas;
    QString ProgramFolder;             // ends with "/"
    QString KzbLoaderPath;             // ends with "/"
    bool RecorderOn = false;           // the unit's recorder flags now
    TArchiveFlags ArchiveRecorder{};
};

// A new reading of the selected archives of a module type. False only when the
// reading failed or the socket could not be reopened after an abort (the caller
// then disconnects); true otherwise, refusals and a cancelled wizard included.
bool StartArchiveReading(QWidget *owner, TReadingEnv &env, const TReadingSource &source, int moduleType,
                         const std::array<quint8, 14> &selected);
// Continues the recovery entry whose report is `key` in the reading window. The
// unit on the line is asked for its identification first: an entry made before
// the unit answered takes its serial number (for the report and the loader's
// job); an entry of another serial number, or a unit that cannot be identified,
// is not continued (a box names the node and both serial numbers, or the error).
void StartRecoveryReading(QWidget *owner, TReadingEnv &env, bool recorderOn, const TArchiveFlags &archiveRecorder,
                          const QString &key);

// An entry may be continued only when its report is an absolute path and its
// archive files are plain names (they lie in the report's folder).
bool RecoveryEntryNamesSafe(const TRecovDescr &entry);

class TReadForm : public QDialog {
    Q_OBJECT
public:
    enum TReadState {
        rsDisableRecorder = 0,
        rsCheckRecovery = 1,
        rsFinishRecovery = 2,
        rsReadStatus = 3,
        rsOpenArchive = 4,
        rsReadBlock = 5,
        rsArchiveDone = 6,
        rsNextArchive = 7,
        rsEnableRecorder = 8,
        rsSwapArchives = 9,
        rsCompleted = 10,
        rsRetryBlock = 11,
        rsFailed = 20,
    };

    TReadForm(QWidget *owner, TReadingEnv &env);
    ~TReadForm() override;

    // A new reading: the window holds the record until the end of the reading.
    void NewArchiveDescr(std::unique_ptr<TRecovDescr> record, const QByteArray &status, bool checkCarrier);
    // The continuation of the recovery entry whose key is `key`, on a copy of it
    // (written back to its entry by key); false when there is no such entry.
    bool NewArchiveDescr(const QString &key, const QByteArray &status, bool checkCarrier);

    // Handlers (public for the tests, which may step the window directly).
    void FormActivate();
    void TimerReadTimer();
    void BtnAbortClick();

    // Steps.
    bool CheckRecoveryFile();
    bool FinishRecoveryFile();
    // A continued entry whose partial file holds bytes of the archive it was
    // reading: they are kept when the run cannot go on.
    bool PartialDataKept() const;
    void ShowProgress();
    void ShowTransferRate();
    // False, with the error, when an installed converter did not start; *ran:
    // it started (the window then closes by itself, the converter going on).
    bool RunConverter(QString &error, bool *ran = nullptr);
    // After an abort the operator chose not to keep: deletes what the unit still
    // holds; true when archives the unit erased stay (the reading stays listed).
    bool DeletePartialFiles();
    void LogFailure();
    void ConfirmAbort(bool ask = true);
    void MoveToRecoveryList();

    TRecovDescr *Record() const;
    TRArchiveDescr *ArchiveDescr() const { return descr_; }
    TArchiveReader *Reader() const { return reader_; }
    bool Running() const;

    int ReadState = rsDisableRecorder;
    bool EraseFailed = false;
    int CurrentPercent = 0;
    int TotalPercent = 0;
    QElapsedTimer BlockStartTime;
    int BlockStartBytes = 0; // bytes of the current archive read before BlockStartTime
    QTreeWidgetItem *CurrentItem = nullptr;
    bool ResumeReading = false;
    // Rows shown first when the reading starts (what became of the node's
    // earlier readings on the recovery list).
    QStringList StartNotes;
    bool ResultFailed = false;
    bool ResultUnfinished = false;
    bool NothingKept = false;
    bool DataDiscarded = false;
    bool UserAborted = false;
    // Outcome of the reading (the transfer's ReadFailed and ReadingUnfinished).
    bool ReadFailed = false;
    bool ReadingUnfinished = true;

    QTreeWidget *ListBuild = nullptr;
    QProgressBar *BarCurrent = nullptr, *BarTotal = nullptr;
    QLabel *LabelCurVal = nullptr, *LabelTotVal = nullptr;
    QPushButton *BtnAbort = nullptr, *BtnClose = nullptr;
    QTimer *TimerRead = nullptr;

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void InitDescr(TRecovDescr &record, const QByteArray &status, bool checkCarrier);
    void RunState();
    void ShowStep(const TReadingDriver::TStep &step);
    // The window's state of a phase of the reading (TReadingDriver::TPhase).
    int StateOf(int phase) const;
    // The reading's end once the unit's steps are done: the container, the report
    // and the hand-off; then the last rows, the converter and the recovery list.
    void FinishReading();
    void CompleteReading();
    // A new reading that found every archive it selected empty read nothing: no
    // report, container or entry is left of it, and nothing is handed on.
    void EndNothingRead();
    // A new row (caption), scrolled into view, no image; it becomes CurrentItem.
    QTreeWidgetItem *AddRow(const QString &caption);
    // The current row's Report column and image (0 done, 1 failed, -1 none).
    void SetResult(const QString &text, int image);
    void EndButtons();
    // The reading's last row (after an empty one) and Close; nothing failed in
    // the transfer, and `unfinished`: data are missing.
    void EndRows(const QString &last, bool unfinished);
    // The row of a recorder step that switched or failed; false when it failed.
    bool ShowRecorderStep(int event, int captionId);
    void StopWithFailure(bool failed, bool unfinished, bool dataWritten);
    // A reading that ends early switches back on the recorders it switched off,
    // or says that they stay off.
    void RestoreRecorders();
    void HandleFailed();
    // After a failure: a line that has closed meanwhile is shown closed at once.
    void NoteLineLost();
    // "Abort operation ?" with the timer off (restarted after No); during a step
    // the question waits until the step is back.
    bool AskAbort();
    bool WriteReport();
    // Before a resumed reading is handed on again: the answer to its earlier
    // hand-off (SettleEarlierHandOff). False when it is not handed on.
    bool EarlierHandOffAnswered();
    void RunLoader();
    // The loader's answer, waited for while the event loop runs (an Abort ends
    // the wait): success, or the hand-off on the loader recovery list.
    void WaitForLoader(TKzbJobValues job, const TKzbJobFile &written);
    // A hand-off that did not end in the loader's success goes on the loader
    // recovery list from the job (saved at once), `line` (when given) with it.
    void KeepHandOff(const TKzbJobValues &job, const QString &reason, int exitCode, const QString &line);
    bool SaveLoaderList();
    void NoteHandOffUnkept();
    void SaveRecoveries();
    TKZBLoaderInsert &Insert();

    TReadingEnv &env_;
    // The copy reads while the window is up: another copy refused the unit says so.
    TReadingMark readingMark_;
    // The reading's recovery life; record_ is its record (the window's own copy).
    std::unique_ptr<TReadingRecovery> recovery_;
    TRecovDescr *record_ = nullptr;
    // The reading's steps; descr_ and reader_ are its transfer and engine.
    std::unique_ptr<TReadingDriver> driver_;
    TRArchiveDescr *descr_ = nullptr;
    TArchiveReader *reader_ = nullptr;
    TKZBLoaderInsert ownInsert_;
    bool activated_ = false;
    bool stepBusy_ = false;
    bool abortPending_ = false;
    bool closeAfterAbort_ = false; // the pending abort came from the close box
    bool moved_ = false;
    bool loaderFailed_ = false; // a hand-off to the loader did not start
    // The reading's hand-off failed and no loader recovery entry holds it (the
    // loader list full): the reading stays on the recovery list.
    bool handOffUnkept_ = false;
    // The answer of a hand-off the loader took: the note of its wait (and the
    // answer) stay until the reading has left the recovery list, so that a kill
    // before leaves the next start to settle it.
    QString loaderSucceeded_;
    bool reportWritten_ = false;
    bool recoveryFinished_ = false; // the entry was not read further (rsFinishRecovery)
    // When the progress was last shown: the window changes (and so paints) a few
    // times a second however fast the blocks come; its painting itself is never
    // held, so that it paints at once when shown and on every change.
    QElapsedTimer displayed_;
    QIcon iconDone_, iconFailed_;
};

} // namespace tw
