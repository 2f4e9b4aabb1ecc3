#include "platform/Dialer.h"

#include "platform/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/HayesModem.h"
#include "platform/LineWait.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>

#include <csignal>
#include <limits>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace tw {

namespace {

const QString kDialerKey = QStringLiteral("Dialer");
constexpr quint32 kForeignHandle = 0x80000000u;
// No line of the dial protocol comes near this: the start of a longer one is
// dropped rather than kept growing.
constexpr qsizetype kMaxPendingOutput = 1024;

QString setting(const QString &name, const QString &def)
{
    Registry reg;
    if (!reg.OpenKeyReadOnly(kDialerKey))
        return def;
    return reg.ReadString(name, def);
}

bool hasControlChars(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

struct ErrorText {
    int code;
    int id;
};

const ErrorText kErrorTexts[] = {
    {dlErrInvalidHandle, IDS_LINK_DIALER_ERR_6},
    {dlErrInvalidParameter, IDS_LINK_DIALER_ERR_87},
    {621, IDS_LINK_DIALER_ERR_621},
    {dlErrCannotLoadPhonebook, IDS_LINK_DIALER_ERR_622},
    {623, IDS_LINK_DIALER_ERR_623},
    {dlErrPortDisconnected, IDS_LINK_DIALER_ERR_628},
    {629, IDS_LINK_DIALER_ERR_629},
    {dlErrDeviceInUse, IDS_LINK_DIALER_ERR_633},
    {638, IDS_LINK_DIALER_ERR_638},
    {676, IDS_LINK_DIALER_ERR_676},
    {678, IDS_LINK_DIALER_ERR_678},
    {680, IDS_LINK_DIALER_ERR_680},
    {691, IDS_LINK_DIALER_ERR_691},
    {dlErrHardwareFailure, IDS_LINK_DIALER_ERR_692},
    {718, IDS_LINK_DIALER_ERR_718},
    {dlErrNoProjection, IDS_LINK_DIALER_ERR_720},
    {dlErrNoFreeDevice, IDS_LINK_DIALER_ERR_797},
};

// Waits for the process, at most ms, until ready() holds; the event loop runs.
TWaitResult waitProcess(QProcess *process, int ms, const TWaitAbort *abort, const std::function<bool()> &ready)
{
    TLineWait wait(abort);
    wait.Watch(process)
        .WakeOn(process, &QProcess::stateChanged)
        .WakeOn(process, &QProcess::errorOccurred)
        .WakeOn(process, &QProcess::finished);
    return wait.Until(ms, ready);
}

TWaitResult waitStarted(QProcess *process, int ms, const TWaitAbort *abort)
{
    return waitProcess(process, ms, abort, [process] { return process->state() != QProcess::Starting; });
}

TWaitResult waitFinished(QProcess *process, int ms, const TWaitAbort *abort)
{
    return waitProcess(process, ms, abort, [process] { return process->state() == QProcess::NotRunning; });
}

// Started, though it may have ended since.
bool started(const QProcess *process)
{
    return process->state() != QProcess::Starting && process->error() != QProcess::FailedToStart;
}

// A connection of another program from its listing line.
TDialConnection foreignConnection(const QString &line, quint32 handle)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    TDialConnection c;
    c.Handle = handle;
    c.Entry = f.value(0);
    c.DeviceType = f.value(1);
    c.DeviceName = f.value(2);
    c.ServerAddress = f.value(3);
    c.State = dsConnected;
    return c;
}

// No line break or other control character: the name stays one line of the
// dialer's listing and one argument.
bool onOneLine(const QString &name)
{
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

TDialer::TDialer(QObject *parent)
    : QObject(parent), abort_(new TWaitAbort(this)), editAbort_(new TWaitAbort(this))
{
}

TDialer::~TDialer()
{
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(2000);
        delete process_;
    }
    forgetDial();
}

void TDialer::recordDial(qint64 pid)
{
    if (recordFile_.isEmpty())
        return;
    const QJsonObject record{{QStringLiteral("pid"), pid},
                             {QStringLiteral("identity"), ProcessIdentity(pid)},
                             {QStringLiteral("entry"), entry_}};
    QString error;
    recorded_ = SaveFileContents(recordFile_, QJsonDocument(record).toJson(QJsonDocument::Compact),
                                 TFileAccess::Private, &error);
    if (!recorded_)
        qWarning() << "dialer: its process cannot be noted in" << recordFile_ << error;
}

void TDialer::forgetDial()
{
    if (recorded_)
        QFile::remove(recordFile_);
    recorded_ = false;
}

QString TDialer::EndLeftDialer(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return QString();
    QJsonObject record;
    if (QFile f(file); !info.isSymLink() && OpenRegularFile(f, kSideFileMaxSize, nullptr))
        record = QJsonDocument::fromJson(f.read(4096)).object();
    QFile::remove(file);
    const qint64 pid = record.value(QStringLiteral("pid")).toInteger();
    const QString identity = record.value(QStringLiteral("identity")).toString();
    // Only the process that copy started: its start time tells it from another
    // that has the same id now, and it was given the entry it dialled.
    const QString entry = record.value(QStringLiteral("entry")).toString();
    Registry reg;
    const int graceMs =
        std::max(0, reg.OpenKeyReadOnly(kDialerKey) ? reg.ReadInteger(QStringLiteral("HangUpTime"), 10) : 10) * 1000;
    if (pid <= 0 || EndLeftProcess(pid, identity, entry, graceMs) != TLeftProcess::Ended)
        return QString();
    return Format(LoadStr(IDS_LINK_DIALER_LEFT_ENDED), {entry, pid});
}

bool TDialer::Load()
{
    program_ = setting(QStringLiteral("Program"), QString());
    Registry reg;
    if (reg.OpenKeyReadOnly(kDialerKey))
        hangUpMs_ = std::max(0, reg.ReadInteger(QStringLiteral("HangUpTime"), 10)) * 1000;
    const QFileInfo info(program_);
    loaded_ = !program_.isEmpty() && info.isFile() && info.isExecutable();
    return loaded_;
}

void TDialer::Unload()
{
    loaded_ = false;
}

void TDialer::AbortWaits()
{
    abort_->Abort();
    editAbort_->Abort();
}

void TDialer::AbortEntryEditor()
{
    editAbort_->Abort();
}

TEntryEdit TDialer::NewEntry(int &errorCode)
{
    return runEntryEditor(arguments(QStringLiteral("NewEntryArguments"), QStringLiteral("--new-entry"), nullptr),
                          errorCode);
}

TEntryEdit TDialer::EditEntry(const QString &entry, int &errorCode)
{
    errorCode = 0;
    if (!IsEntryName(entry)) {
        errorCode = dlErrInvalidParameter;
        return TEntryEdit::Failed;
    }
    TDialParams params;
    params.Entry = entry;
    return runEntryEditor(
        arguments(QStringLiteral("EditEntryArguments"), QStringLiteral("--edit-entry {entry}"), &params), errorCode);
}

TEntryEdit TDialer::runEntryEditor(const QStringList &args, int &errorCode)
{
    errorCode = 0;
    if (!loaded_) {
        errorCode = dlErrCannotLoadPhonebook;
        return TEntryEdit::Failed;
    }
    if (editing_)
        return TEntryEdit::Busy;
    // The program is asked to end (perhaps while the caller waited for the entry
    // list): that abort came before this wait and would be lost with its reset,
    // leaving the program to wait for an editor nobody asked for.
    if (ModalLoopsEnded())
        return TEntryEdit::Aborted;
    editing_ = true;
    editAbort_->Reset();
    // The editor takes as long as the operator does; the window goes on meanwhile.
    const QPointer<QProcess> process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardInputFile(QProcess::nullDevice());
    // Only its last lines matter (an "ERROR <code>" line): what comes before is
    // dropped as it arrives.
    auto output = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyReadStandardOutput, process, [p = process.data(), output] {
        *output += p->readAllStandardOutput();
        if (output->size() > kMaxPendingOutput)
            output->remove(0, output->size() - kMaxPendingOutput);
    });
    process->start(program_, args);
    const auto end = [&](TEntryEdit result) {
        editing_ = false;
        if (process) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (waitFinished(process, 3000, nullptr) == TWaitResult::Timeout && process) {
                    process->kill();
                    waitFinished(process, 2000, nullptr);
                }
            }
            if (process) {
                process->disconnect();
                process->deleteLater();
            }
        }
        return result;
    };
    if (waitStarted(process, 10000, editAbort_) == TWaitResult::Aborted)
        return end(TEntryEdit::Aborted);
    if (!process || !started(process)) {
        errorCode = dlErrCannotLoadPhonebook;
        return end(TEntryEdit::Failed);
    }
    if (waitFinished(process, std::numeric_limits<int>::max(), editAbort_) != TWaitResult::Ready || !process)
        return end(TEntryEdit::Aborted);
    *output += process->readAllStandardOutput();
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        return end(TEntryEdit::Saved);
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 1)
        return end(TEntryEdit::Cancelled);
    errorCode = dlErrCannotLoadPhonebook;
    for (const QByteArray &line : output->split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        bool ok = false;
        const int code = words.size() >= 2 && words.at(0) == "ERROR" ? words.at(1).toInt(&ok) : 0;
        if (ok && code > 0)
            errorCode = code;
    }
    return end(TEntryEdit::Failed);
}

