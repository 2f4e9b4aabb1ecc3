#pragma once
// The session dialog: name, nodes, schedule, log file, and what the session does
// at each node (module, archives with the VQM smart mode, erase, setup file, clock,
// programs run before and after, or the hand-off to the KZB loader with its
// database login).
//
// The dialog is bound to one TSessionDescr: the new record itself, or a copy that
// the caller writes back. It reads the record when it is first shown, writes its
// controls back at OK and then checks file and program names before it closes.
// The attach-nodes dialog and the login button write the node names and the
// login fields into the record at once.
#include "model/SiteRecords.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class QTimeEdit;
class QWidget;

namespace tw {

class TSiteDatabase;

// --- The archive selection, without widgets -----------------------------------------

constexpr int kArchiveBoxCount = 10;
// The state of one archive box: clear, checked, or grayed (VQM smart mode: read
// only when events occurred).
enum TArchiveBoxState : int { abClear = 0, abChecked = 1, abGrayed = 2 };
using TArchiveBoxStates = std::array<int, kArchiveBoxCount>;

// Boxes shown for a module (PWH 4, TRS 2, VQM 10, FLK 1; 0 for other values) and
// the caption of box `box` (0-based) of that module.
int ArchiveBoxCount(int moduleType);
QString ArchiveBoxCaption(int moduleType, int box);
// The boxes that may be grayed in smart mode (0-based): 0 to 4, 6 and 8.
bool IsSmartCapableBox(int box);

// Writes the boxes of `moduleType` into the record. PWH, TRS and FLK set only
// their own archive flags (others keep their values) and clear the smart flags
// and SmartMode, as reading such a session back from the sessions file does.
// VQM sets archive flags 0 to 9 (grayed counts as read), the smart flags of the
// smart-capable boxes, and SmartMode = any smart flag set.
void StoreArchiveBoxes(int moduleType, const TArchiveBoxStates &states, TSessionDescr &session);

// True when `fileName` names one of the program's own daily scheduler logs:
// "Scheduler_S<instance>_<date>.log" in the "SchedulerLog" folder of `programFolder`.
bool IsSchedulerLogFile(const QString &fileName, const QString &programFolder);

// The checks run when the dialog closes through OK, against the stored record,
// in this order; the first that fails is returned.
enum class TCloseCheck {
    Passed,
    SetupFileInvalid, // "Invalid filename.", Send page, EditSetupFile
    LogFileInvalid,   // "Invalid filename.", Log File page, EditLogFile
    LogFileUsed,      // "Log FileName already used in another session."
    LogFileReserved,  // a scheduler log: "The selected Log Filename is not valid. ..."
    RunBeforeInvalid, // "Invalid Program filename.", Run page, EditBefore
    RunAfterInvalid,  // "Invalid Program filename.", Run page, EditAfter
    LoaderInvalid,    // the missing-loader dialog
};
TCloseCheck CheckSessionAtClose(const TSessionDescr &session, const QStringList &logNames,
                                const QString &programFolder);

// --- The dialog ---------------------------------------------------------------------

class TNewSessionDlg : public QDialog {
    Q_OBJECT
public:
    // db gives the groups, nodes and sessions to the attach-nodes dialog and the
    // program folder to the log-file check.
    TNewSessionDlg(QWidget *owner, const TSiteDatabase &db);
    ~TNewSessionDlg() override;

    // Binds the record (not owned), the log names of the other sessions whose log
    // is enabled (not owned) and this program's instance number.
    void Setup(TSessionDescr *session, bool isNew, const QStringList *logNames, int instance);

    // The missing-loader dialog: given the owner and the loader program, it returns
    // 1 after OK with the new program in `loaderProgram`. The program installs it
    // once; without one a bad loader program is refused with "Invalid Program
    // filename." on the Run page.
    using MissingLoaderPrompt = std::function<int(QWidget *owner, QString &loaderProgram)>;
    static void setMissingLoaderPrompt(MissingLoaderPrompt prompt);

    TSessionDescr *Session = nullptr;
    int ModuleType = 0;
    quint8 AnyArchive = 0;
    quint8 OkPressed = 0;
    int Instance = 1;
    const QStringList *LogNames = nullptr;

    // Loading; runs on the first showing (tests may call it instead).
    void FormActivate();
    void BtnOkClick();
    // The OK rule.
    void UpdateOkButton();

