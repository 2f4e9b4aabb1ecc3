/*
 * Builds the byte answers a scripted unit gives and the fake request layer and rig that the
 * communication-panel tests drive. The free functions assemble status, identification, options and
 * measures answers for a model code, and unitOf gathers them into one UnitAnswers. FakeRequests
 * records each call name in Calls, fails a call chosen with failOn, and otherwise hands the stored
 * bytes to the link layer's own decoders, so the link's fields fill as a real read would fill
 * them. PanelRig wires link, owner, host, timers and TCommPanel together, and open and goLive
 * bring the page to a live state.
 */
#include "PanelRig.h"

#include "TestSupport.h"
#include "link/Read.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTabWidget>
#include <QTextStream>

#include <stdexcept>

using namespace tw;

namespace {

const quint8 *bytes(const QByteArray &a) { return reinterpret_cast<const quint8 *>(a.constData()); }

// Each measures answer starts with the code byte 0x0D. Models 0 and 3 get 14 pairs of a code byte
// and a float 100*(i+1)+0.5 (100.5 up to 1400.5), closed by 0xFF. Model 16 gets 20 floats i+0.25,
// model 8 gets three 42-byte blocks with floats at offsets 0, 10 and 38, and any other model gets
// only the code byte.
QByteArray measuresOf(int model)
{
    QByteArray m(1, char(0x0D));
    switch (model) {
    case 0:
    case 3: {
        static const quint8 codes[14] = {4, 8, 12, 5, 9, 13, 6, 10, 14, 0, 7, 11, 27, 107};
        for (int i = 0; i < 14; ++i) {
            m.append(char(codes[i]));
            m.append(floatBytes({float(100 * (i + 1)) + 0.5f}));
        }
        m.append(char(0xFF));
        break;
    }
    case 4: m.append(floatBytes({230.1f, 5.25f, 231.2f, 5.5f, 229.9f, 4.75f, 1.5f})); break;
    case 16:
        for (int i = 0; i < 20; ++i)
            m.append(floatBytes({float(i) + 0.25f}));
        break;
    case 8:
        for (int phase = 0; phase < 3; ++phase) {
            QByteArray block(42, '\0');
            block.replace(0, 4, floatBytes({230.0f + phase}));
            block.replace(10, 4, floatBytes({0.5f + phase}));
            block.replace(38, 4, floatBytes({0.25f + phase}));
            m.append(block);
        }
        break;
    default: break;
    }
    return m;
}

} // namespace

// The answer is 121 bytes: the code byte 0x03, then 120 data bytes. Fixture offsets count from the
// first data byte, so offset 0 lands on s[1].
QByteArray statusFixture(const QString &name)
{
    QFile f(twtest::fixturePath(QStringLiteral("panel/fixtures/") + name));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("missing fixture");
    QByteArray s(121, '\0');
    s[0] = char(0x03);
    // put writes the value low byte first and drops any higher bytes. For example, value 0x1234
    // with size 2 at offset 5 sets s[6]=0x34 and s[7]=0x12.
    const auto put = [&s](int offset, qint64 value, int size) {
        for (int i = 0; i < size; ++i)
            s[1 + offset + i] = char((value >> (8 * i)) & 0xFF);
    };
    QTextStream in(&f);
    while (!in.atEnd()) {
        // Words split on any run of whitespace. Blank lines and lines starting with # are skipped,
        // and a first word that matches no type is ignored.
        const QStringList w = in.readLine().simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.isEmpty() || w[0].startsWith(QLatin1Char('#')))
            continue;
        // Base 0 lets a fixture write decimal, 0x hex or leading-zero octal. A word that does not
        // parse gives 0.
        const auto n = [&w](int i) { return w[i].toLongLong(nullptr, 0); };
        const int offset = int(n(1));
        if (w[0] == QLatin1String("u8"))
            put(offset, n(2), 1);
        else if (w[0] == QLatin1String("u32") || w[0] == QLatin1String("i32"))
            put(offset, n(2), 4);
        else if (w[0] == QLatin1String("clock")) {
            // A clock line puts the year in two bytes at the offset, then words 3 to 8 as one byte
            // each at offset+2 through offset+7.
            put(offset, n(2), 2);
            for (int i = 3; i <= 8; ++i)
                put(offset + i - 1, n(i), 1);
        }
    }
    return s;
}