bool TDialer::IsEntryName(const QString &name)
{
    // Neither an option nor a hidden or parent name ("..") to a dialer that keeps
    // its entries as files; anything else (blanks too) goes to it as one argument.
    // A line break or another control character would make it two lines.
    if (name.isEmpty() || name.at(0) == QLatin1Char('-') || name.at(0) == QLatin1Char('.'))
        return false;
    return onOneLine(name);
}

QString TDialer::ErrorString(int code)
{
    for (const ErrorText &e : kErrorTexts)
        if (e.code == code)
            return LoadStr(e.id);
    return QString();
}

QStringList TDialer::arguments(const QString &name, const QString &def, const TDialParams *params) const
{
    QStringList args = QProcess::splitCommand(setting(name, def));
    for (QString &arg : args) {
        if (!params)
            continue;
        // One argument stays one argument, whatever the values hold.
        arg.replace(QLatin1String("{entry}"), params->Entry);
        arg.replace(QLatin1String("{phone}"), params->Phone);
        arg.replace(QLatin1String("{user}"), params->User);
        arg.replace(QLatin1String("{lockdir}"), SerialLockDir());
    }
    return args;
}

int TDialer::runListing(const QString &name, const QString &def, QStringList &lines)
{
    lines.clear();
    if (!loaded_)
        return dlErrCannotLoadPhonebook;
    abort_->Reset();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program_, arguments(name, def, nullptr));
    waitStarted(&p, 10000, abort_);
    if (!started(&p)) {
        p.kill();
        waitFinished(&p, 2000, nullptr);
        return dlErrCannotLoadPhonebook;
    }
    p.closeWriteChannel();
    if (waitFinished(&p, 30000, abort_) != TWaitResult::Ready) {
        p.kill();
        waitFinished(&p, 2000, nullptr);
        return dlErrCannotLoadPhonebook;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return dlErrCannotLoadPhonebook;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    return 0;
}

