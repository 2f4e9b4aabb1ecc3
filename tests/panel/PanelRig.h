#pragma once
// A communication page on a scripted unit: the link's state, the main window's
// part (host, timers, guard) and a unit that answers each request from fixture
// answers decoded by the link layer's own decoders. Every request is recorded.
#include "link/UnitLink.h"
#include "panel/CommHost.h"
#include "panel/CommPanel.h"
#include "panel/UnitRequests.h"
#include "panel/CommPage.h"
#include "platform/Dialogs.h"

#include "TestSupport.h"

#include <QByteArray>
#include <array>
#include <functional>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

using namespace tw;

// The answers of one unit, each with its code byte.
struct UnitAnswers {
    QByteArray Status;          // 0x03 + 120 bytes
    QByteArray Identification;  // 0x1D + text
    QByteArray Options;         // 0x2B + option bytes
    QByteArray Measures;        // 0x0D + values
};

// A status answer from a fixture file of tests/panel/fixtures ("u8|u32|i32 offset
// value" and "clock offset year day month minute hour hundredths second" lines).
QByteArray statusFixture(const QString &name);
// A status answer of the model code with nothing else set.
QByteArray plainStatus(int model);
// An options answer: module bits (answer byte 1), hardware bits (answer byte 6),
// the current-input option, the feature bits (a clear bit: present), the measures
// format byte.
QByteArray optionsAnswer(quint8 modules, quint8 hardware, qint8 currentOption, quint64 features, quint8 format);
// Unit option bytes for the fixtures.
enum : quint8 { hwAux = 0x10, hw2000 = 0x20, hwPemba = 0x40, hwRtu = 0x80 };
enum : quint8 { modPwh = 0x01, modTrs = 0x04, modFlk = 0x08, modVqm = 0x10, modAll = 0x1D };
// No feature present but the build suffix off (bit 6).
constexpr quint64 kNoFeatures = ~quint64(0);
// Only GSM (bit 2) / GPS (bit 3) present.
constexpr quint64 kGsmOnly = ~quint64(1u << 2);
constexpr quint64 kGpsOnly = ~quint64(1u << 3);
constexpr quint64 kGsmGps = ~quint64((1u << 2) | (1u << 3));
using twtest::floatBytes;
// The answers of a unit of the model code: its status fixture, an identification,
// options with every module and the given hardware and feature bits, measures.
UnitAnswers unitOf(int model, quint8 hardware = 0, quint64 features = kNoFeatures, quint8 format = 0xFF);

class FakeRequests : public TUnitRequests {
public:
    explicit FakeRequests(TUnitLink &link) : TUnitRequests(link) {}

    UnitAnswers Answers;
    // The units behind each mode: a seen mode change takes its answers.
    QMap<int, UnitAnswers> Modes;
    bool ModeDialogSeen = true;
    // Display answers in turn (the last one stays).
    std::deque<QByteArray> DisplayAnswers;
    qint16 GsmState = 0;
    QByteArray GpsAnswer;

    // A call that fails, with its error text; at its nth call from now.
    void failOn(const QString &call, const QString &error, int nth = 1);

    QStringList Calls;

    bool ReadStatus(QString &errorText) override;
    bool ReadStatusChecked() override;
    bool ReadIdentification(QString &errorText) override;
    bool ReadOptionsChecked() override;
    bool ReadMeasures(QString &errorText) override;
    bool ReadDisplayPage(QString &errorText, int selector, bool &wholeImage) override;
    bool SendKeyAndReadDisplay(quint8 key, quint8 parameter) override;
    bool ReadGsmStatus(QString &errorText, qint16 &state) override;
    bool ReadGpsStatus(QString &errorText, quint8 *buffer, int &count) override;
    bool SetOperatingModeDialog(int mode) override;
    // The parameter block read back (recorded as "ReadParams").
    QByteArray Params = QByteArray(kUnitParamsSize, '\0');
    bool ReadParameters(QString &errorText, quint8 *params) override;

private:
    bool fails(const QString &call, QString &errorText);
    bool checkedFailure(QString error);
    struct Failure {
        QString error;
        int countdown;
    };
    QMap<QString, Failure> failures_;
};

class FakeOwner : public TLinkOwner {
public:
    explicit FakeOwner(TUnitLink &link) : link_(link) {}
    void CloseLine() override
    {
        ++closeLines;
        link_.OnLine = false;
        link_.LinkViaModem = false;
    }
    bool RunRestartDialog(const QString &caption, int mode, int kind) override
    {
        restarts << QStringLiteral("%1 %2 %3").arg(caption).arg(mode).arg(kind);
        return restartSeen;
    }
    int closeLines = 0;
    bool restartSeen = true;
    QStringList restarts;

private:
    TUnitLink &link_;
};

class FakeHost : public TCommHost {
public:
    TUnitLink *link = nullptr;
    TCommPanel *panel = nullptr;
    int notebookPage = kCommNotebookPage;
    bool backCompatibility = false;
    int disconnects = 0;
    int statusBars = 0;
    int controls = 0;
    int commGroupShown = 0;
    int notebookShown = 0;
    int header = -1;
    QList<int> selectedItems;
    QStringList calls; // host calls in order, for sequences that mix both
    // The manual reading (none: nothing read, nothing failed).
    std::function<bool(int, const std::array<quint8, 14> &)> startReading;

    void Disconnect() override;
    bool StartArchiveReading(int moduleType, const std::array<quint8, 14> &selected) override
    {
        return startReading ? startReading(moduleType, selected) : true;
    }
    void UpdateStatusBar() override { ++statusBars; }
    void UpdateControls() override { ++controls; }
    bool BackCompatibility() const override { return backCompatibility; }
    int NotebookPageIndex() const override { return notebookPage; }
    void ShowCommNotebookPage() override
    {
        ++notebookShown;
        notebookPage = kCommNotebookPage;
    }
    void ShowCommGroup() override { ++commGroupShown; }
    void SelectCommItem(int index) override { selectedItems << index; }
    void SetCommHeader(int index) override { header = index; }
};

// Leaves, when destroyed, an answerer that never shows a box (a box answered No,
// else Cancel, else OK), so that the boxes of later tests stay answered.
struct KeepBoxesAnswered {
    ~KeepBoxesAnswered();
};

struct PanelRig {
    explicit PanelRig(const UnitAnswers &answers = unitOf(3));
    // A page whose requests go through the link layer (unit is then null).
    struct LinkRequests {};
    explicit PanelRig(LinkRequests);
    ~PanelRig();
    PanelRig(const PanelRig &) = delete;
    PanelRig &operator=(const PanelRig &) = delete;

    // The line open (and a modem call when asked).
    void open(bool modem = false);
    // A TCP/IP line on the LAN to 127.0.0.1:port, opened as the program opens it.
    bool openTcp(quint16 port);
    // The line open, the unit's module chosen, the tab in front and the live
    // reading started; the calls so far are forgotten.
    void goLive(QWidget *tab, int module);
    TCommPage &page() const { return *panel->Page(); }

    TUnitLink link;
    FakeOwner owner{link};
    FakeHost host;
    QTimer timerReadMeas;
    QTimer timerReadDisplay;
    bool timerBusy = false;
    FakeRequests *unit = nullptr;
    std::unique_ptr<TCommPanel> panel;
    KeepBoxesAnswered keep;
    twtest::ScriptedMessages messages;
};