QByteArray plainStatus(int model)
{
    QByteArray s(121, '\0');
    s[0] = char(0x03);
    s[1] = char(model);
    return s;
}

// The answer is 29 bytes with the code byte 0x2B. The 64 feature bits go low byte first into bytes
// 9 to 16.
QByteArray optionsAnswer(quint8 modules, quint8 hardware, qint8 currentOption, quint64 features, quint8 format)
{
    QByteArray a(29, '\0');
    a[0] = char(0x2B);
    a[1] = char(modules);
    a[6] = char(hardware);
    a[8] = char(currentOption);
    for (int i = 0; i < 8; ++i)
        a[9 + i] = char((features >> (8 * i)) & 0xFF);
    a[17] = char(format);
    return a;
}

UnitAnswers unitOf(int model, quint8 hardware, quint64 features, quint8 format)
{
    UnitAnswers u;
    switch (model) {
    case 0:
    case 3:
        // Models 0 and 3 share one fixture. Its first data byte, which holds the model, is
        // overwritten so the decoded model follows the argument.
        u.Status = statusFixture(QStringLiteral("status_pwh.txt"));
        u.Status[1] = char(model);
        break;
    case 4: u.Status = statusFixture(QStringLiteral("status_trs.txt")); break;
    case 8: u.Status = statusFixture(QStringLiteral("status_flk.txt")); break;
    case 16: u.Status = statusFixture(QStringLiteral("status_vqm.txt")); break;
    default: u.Status = plainStatus(model); break;
    }
    // The identification is the code byte 0x1D, then six texts separated by CRLF.
    u.Identification = QByteArray(1, char(0x1D)) + "SN0421\r\nv.7.30\r\nDSP 2.1\r\nfourth\r\n01/02/2024\r\nsixth";
    u.Options = optionsAnswer(modAll, hardware, 0, features, format);
    u.Measures = measuresOf(model);
    return u;
}

// --- FakeRequests ---------------------------------------------------------------------

void FakeRequests::failOn(const QString &call, const QString &error, int nth) { failures_[call] = {error, nth}; }

// The call is recorded before the check, so failed calls also appear in Calls. Each call lowers
// the countdown: with nth 2, the first call passes (countdown 1) and the second fails (countdown
// 0). The failure is then erased, so later calls pass.
bool FakeRequests::fails(const QString &call, QString &errorText)
{
    Calls << call;
    auto it = failures_.find(call);
    if (it == failures_.end() || --it->countdown > 0)
        return false;
    errorText = it->error;
    failures_.erase(it);
    return true;
}

// A checked read that fails closes the line through the owner, beeps, shows the error and returns
// false.
bool FakeRequests::checkedFailure(QString error)
{
    if (link_.Owner)
        link_.Owner->CloseLine();
    tw::Beep();
    tw::ShowError(error);
    return false;
}

bool FakeRequests::ReadStatus(QString &errorText)
{
    if (fails(QStringLiteral("ReadStatus"), errorText))
        return false;
    DecodeStatusAnswer(link_, bytes(Answers.Status), int(Answers.Status.size()));
    return true;
}

bool FakeRequests::ReadStatusChecked()
{
    QString error;
    if (fails(QStringLiteral("ReadStatusChecked"), error))
        return checkedFailure(error);
    DecodeStatusAnswer(link_, bytes(Answers.Status), int(Answers.Status.size()));
    return true;
}

bool FakeRequests::ReadIdentification(QString &errorText)
{
    if (fails(QStringLiteral("ReadIdentification"), errorText))
        return false;
    DecodeIdentificationAnswer(link_.UnitTexts, bytes(Answers.Identification), int(Answers.Identification.size()),
                               &link_.FullSerialNumber);
    return true;
}