    // Handlers of the general area and the scheduling group.
    void EditNameChange();
    void CBoxActiveClick();
    void BtnAddNodeClick();
    void RadioDateClick();
    void RadioTimeClick();
    void CBoxLogFileClick();
    void EditLogFileChange();
    void BtnLogFileClick();

    // The action group.
    void SetArchiveCaptions(int moduleType);
    void LoadArchiveSelection();
    void StoreArchiveSelection();
    void UpdateSmartMarks();
    void RadioPwhClick();
    void RadioTrsClick();
    void RadioVqmClick();
    void RadioFlkClick();
    void PageControl2Change();
    void CBoxReadClick();
    void CBoxSmartClick();
    void ItemEnableClick();
    void ItemDisableClick();
    void CBoxSetupFileClick();
    void EditSetupFileChange();
    void BtnSetupFileClick();
    void BtnBeforeClick();
    void BtnAfterClick();
    void RadioRunAfterClick();
    void RadioRunKzbClick();
    void BtnLoginClick();

    // The states of the ten archive boxes.
    TArchiveBoxStates ArchiveBoxStates() const;

    void done(int result) override; // runs the checks at close
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    QWidget *BuildGeneralArea();
    QWidget *BuildSchedulingGroup();
    QWidget *BuildActionGroup();
    void LoadSchedule();
    void StoreSchedule();
    void ChooseModule(int moduleType);
    void SetSmartMode(bool on);
    bool FormClose();
    void FailCheck(int messageId, QWidget *page, QWidget *focus);
    void Browse(QLineEdit *edit, int titleId, int filterId);

    const TSiteDatabase &db_;
    bool loaded_ = false;
    bool isNew_ = false;

    // General area.
    QLineEdit *EditName = nullptr;
    QLineEdit *EditDescr = nullptr;
    QSpinBox *CSpinInstance = nullptr;
    QSpinBox *CSpinRetry = nullptr;
    QCheckBox *CBoxActive = nullptr;
    QLabel *ImageEnabled = nullptr;
    QLabel *ImageDisabled = nullptr;
    QListWidget *ListNodes = nullptr;
    QPushButton *BtnAddNode = nullptr;
    // Scheduling.
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabDate = nullptr;
    QWidget *TabTime = nullptr;
    QWidget *TabLog = nullptr;
    QRadioButton *RadioDate1 = nullptr;
    QRadioButton *RadioDate2 = nullptr;
    QRadioButton *RadioDate3 = nullptr;
    std::array<QCheckBox *, 7> CBoxDay{};
    QSpinBox *CSpinDate = nullptr;
    QRadioButton *RadioTime1 = nullptr;
    QRadioButton *RadioTime2 = nullptr;
    QTimeEdit *DateTimePicker = nullptr;
    QSpinBox *CSpinTime = nullptr;
    QCheckBox *CBoxLogFile = nullptr;
    QLineEdit *EditLogFile = nullptr;
    QPushButton *BtnLogFile = nullptr;
    QTextEdit *RichEdit1 = nullptr;
    // Action.
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabMode = nullptr;
    QWidget *TabRead = nullptr;
    QWidget *TabSend = nullptr;
    QWidget *TabClock = nullptr;
    QWidget *TabRun = nullptr;
    QRadioButton *RadioPwh = nullptr;
    QRadioButton *RadioTrs = nullptr;
    QRadioButton *RadioVqm = nullptr;
    QRadioButton *RadioFlk = nullptr;
    std::array<QCheckBox *, kArchiveBoxCount> CBoxRead{};
    std::array<QLabel *, kArchiveBoxCount> SmartImage{}; // null for boxes without a mark
    QLabel *SmartImageOn = nullptr;
    QCheckBox *CBoxErase = nullptr;
    QCheckBox *CBoxSmart = nullptr;
    QMenu *PopupMenuReadArchives = nullptr;
    QCheckBox *CBoxSetupFile = nullptr;
    QLineEdit *EditSetupFile = nullptr;
    QPushButton *BtnSetupFile = nullptr;
    QCheckBox *CBoxRTC = nullptr;
    QLineEdit *EditBefore = nullptr;
    QPushButton *BtnBefore = nullptr;
    QRadioButton *RadioRunAfter = nullptr;
    QLineEdit *EditAfter = nullptr;
    QPushButton *BtnAfter = nullptr;
    QRadioButton *RadioRunKzb = nullptr;
    QPushButton *BtnLogin = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
};

} // namespace tw
