#pragma once
// The dial-up layer: dial-up (PPP) connections made by a dialer program.
//
// The settings key "Dialer" names the program ("Program") and its argument lists,
// each one text split into arguments like a command line (double quotes group),
// never run through a shell: "DialArguments" (default "--entry {entry} --phone
// {phone} --user {user} --lock-dir {lockdir}"), "ListEntriesArguments"
// ("--list-entries"), "ListDevicesArguments" ("--list-devices") and
// "ListConnectionsArguments" ("--list-connections"), and the entry editor's
// "NewEntryArguments" ("--new-entry") and "EditEntryArguments" ("--edit-entry
// {entry}"). A placeholder is replaced inside its argument and never splits it;
// "HangUpTime" is how many seconds the dialer gets to end after it is told to hang
// up (10).
//
// The dialer reads the password as the first line of its standard input (it is
// never put on its command line or in its environment) and reports the dial on its
// standard output, one line each:
//   PORT <device>         the device is open (one of those it lists)
//   CONNECTED             the device is connected
//   AUTHENTICATE          logging on
//   AUTHENTICATED         logged on, continuing
//   UP <server> [<local>] the connection is up; <server> is the PPP server address
//   ERROR <code>          the dial failed with a dial-up error code (600-955)
//   DOWN                  the connection went down
// While the connection is up the dialer keeps running; it is ended (SIGTERM, later
// SIGKILL) to hang up, and it gets SIGTERM when the copy that started it dies.
// The listing forms print one item a line: entry names;
// devices as "<type><TAB><name>"; connections made by others as
// "<entry><TAB><device type><TAB><device name><TAB><server address>".
//
// The entry editor forms run the dialer's own editor of its entries (a new one, or
// the named one without renaming it) and end with status 0 when an entry was
// saved, 1 when the operator cancelled, or print "ERROR <code>" and end with
// another status when it failed.
//
// The waits for the dialer run the event loop (platform/LineWait.h): a listing, the
// start of a dial and the entry editor end at once on AbortWaits(); a hang-up
// coming from inside one of them finds the state already put right.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;

namespace tw {

// Connection states of the notifications.
enum : int {
    dsPortOpened = 1,
    dsDeviceConnected = 3,
    dsAuthenticate = 5,
    dsAuthenticated = 14,
    dsConnected = 0x2000,
    dsDisconnected = 0x2001,
};

// Error codes of the layer besides the dialer's own.
enum : int {
    dlErrInvalidHandle = 6,
    dlErrInvalidParameter = 87,
    dlErrCannotLoadPhonebook = 622,
    dlErrPortDisconnected = 628,
    dlErrDeviceInUse = 633,
    dlErrHardwareFailure = 692,
    dlErrNoProjection = 720,
    dlErrNoFreeDevice = 797, // the modem was not found or was busy
};

struct TDialParams {
    QString Entry;    // empty: the dialer dials Phone on the first free device
    QString User;
    QString Password; // written to the dialer's standard input only
    QString Phone;
};

// How the dialer's entry editor ended.
enum class TEntryEdit {
    Saved,     // an entry was saved
    Cancelled, // the operator cancelled
    Failed,    // the editor failed (the code tells why) or did not start
    Aborted,   // ended by AbortEntryEditor() or AbortWaits() (the editor is ended)
    Busy,      // another editor of this program is still open
};

struct TDialDevice {
    QString Type;
    QString Name;
};

struct TDialConnection {
    quint32 Handle = 0;
    QString Entry;
    QString DeviceType;
    QString DeviceName;
    QString ServerAddress;
    bool Own = false;     // dialled by this program
    int State = 0;
};

class TDialer : public QObject {
    Q_OBJECT
public:
    // (connection, state, error)
    using Notify = std::function<void(quint32, int, int)>;

    explicit TDialer(QObject *parent = nullptr);
    ~TDialer() override;

    // Reads the settings; true when the dialer program is set and executable.
    bool Load();
    void Unload();
    bool Loaded() const { return loaded_; }
    QString Program() const { return program_; }

    // 0, or an error code.
    int EnumEntries(QStringList &entries);
    int EnumDevices(QList<TDialDevice> &devices);
    // This program's connection (while its dialer runs) first, then those of others.
    int EnumConnections(QList<TDialConnection> &connections);
    // Starts a dial; notifications follow. 0 and the connection's handle, or an
    // error code (dlErrInvalidParameter for a field a dialer could misread).
    int Dial(const TDialParams &params, Notify notify, quint32 &connection);
    // Ends this program's connection (the dialer is ended); another's is left alone.
    int HangUp(quint32 connection);
    // 0 with the connection's state and device, or dlErrInvalidHandle when it is gone.
    int GetConnectStatus(quint32 connection, TDialConnection &status);
    // The PPP server address; 0 or an error code.
    int GetProjection(quint32 connection, QString &serverAddress);

    // Runs the dialer's entry editor on a new entry or on the named one (an empty
    // name fails as invalid), and waits for it with the event loop running (it takes as long as the
    // operator does). Failed: `errorCode` is the dialer's code, or
    // dlErrCannotLoadPhonebook when it did not start or gave none;
    // dlErrInvalidParameter for a name a dialer could misread.
    TEntryEdit NewEntry(int &errorCode);
    TEntryEdit EditEntry(const QString &entry, int &errorCode);
    bool EditingEntry() const { return editing_; }
    // Ends the entry editor's wait at once (the editor is ended).
    void AbortEntryEditor();

    // Ends a listing, the start of a dial or the entry editor under way at once:
    // it fails.
    void AbortWaits();

    // The text of a dial-up error code; empty for a code the layer does not know.
    static QString ErrorString(int code);
    // A name the dialer can take as one argument: not empty, not starting with
    // "-" or ".", without control characters (blanks are fine).
    static bool IsEntryName(const QString &name);
    // The running dial's output not yet read as a line (bounded).
    qsizetype PendingOutputSize() const { return pending_.size(); }

    // A dialer ends with the copy that started it (it is told to hang up when the
    // copy dies). For a dialer that goes on all the same, the copy keeps its running
    // dial's process (id, identity and entry) in `file` while it runs, and its next
    // start ends what is left there with EndLeftDialer. Empty: kept nowhere.
    void SetRecordFile(const QString &file) { recordFile_ = file; }
    // Ends the dialer a copy left running as `file` names it, only while it is still
    // the process that copy started; the file goes. The line that says so; empty
    // when nothing was left running.
    static QString EndLeftDialer(const QString &file);

private:
    TEntryEdit runEntryEditor(const QStringList &args, int &errorCode);
    int runListing(const QString &setting, const QString &def, QStringList &lines);
    QStringList arguments(const QString &setting, const QString &def, const TDialParams *params) const;
    void readOutput();
    void finished();
    void recordDial(qint64 pid);
    void forgetDial();

    bool loaded_ = false;
    QString program_;
    int hangUpMs_ = 10000;
    // The running dial of this program.
    QProcess *process_ = nullptr;
    quint32 handle_ = 0;
    quint32 nextHandle_ = 1;
    int state_ = 0;
    bool failed_ = false;
    QString device_;
    QString server_;
    QString entry_;
    QByteArray pending_;
    QStringList listedDevices_; // by the last device listing
    Notify notify_;
    bool starting_ = false;      // Dial waits for the dialer to start
    bool endedStarting_ = false; // ... and it ended meanwhile
    class TWaitAbort *abort_;
    class TWaitAbort *editAbort_; // the entry editor's own, so that it ends alone
    bool editing_ = false;
    QString recordFile_;
    bool recorded_ = false;
};

} // namespace tw