bool FakeRequests::ReadOptionsChecked()
{
    QString error;
    if (fails(QStringLiteral("ReadOptionsChecked"), error))
        return checkedFailure(error);
    // A decode that fails also goes through checkedFailure, with an empty error text.
    return DecodeOptionsAnswer(link_.UnitOptions, link_.UnitTexts, link_.UnitModel, bytes(Answers.Options),
                               int(Answers.Options.size()))
        || checkedFailure(QString());
}

bool FakeRequests::ReadMeasures(QString &errorText)
{
    // The measures are zeroed before the failure check, so a failed read leaves every value at
    // zero.
    std::fill(std::begin(link_.UnitMeasures), std::end(link_.UnitMeasures), 0.0f);
    if (fails(QStringLiteral("ReadMeasures"), errorText))
        return false;
    const quint8 *rx = bytes(Answers.Measures);
    const int n = int(Answers.Measures.size());
    switch (link_.UnitModel) {
    case 0:
    case 3: DecodeMeasuresPwh(link_.UnitMeasures, rx, n); return true;
    // The model 4 decoder is told whether hardware flag byte 3 is set.
    case 4: DecodeMeasuresTrs(link_.UnitMeasures, rx, n, link_.UnitOptions.HardwareFlags[3] != 0); return true;
    case 8: DecodeMeasuresFlk(link_.UnitMeasures, rx, n); return true;
    case 16: DecodeMeasuresVqm(link_.UnitMeasures, rx, n); return true;
    // A model with no decoder fails with an empty error text and no beep.
    default: errorText.clear(); return false;
    }
}

// wholeImage is cleared before anything else. An empty queue succeeds and leaves DisplayImage as
// it was. The front answer is removed only while more than one is queued, so the last answer
// repeats.
bool FakeRequests::ReadDisplayPage(QString &errorText, int selector, bool &wholeImage)
{
    wholeImage = false;
    if (fails(QStringLiteral("ReadDisplayPage %1").arg(selector), errorText))
        return false;
    if (DisplayAnswers.empty())
        return true;
    const QByteArray a = DisplayAnswers.front();
    if (DisplayAnswers.size() > 1)
        DisplayAnswers.pop_front();
    if (!DecodeDisplayAnswer(link_.DisplayImage, bytes(a), int(a.size()), wholeImage)) {
        // An answer the decoder rejects becomes a "Wrong Answer." failure.
        errorText = QStringLiteral("Wrong Answer.");
        return false;
    }
    return true;
}

bool FakeRequests::SendKeyAndReadDisplay(quint8 key, quint8 parameter)
{
    QString error;
    if (fails(QStringLiteral("SendKeyAndReadDisplay %1 %2").arg(key, 2, 16, QLatin1Char('0')).arg(parameter, 2, 16,
                                                                                                   QLatin1Char('0')),
              error))
        return checkedFailure(error);
    bool whole = false;
    // Page 16 is read first, and page 1 only when page 16 was not a whole image. A failure here
    // returns false without going through checkedFailure.
    return ReadDisplayPage(error, 16, whole) && (whole || ReadDisplayPage(error, 1, whole));
}

bool FakeRequests::ReadGsmStatus(QString &errorText, qint16 &state)
{
    if (fails(QStringLiteral("ReadGsmStatus"), errorText))
        return false;
    state = GsmState;
    return true;
}

bool FakeRequests::ReadGpsStatus(QString &errorText, quint8 *buffer, int &count)
{
    count = 0;
    if (fails(QStringLiteral("ReadGpsStatus"), errorText))
        return false;
    std::memset(buffer, 0, kGpsStatusSize);
    // The buffer is zeroed first, so an answer shorter than kGpsStatusSize leaves the tail zero. A
    // longer one is cut to that size.
    count = int(std::min<qsizetype>(GpsAnswer.size(), kGpsStatusSize));
    std::memcpy(buffer, GpsAnswer.constData(), size_t(count));
    return true;
}

bool FakeRequests::ReadParameters(QString &errorText, quint8 *params)
{
    if (fails(QStringLiteral("ReadParams"), errorText))
        return false;
    // At most kUnitParamsSize bytes are copied. A shorter Params leaves the rest of params as it
    // was.
    std::memcpy(params, Params.constData(), size_t(std::min<qsizetype>(Params.size(), kUnitParamsSize)));
    return true;
}