int TDialer::EnumEntries(QStringList &entries)
{
    QStringList lines;
    const int r = runListing(QStringLiteral("ListEntriesArguments"), QStringLiteral("--list-entries"), lines);
    entries.clear();
    // Every name listed is offered (the dialogs refuse, with a word, the ones
    // that begin with "-" or "."); only one no line could carry is left out.
    for (const QString &line : lines)
        if (!line.isEmpty() && onOneLine(line))
            entries << line;
    return r;
}

int TDialer::EnumDevices(QList<TDialDevice> &devices)
{
    QStringList lines;
    const int r = runListing(QStringLiteral("ListDevicesArguments"), QStringLiteral("--list-devices"), lines);
    devices.clear();
    listedDevices_.clear();
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        devices << TDialDevice{f.size() > 1 ? f.at(0) : QString(), f.size() > 1 ? f.at(1) : f.at(0)};
        listedDevices_ << devices.last().Name;
    }
    return r;
}

int TDialer::EnumConnections(QList<TDialConnection> &connections)
{
    connections.clear();
    if (process_ && process_->state() != QProcess::NotRunning && !failed_) {
        TDialConnection own;
        own.Handle = handle_;
        own.Entry = entry_;
        own.DeviceName = device_;
        own.ServerAddress = server_;
        own.Own = true;
        own.State = state_;
        connections << own;
    }
    QStringList lines;
    const int r = runListing(QStringLiteral("ListConnectionsArguments"), QStringLiteral("--list-connections"), lines);
    for (int i = 0; i < lines.size(); ++i)
        connections << foreignConnection(lines.at(i), kForeignHandle | quint32(i + 1));
    return r;
}

