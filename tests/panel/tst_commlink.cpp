// The communication page over a real line: the link layer's requests to a scripted
// unit on loopback TCP, checked byte for byte on the wire.
#include "TestMain.h"

#include "../link/FakePeer.h"
#include "PanelRig.h"
#include "model/Utils.h"
#include "link/VeskComm.h"
#include "panel/CommPage.h"

#include <QHostAddress>
#include <QLabel>
#include <QTabWidget>
#include <QTcpSocket>
#include <QToolButton>

#include <memory>

namespace {

// The canned answers for one test: the unit's own answers, plus two switches that change what the
// display read and the measures request get back.
struct Script {
    UnitAnswers unit;
    bool halfDisplay = false;
    bool wrongMeasures = false;
};

// Answers each request by its first byte alone. The lambda holds its own copy of the Script, so it
// stays valid after the caller's Script is gone. An empty request counts as code 0, matches no
// case and goes to answerTo.
PeerScript scriptOf(const Script &s)
{
    return [s](const QByteArray &request, int) -> PeerChunks {
        const quint8 code = quint8(request.isEmpty() ? 0 : request.at(0));
        QByteArray answer;
        switch (code) {
        case 0x02: answer = s.unit.Status; break;
        case 0x1C: answer = s.unit.Identification; break;
        case 0x2A: answer = s.unit.Options; break;
        // With wrongMeasures, the measures request gets back only its own code byte and no values;
        // wrongMeasuresAnswerClosesLine relies on this to make the reading fail.
        case 0x0C: answer = s.wrongMeasures ? QByteArray(1, char(0x0C)) : s.unit.Measures; break;
        case 0x3A: answer = answerTo(request, QByteArray(32, '\0')); break; // the parameters, whole
        // The display read gets one whole answer by default. With halfDisplay it gets a half:
        // 0x2D, then 1 only when the request's second byte is 1, else 0, then 1300 bytes of 0xFF.
        // So the requests 2c10 and 2c01 get halves 0 and 1, and the picture stays dark.
        case 0x2C:
            if (!s.halfDisplay)
                answer = QByteArray::fromHex("2d10020000ff");
            else
                answer = QByteArray(1, char(0x2D)) + char(request.size() > 1 && request.at(1) == 1 ? 1 : 0)
                    + QByteArray(1300, char(0xFF));
            break;
        // Every other code gets answerTo's default answer: the key request 0x50 and the 0x66 and
        // 0x68 requests in the live-tick log.
        default: answer = answerTo(request); break;
        }
        // Each answer goes back as a single chunk.
        return {{socketMessage(answer)}};
    };
}

// A page on a unit at the other end of a loopback connection.
struct WireRig {
    // The peer must exist before the link can open on its port. connected records whether that
    // open succeeded, and each test checks it before going on.
    explicit WireRig(const Script &s) : peer(FakePeer::tcp(scriptOf(s))) { connected = rig.openTcp(peer->port()); }
    // Every request the peer has received, in the order it arrived.
    QList<QByteArray> requests() const { return peer->requests(); }

    PanelRig rig{PanelRig::LinkRequests{}};
    std::unique_ptr<FakePeer> peer;
    bool connected = false;
};

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

} // namespace

class TestCommLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the model number, the exact measures request that model sends and the text
    // expected in the L1 cell. Only model 3 sends a long measures request; the others send the
    // single byte 0x0c.
    void connectAndLiveTicks_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QByteArray>("measuresRequest");
        QTest::addColumn<QString>("l1");
        QTest::newRow("PWH") << 3 << hex("0c04080c05090d060a0e00070b1b6bff") << QStringLiteral("100.5");
        QTest::newRow("TRS") << 4 << hex("0c") << QStringLiteral("230.1");
        QTest::newRow("VQM") << 16 << hex("0c") << QStringLiteral("2.250");
        QTest::newRow("FLK") << 8 << hex("0c") << QStringLiteral("230.0");
    }
    // Runs the page's connect-time calls and nine timer ticks, then compares the whole request
    // log. Any extra, missing or reordered request fails the test, and so does a wrong measures
    // request.
    void connectAndLiveTicks()
    {
        QFETCH(int, model);
        QFETCH(QByteArray, measuresRequest);
        QFETCH(QString, l1);
        WireRig w(Script{unitOf(model, 0, kGsmGps), false, false});
        QVERIFY(w.connected);
        PanelRig &rig = w.rig;
        // What the connection code does once the line is open.
        rig.host.notebookPage = 0;
        rig.panel->InitOnlinePanel();
        // Opening the panel selects the model's setup type, both in the host's list and as the
        // active module.
        QCOMPARE(rig.host.selectedItems, QList<int>{tw::ModeToSetupType(model)});
        QCOMPARE(rig.panel->ActiveModuleIndex, tw::ModeToSetupType(model));
        // The grid tab is made current and a refresh is marked pending before the timers start.
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetGrid);
        rig.panel->DisplayRefreshPending = true;
        rig.panel->SetReadTimers(true);
        QVERIFY(rig.timerReadMeas.isActive());
        for (int i = 0; i < 9; ++i)
            rig.panel->TimerReadMeasTimer();
        const QByteArray status = hex("02");
        // The first four requests belong to the connection. The rest come from InitOnlinePanel and
        // the ticks, with the measures request appearing twice.
        QCOMPARE(w.requests(), (QList<QByteArray>{status, hex("1c"), hex("2a"), hex("3a"), // connect
                                                  hex("1c"), hex("2a"), status, measuresRequest, status, status,
                                                  status, measuresRequest, status, hex("66"), status, hex("68")}));
        QCOMPARE(rig.panel->Grid().CellText(QStringLiteral("L1"), 1), l1);
        QCOMPARE(rig.page().LabelMatrVal->text(), QStringLiteral("SN0421"));
        QCOMPARE(rig.messages.count(), 0);
    }

    // Each row gives the key's object name, the two key bytes it sends and whether the unit
    // answers the display read in halves.
    void keysOnTheWire_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("half");
        QTest::newRow("Enter") << "SpeedBtnEnter" << hex("0d00") << false;
        QTest::newRow("Esc") << "SpeedBtnEsc" << hex("1b00") << false;
        QTest::newRow("Down") << "SpeedBtnDown" << hex("4400") << false;
        QTest::newRow("Up") << "SpeedBtnUp" << hex("5500") << false;
        QTest::newRow("Left") << "SpeedBtnLeft" << hex("4c00") << false;
        QTest::newRow("Right") << "SpeedBtnRight" << hex("5200") << false;
        QTest::newRow("Setup") << "SpeedBtnSetup" << hex("1200") << false;
        QTest::newRow("Digit, half images") << "SpeedBtnDigit" << hex("0131") << true;
    }
    // One click must put exactly the key request and a display read on the line, plus a second
    // display read when the first answer is a half.
    void keysOnTheWire()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, key);
        QFETCH(bool, half);
        WireRig w(Script{unitOf(3), half, false});
        QVERIFY(w.connected);
        auto *b = w.rig.page().findChild<QToolButton *>(button);
        // The key is enabled by hand, since a disabled QToolButton ignores click().
        b->setEnabled(true);
        b->click();
        // The key request is 16 bytes: 0x50, the two key bytes, then 13 zeros.
        QList<QByteArray> expected = {hex("50") + key + QByteArray(13, '\0'), hex("2c10")};
        if (half)
            expected << hex("2c01");
        QCOMPARE(w.requests(), expected);
        QCOMPARE(w.rig.messages.count(), 0);
        // The unit's picture is drawn: the whole image lights its first 255 bytes,
        // the halves are dark.
        QCOMPARE(w.rig.panel->Display().Canvas().pixelColor(0, 0), half ? DisplayBackground(true) : DisplayDots(true));
    }

    // With the measures answer cut to one byte, three ticks are enough for the reading to fail.
    // The page must then report it once, ask the host to disconnect once, mark the link offline
    // and stop the read timer.
    void wrongMeasuresAnswerClosesLine()
    {
        WireRig w(Script{unitOf(16), false, true});
        QVERIFY(w.connected);
        PanelRig &rig = w.rig;
        rig.panel->InitOnlinePanel();
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetGrid);
        rig.panel->SetReadTimers(true);
        for (int i = 0; i < 3; ++i)
            rig.panel->TimerReadMeasTimer();
        QCOMPARE(rig.messages.texts(),
                 QStringList{QStringLiteral("Wrong Answer.\nError reading measures. Communication closed.")});
        QCOMPARE(rig.host.disconnects, 1);
        QVERIFY(!rig.link.OnLine);
        QVERIFY(!rig.timerReadMeas.isActive());
    }
};

TW_TEST_MAIN(TestCommLink)
#include "tst_commlink.moc"

using namespace tw;
