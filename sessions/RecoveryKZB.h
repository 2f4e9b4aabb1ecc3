#pragma once
// TRecoveryKZBForm ("Transfer to KZB"): runs the KZB loader again for one entry
// of the loader recovery list and waits, polling once a second, for the loader's
// acknowledge file or the end of the wait.
//
// Its steps: 0 report the start, 1, 2 write the job and start the loader, 3 poll
// the acknowledge file, 10 show the result and the Close button. The remaining
// time follows the clock (tw::Now() unless a clock is given), so late ticks do
// not stretch the wait.
#include "model/SiteRecords.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace tw {

class TProcessHandle;
class TSessionClock;
class TSiteDatabase;

// What the dialog reads of the program's settings.
struct TKzbRecoverySettings {
    QString KzbLoaderPath;   // the loader's folder, ending with a separator
    bool CheckDuplicates = false;
    int ErrorColor = 0x0000FF; // 0x00BBGGRR
};

class TRecoveryKZBForm : public QDialog {
    Q_OBJECT
public:
    // Results for the caller.
    static constexpr int ResultSuccess = 1;      // the loader acknowledged success
    static constexpr int ResultFailure = -1;     // the loader answered with any code but 1
    static constexpr int ResultTimeout = -2;     // the wait ran out
    static constexpr int ResultAborted = -3;     // the operator aborted the wait
    static constexpr int ResultNotStarted = -4;  // no job written, or the loader did not start

    TRecoveryKZBForm(const TKzbRecoverySettings &settings, QWidget *owner = nullptr, TSessionClock *clock = nullptr);
    ~TRecoveryKZBForm() override;

    QTextEdit *RichEdit = nullptr;
    QProgressBar *Bar = nullptr;
    QLabel *lblTime = nullptr;
    QPushButton *BtnClose = nullptr;
    QTimer *TimerRecovKZB = nullptr;

    // The form's own copy of its entry: the table may change while the form waits.
    std::optional<TRecovKZBDescr> RecoveryEntry;
    int SecondsLeft = 0;
    int RecoveryStep = 0;
    int RecoveryResult = 0;
    // This run's acknowledge file; empty until its job is written.
    QString KzbAckPath;
    // The reason the loader was not started (ResultNotStarted).
    QString StartError;
    // This run's loader process while the form waits for it (null: none).
    std::shared_ptr<TProcessHandle> Loader;

    void SetRecoveryEntry(const TRecovKZBDescr *entry, int minutes);
    void FormActivate();
    void TimerRecovKZBTimer();
    void BtnCloseClick();
    // False when the close is refused (the wait goes on).
    bool FormClose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void addLine(const QString &text, bool error = false);
    TDateTime now() const;

    TKzbRecoverySettings settings_;
    TSessionClock *clock_ = nullptr;
    bool activated_ = false;
    int totalSeconds_ = 0;
    TDateTime started_ = 0;
};

// What a finished run does to its entry of the loader recovery table: success
// removes it; a time-out or an abort keeps it, naming this run's acknowledge file
// `ackPath` (a time-out with its line as the entry's message), so that the
// loader's answer, there already or still to come, settles it
// (SettleLateLoaderAnswer); on any other result the loader's new answer replaces
// it at the end of the table once it reads as a whole entry, else the entry
// stays. The entry is found by its key (its report, `key`) when the result is
// applied. The acknowledge file goes once it has been acted on. Not saved.
void ApplyKzbRecoveryResult(TSiteDatabase &db, const QString &key, int result, const QString &ackPath);

} // namespace tw