int TDialer::Dial(const TDialParams &params, Notify notify, quint32 &connection)
{
    connection = 0;
    if (!loaded_)
        return dlErrCannotLoadPhonebook;
    // Nothing from a site file may reach the dialer as an option or a second line.
    if ((!params.Entry.isEmpty() && !IsEntryName(params.Entry))
        || (!params.Phone.isEmpty() && !THayesModem::IsDialString(params.Phone))
        || (params.Entry.isEmpty() && params.Phone.isEmpty()) || hasControlChars(params.User)
        || params.User.startsWith(QLatin1Char('-')) || params.Password.contains(QLatin1Char('\n'))
        || params.Password.contains(QLatin1Char('\r')) || params.Password.contains(QChar(0)))
        return dlErrInvalidParameter;
    // The devices the dial may name on its PORT line. Listing them waits: an
    // abort meanwhile ends the dial, and a dial begun meanwhile keeps the device.
    QList<TDialDevice> devices;
    EnumDevices(devices);
    if (abort_->Aborted())
        return dlErrCannotLoadPhonebook;
    if (process_ && process_->state() != QProcess::NotRunning)
        return dlErrDeviceInUse;
    delete process_;
    abort_->Reset();
    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardErrorFile(QProcess::nullDevice());
    connect(process_, &QProcess::readyReadStandardOutput, this, &TDialer::readOutput);
    connect(process_, &QProcess::finished, this, &TDialer::finished);
    handle_ = nextHandle_;
    nextHandle_ = nextHandle_ % 0x7FFFFFFF + 1;
    state_ = 0;
    failed_ = false;
    device_.clear();
    server_.clear();
    entry_ = params.Entry;
    pending_.clear();
    notify_ = std::move(notify);
    // The dialer hangs up when this copy dies, however it dies.
    process_->setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    process_->start(program_, arguments(QStringLiteral("DialArguments"),
                                        QStringLiteral("--entry {entry} --phone {phone} --user {user} --lock-dir {lockdir}"),
                                        &params));
    // A hang-up from inside the wait takes the process away. What the dialer says
    // meanwhile is taken after Dial returns, as the caller expects it.
    const QPointer<QProcess> process = process_;
    starting_ = true;
    endedStarting_ = false;
    waitStarted(process, 10000, abort_);
    starting_ = false;
    if (!process || process != process_)
        return dlErrCannotLoadPhonebook;
    if (!started(process_)) {
        process_->disconnect(this);
        process_->kill();
        process_->deleteLater();
        process_ = nullptr;
        handle_ = 0;
        notify_ = nullptr;
        return dlErrCannotLoadPhonebook;
    }
    process_->write(params.Password.toUtf8() + '\n');
    recordDial(process_->processId());
    connection = handle_;
    QMetaObject::invokeMethod(
        this,
        [this, process] {
            if (!process || process != process_)
                return;
            readOutput();
            if (endedStarting_)
                finished();
        },
        Qt::QueuedConnection);
    return 0;
}