bool FakeRequests::SetOperatingModeDialog(int mode)
{
    QString error;
    if (fails(QStringLiteral("SetOperatingModeDialog %1").arg(mode), error))
        return checkedFailure(error);
    // With ModeDialogSeen false, the call returns false without closing the line or showing an
    // error.
    if (!ModeDialogSeen)
        return false;
    // A mode that has an entry in Modes replaces Answers, so later reads decode that unit.
    if (Modes.contains(mode))
        Answers = Modes.value(mode);
    return true;
}

// --- FakeHost ---------------------------------------------------------------------------

void FakeHost::Disconnect()
{
    // The call is counted and recorded, then the read timers stop, the calibration controls hide,
    // the line closes through the owner and the panel clears.
    ++disconnects;
    calls << QStringLiteral("Disconnect");
    panel->SetReadTimers(false);
    panel->ShowCalibrationControls(false);
    if (link->Owner)
        link->Owner->CloseLine();
    panel->ClearOnDisconnect();
}

KeepBoxesAnswered::~KeepBoxesAnswered()
{
    tw::setMessageAnswerer([](const tw::MessageRecord &box) {
        return int(box.buttons & tw::mbNo ? tw::mrNo : box.buttons & tw::mbCancel ? tw::mrCancel : tw::mrOk);
    });
}

// --- PanelRig ---------------------------------------------------------------------------

PanelRig::PanelRig(const UnitAnswers &answers)
{
    link.Owner = &owner;
    timerReadMeas.setInterval(500);
    timerReadDisplay.setInterval(1000);
    // unit keeps a raw pointer to the requests object while ownership moves into the panel, so it
    // stays valid only as long as panel lives.
    auto requests = std::make_unique<FakeRequests>(link);
    unit = requests.get();
    unit->Answers = answers;
    panel = std::make_unique<TCommPanel>(link, host, &timerReadMeas, &timerReadDisplay, timerBusy, nullptr,
                                         std::move(requests));
    host.link = &link;
    host.panel = panel.get();
}

PanelRig::PanelRig(LinkRequests)
{
    link.Owner = &owner;
    timerReadMeas.setInterval(500);
    timerReadDisplay.setInterval(1000);
    // No FakeRequests is made here, so unit stays null.
    panel = std::make_unique<TCommPanel>(link, host, &timerReadMeas, &timerReadDisplay, timerBusy);
    host.link = &link;
    host.panel = panel.get();
}

PanelRig::~PanelRig()
{
    // The destructor drops any connection made by openTcp and stops both timers, so no tick or
    // socket event reaches the panel while the rig is torn down.
    link.ClientSocket->abort();
    timerReadMeas.stop();
    timerReadDisplay.stop();
}

// The line is marked online and status, identification and options are read from Answers, filling
// fields such as UnitModel. The results of these reads are not checked.
void PanelRig::open(bool modem)
{
    link.OnLine = true;
    link.LinkViaModem = modem;
    unit->ReadStatusChecked();
    QString error;
    unit->ReadIdentification(error);
    unit->ReadOptionsChecked();
}

bool PanelRig::openTcp(quint16 port)
{
    link.LinkMode = lmLanSocket;
    link.ClientSocket->connectToHost(QHostAddress::LocalHost, port);
    // The line is online only when the connection is made within 5 s and SocketStreamActive is set
    // by then.
    link.OnLine = link.ClientSocket->waitForConnected(5000) && link.SocketStreamActive;
    return link.OnLine;
}

void PanelRig::goLive(QWidget *tab, int module)
{
    // The line is opened only if it is not online already. Calls and messages are cleared last, so
    // a test sees only what follows.
    if (!link.OnLine)
        open();
    page().PageControl->setCurrentWidget(tab);
    host.notebookPage = kCommNotebookPage;
    panel->VertListViewCommButtonClick(module);
    panel->SetReadTimers(true);
    unit->Calls.clear();
    messages.clear();
}
