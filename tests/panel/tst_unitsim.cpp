// The communication page against the instrument simulator: each example unit
// connected, read live on both tabs and worked with a key; a faulty measures
// answer closing the line.
#include "TestMain.h"

#include "../engine/SimHarness.h"
#include "PanelRig.h"
#include "model/Utils.h"
#include "panel/CommPage.h"

#include <QCheckBox>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTabWidget>
#include <QTcpSocket>
#include <QToolButton>

using enginetest::SimLine;
using enginetest::SimUnit;

namespace {

QJsonObject example(const QString &name)
{
    QFile f(twtest::sourceDir() + QStringLiteral("/tools/unitsim/examples/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QList<int> codes(const SimUnit &unit)
{
    QList<int> out;
    for (const QJsonObject &o : unit.requests()) {
        const QJsonValue c = o.value(QStringLiteral("code"));
        out << (c.isString() ? c.toString().toInt(nullptr, 0) : c.toInt(-1));
    }
    return out;
}

// The page on a line to the simulator.
struct SimRig {
    explicit SimRig(const QJsonObject &config)
    {
        QString error;
        started = unit.start(config, SimLine::Tcp, 0, &error);
        if (!started) {
            qWarning("%s", qPrintable(error));
            return;
        }
        started = rig.openTcp(unit.port());
    }

    // What the connection code does once the line is open: the online panel (which
    // shows the unit's module page), then the live reading on the Measures tab.
    void connect()
    {
        rig.host.notebookPage = 0;
        rig.panel->InitOnlinePanel();
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetGrid);
        rig.panel->DisplayRefreshPending = true;
        rig.panel->SetReadTimers(true);
    }

    SimUnit unit;
    PanelRig rig{PanelRig::LinkRequests{}};
    bool started = false;
};

} // namespace

class TestUnitSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void liveReading_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("gsmGps");
        QTest::addColumn<bool>("halves");
        QTest::addColumn<QString>("serial");
        QTest::newRow("PWH") << "pwh.json" << int(tw::mtPWH) << true << false << "VS2K004711";
        QTest::newRow("TRS") << "trs.json" << int(tw::mtTRS) << false << true << "VK0007001";
        QTest::newRow("VQM") << "vqm.json" << int(tw::mtVQM) << true << false << "YP0100200";
        QTest::newRow("FLK") << "flk.json" << int(tw::mtFLK) << false << false << QString();
    }
    void liveReading()
    {
        QFETCH(QString, config);
        QFETCH(int, module);
        QFETCH(bool, gsmGps);
        QFETCH(bool, halves);
        QFETCH(QString, serial);
        SimRig sim(example(config));
        QVERIFY(sim.started);
        PanelRig &rig = sim.rig;
        sim.connect();
        QCOMPARE(rig.panel->ActiveModuleIndex, module);
        QVERIFY(rig.timerReadMeas.isActive());
        for (int i = 0; i < 10; ++i)
            rig.panel->TimerReadMeasTimer();
        // To the display tab: its cycle reads the picture the module click asked for.
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetDisplay);
        for (int i = 0; i < (halves ? 4 : 3); ++i)
            rig.panel->TimerReadDisplayTimer();
        auto *enter = rig.page().SpeedBtnEnter;
        enter->setEnabled(true);
        enter->click();

        QList<int> expected = {0x02, 0x1C, 0x2A, 0x3A,       // connect
                               0x1C, 0x2A, 0x02, 0x0C, 0x02, // measures tab
                               0x02, 0x02, 0x0C};
        expected << 0x02;
        if (gsmGps)
            expected << 0x66;
        expected << 0x02;
        if (gsmGps)
            expected << 0x68;
        expected << 0x02;
        expected << 0x1C << 0x2A << 0x02 << 0x02 << 0x2C; // display tab
        if (halves)
            expected << 0x2C;
        expected << 0x50 << 0x2C; // Enter and the new picture
        if (halves)
            expected << 0x2C;
        QCOMPARE(codes(sim.unit), expected);