void TDialer::readOutput()
{
    if (!process_ || starting_)
        return;
    pending_ += process_->readAllStandardOutput();
    for (;;) {
        const qsizetype end = pending_.indexOf('\n');
        if (end < 0) {
            if (pending_.size() > kMaxPendingOutput)
                pending_.clear();
            return;
        }
        const QString line = QString::fromLocal8Bit(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        const int space = line.indexOf(QLatin1Char(' '));
        const QString word = space < 0 ? line : line.left(space);
        const QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        int state = 0, error = 0;
        if (word == QLatin1String("PORT")) {
            // The device is opened and locked later on (a failing one is held for
            // the rest of a dial): only one the dialer listed is taken.
            if (listedDevices_.contains(rest)) {
                device_ = rest;
            } else {
                device_.clear();
                qWarning() << "dialer: the device on its PORT line was not listed; it is not used:" << rest;
            }
            state = dsPortOpened;
        } else if (word == QLatin1String("CONNECTED")) {
            state = dsDeviceConnected;
        } else if (word == QLatin1String("AUTHENTICATE")) {
            state = dsAuthenticate;
        } else if (word == QLatin1String("AUTHENTICATED")) {
            state = dsAuthenticated;
        } else if (word == QLatin1String("UP")) {
            server_ = rest.section(QLatin1Char(' '), 0, 0);
            state = dsConnected;
        } else if (word == QLatin1String("DOWN")) {
            state = dsDisconnected;
        } else if (word == QLatin1String("ERROR")) {
            bool ok = false;
            error = rest.section(QLatin1Char(' '), 0, 0).toInt(&ok);
            if (!ok || error <= 0)
                error = dlErrPortDisconnected;
            failed_ = true;
        } else {
            continue;
        }
        if (state)
            state_ = state;
        if (notify_)
            notify_(handle_, state_, error);
    }
}

void TDialer::finished()
{
    if (starting_) {
        endedStarting_ = true;
        return;
    }
    forgetDial();
    readOutput();
    // A dialer that ends before the connection is up, without saying why.
    if (!failed_ && state_ != dsConnected && state_ != dsDisconnected) {
        failed_ = true;
        if (notify_)
            notify_(handle_, state_, dlErrPortDisconnected);
    }
}

int TDialer::HangUp(quint32 connection)
{
    if (connection & kForeignHandle)
        return 0; // never ours to end
    if (!process_ || connection != handle_)
        return dlErrInvalidHandle;
    // The connection is gone from here on: the waits below run the event loop, and
    // a second hang-up coming meanwhile finds nothing to end.
    const QPointer<QProcess> process = process_;
    process_ = nullptr;
    handle_ = 0;
    state_ = 0;
    notify_ = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (waitFinished(process, hangUpMs_, nullptr) == TWaitResult::Timeout && process) {
            process->kill();
            waitFinished(process, 5000, nullptr);
        }
    }
    if (!process || process->state() == QProcess::NotRunning)
        forgetDial();
    if (process)
        process->deleteLater();
    return 0;
}

int TDialer::GetConnectStatus(quint32 connection, TDialConnection &status)
{
    status = TDialConnection();
    if (connection == 0)
        return dlErrInvalidHandle;
    if (connection & kForeignHandle) {
        QStringList lines;
        if (runListing(QStringLiteral("ListConnectionsArguments"), QStringLiteral("--list-connections"), lines) != 0)
            return dlErrInvalidHandle;
        const int i = int(connection & ~kForeignHandle) - 1;
        if (i < 0 || i >= lines.size())
            return dlErrInvalidHandle;
        status = foreignConnection(lines.at(i), connection);
        return 0;
    }
    if (!process_ || connection != handle_ || process_->state() == QProcess::NotRunning)
        return dlErrInvalidHandle;
    status.Handle = handle_;
    status.Entry = entry_;
    status.DeviceName = device_;
    status.ServerAddress = server_;
    status.State = state_;
    status.Own = true;
    return 0;
}

int TDialer::GetProjection(quint32 connection, QString &serverAddress)
{
    serverAddress.clear();
    TDialConnection status;
    const int r = GetConnectStatus(connection, status);
    if (r != 0)
        return r;
    if (status.State != dsConnected || status.ServerAddress.isEmpty())
        return dlErrNoProjection;
    serverAddress = status.ServerAddress;
    return 0;
}

} // namespace tw