        QCOMPARE(rig.messages.count(), 0);
        QVERIFY(rig.link.OnLine);
        if (!serial.isEmpty())
            QCOMPARE(rig.page().LabelMatrVal->text(), serial);
        QCOMPARE(rig.panel->Grid().CellText(QStringLiteral("L1"), 1), QStringLiteral("230.4"));
        QVERIFY(!rig.page().LabelDateVal->text().isEmpty());
        // The unit's screen is drawn: some dots lit, not all.
        const QImage &canvas = rig.panel->Display().Canvas();
        int lit = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                lit += canvas.pixelColor(x, y) == DisplayDots(rig.page().CBoxDisplay->isChecked());
        QVERIFY(lit > 0 && lit < canvas.width() * canvas.height());
    }

    // The Events and Powers && Currents rows show the recorder of their own archive.
    void vqmRecorderRows_data()
    {
        QTest::addColumn<bool>("events");
        QTest::addColumn<bool>("powers");
        QTest::newRow("powers and currents only") << false << true;
        QTest::newRow("events only") << true << false;
    }
    void vqmRecorderRows()
    {
        QFETCH(bool, events);
        QFETCH(bool, powers);
        QJsonObject config = example(QStringLiteral("vqm.json"));
        QJsonObject archives = config.value(QStringLiteral("archives")).toObject();
        QJsonArray vqm = archives.value(QStringLiteral("VQM")).toArray();
        for (const auto &[archive, on] : {std::pair{5, events}, std::pair{6, powers}}) {
            QJsonObject a = vqm.at(archive).toObject();
            a.insert(QStringLiteral("recording"), on);
            vqm.replace(archive, a);
        }
        archives.insert(QStringLiteral("VQM"), vqm);
        config.insert(QStringLiteral("archives"), archives);
        SimRig sim(config);
        QVERIFY(sim.started);
        sim.connect();
        for (int i = 0; i < 2; ++i) // identification, then the status
            sim.rig.panel->TimerReadMeasTimer();
        const auto recorder = [&sim](const char *name) {
            return sim.rig.page().findChild<QLabel *>(QLatin1String(name))->text();
        };
        const QString on = QStringLiteral("ON");
        const QString off = QStringLiteral("OFF");
        QCOMPARE(recorder("LabelRecorderVqm6"), events ? on : off);
        QCOMPARE(recorder("LabelRecorderVqm7"), powers ? on : off);
        QCOMPARE(recorder("LabelRecorderVqm1"), on);
        QCOMPARE(recorder("LabelRecorderVqm9"), off); // current harmonics do not record
        QCOMPARE(sim.rig.messages.count(), 0);
    }

    // A status answer shorter than the model's layout is no status: the line is
    // closed with the word, and no count or size it lacked is shown as 0.
    void shortStatus_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("length");
        QTest::newRow("VQM, 60 bytes") << "vqm.json" << 60;
        QTest::newRow("PWH, 40 bytes") << "pwh.json" << 40;
    }
    void shortStatus()
    {
        QFETCH(QString, config);
        QFETCH(int, length);
        QJsonObject unit = example(config);
        unit.insert(QStringLiteral("status"), QJsonObject{{"length", length}});
        SimRig sim(unit);
        QVERIFY(sim.started);
        sim.connect();
        for (int i = 0; i < 2; ++i) // identification, then the status
            sim.rig.panel->TimerReadMeasTimer();
        QCOMPARE(sim.rig.messages.texts(),
                 QStringList{QStringLiteral("The unit's answer has the wrong length: nothing of it was taken.")});
        QVERIFY(!sim.rig.link.OnLine);
    }

    void wrongMeasuresCode()
    {
        QJsonObject config = example(QStringLiteral("vqm.json"));
        config.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{"kind", "wrong_code"}, {"code", "0x0C"}, {"count", 0}}});
        SimRig sim(config);
        QVERIFY(sim.started);
        sim.connect();
        for (int i = 0; i < 3; ++i)
            sim.rig.panel->TimerReadMeasTimer();
        QCOMPARE(sim.rig.messages.texts(),
                 QStringList{QStringLiteral("Wrong Answer.\nError reading measures. Communication closed.")});
        QVERIFY(!sim.rig.link.OnLine);
        QCOMPARE(sim.rig.host.disconnects, 1);
    }
};

TW_TEST_MAIN(TestUnitSim)
#include "tst_unitsim.moc"

using namespace tw;
