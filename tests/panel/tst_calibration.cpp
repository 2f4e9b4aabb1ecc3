// Gain calibration: the reference limits of each family, channel and input range,
// the access code, the range check on leaving the field and again on Send, the
// setup's average time, the calibration blocks as the simulator decodes them, and
// the message and the closed line when the unit does not answer or answers wrongly.
#include "TestMain.h"

#include "SimPanel.h"
#include "panel/CalibrPassword.h"
#include "panel/Calibration.h"
#include "panel/UnitCommands.h"
#include "panel/UnitRecords.h"
#include "panel/UnitSecrets.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

const QString kErasesArchives = QStringLiteral("Sending Setup will erase all archives. Continue ?");

// A Pemba power meter with an aux input and the Flex option, its ratios 1, and
// archives with records.
QJsonObject pemba(const QJsonObject &parameters = {}, const QJsonArray &faults = {})
{
    QJsonObject p{{"pt", 1.0}, {"ct", 1.0}, {"aux", 1.0}};
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        p.insert(it.key(), it.value());
    QJsonObject config{
        {"model", "PWH"},
        {"options", QJsonObject{{"hardware", QJsonObject{{"aux_input", true}, {"pemba", true}}}, {"option2", 3}}},
        {"parameters", p},
        {"archives", QJsonArray{QJsonObject{{"records", 400}, {"record_size", 64}},
                                QJsonObject{{"records", 12}, {"record_size", 40}},
                                QJsonObject{{"records", 48}, {"record_size", 200}}}},
    };
    if (!faults.isEmpty())
        config.insert("faults", faults);
    return config;
}

// Types the access code in the dialog the access sequence opens.
struct TypedCode {
    explicit TypedCode(const QString &code)
        : modal([code](QDialog *d) {
              auto *dlg = qobject_cast<TCalibrPasswordDlg *>(d);
              dlg->FormActivate();
              dlg->EditPassword->setText(code);
              if (dlg->btnOK->isEnabled())
                  dlg->btnOKClick();
              return dlg->Granted ? int(QDialog::Accepted) : int(QDialog::Rejected);
          })
    {
    }
    twtest::ScriptedModal modal;
};

struct Sim : SimPanel {
    using SimPanel::SimPanel;
    TCalibration &calibration() { return rig.panel->Calibration(); }
    // The access sequence with the default code; Yes when it asks to write the
    // setup.
    void access()
    {
        TypedCode code(QStringLiteral("47395"));
        const int boxes = rig.messages.count();
        rig.messages.push(mrYes);
        calibration().BtnCalibrPasswordClick();
        // A Yes that no box took must not answer a later one.
        if (rig.messages.count() == boxes)
            rig.messages.clear();
    }
    // The record counts of the PWH archives, as the unit reports them now.
    QList<qint32> recordCounts()
    {
        QString error;
        QList<qint32> out;
        if (!rig.panel->Requests().ReadStatus(error))
            return out;
        for (int at : {23, 33, 43})
            out << rig.link.UnitStatus.I32(at);
        return out;
    }
    // Channel and reference chosen, Yes to the question, Send.
    void send(int channel, const QString &reference)
    {
        page().ComboCalibr->setCurrentIndex(channel);
        page().EditCalibrGain->setText(reference);
        rig.messages.push(mrYes);
        calibration().BtnCalibrSendClick();
    }
};

} // namespace

class TestCalibration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ranges_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("voltage");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("aux");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("unit"); // empty: left as it is
        QTest::addColumn<bool>("matched");
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<int>("proposed");
        const auto row = [](const char *name, int f, int ch, int v, int a, int x, int opt, const char *unit,
                            bool matched, float min, float max, int proposed) {
            QTest::newRow(name) << f << ch << v << a << x << opt << QString::fromLatin1(unit) << matched << min << max
                                << proposed;
        };
        row("2 voltage 600", 2, ccVoltage, 0, 0, 0, 3, "Vac/dc", true, 1.0f, 600.0f, 400);
        row("2 voltage 100", 2, ccVoltage, 1, 0, 0, 3, "Vac/dc", true, 1.0f, 100.0f, 100);
        row("2 voltage empty list", 2, ccVoltage, -1, 0, 0, 3, "Vac/dc", false, 0, 0, 0);
        row("2 current 5 Aac", 2, ccCurrent, 0, 0, 0, 3, "Aac", true, 0.1f, 5.0f, 5);
        row("2 current 3 V", 2, ccCurrent, 0, 1, 0, 3, "Vac/dc", true, 1.0f, 3.0f, 3);
        row("2 current flex 3000", 2, ccCurrent, 0, 3, 0, 3, "A", true, 30.0f, 300.0f, 200);
        row("2 current empty list", 2, ccCurrent, 0, -1, 0, 3, "", false, 0, 0, 0);
        row("2 aux 3 V", 2, ccAux, 0, 0, 0, 0, "Vac/dc", true, 1.0f, 3.0f, 3);
        row("2 aux flex 300, option 1", 2, ccAux, 0, 0, 1, 1, "A", true, 30.0f, 300.0f, 200);
        row("2 aux flex, current flex 300", 2, ccAux, 0, 2, 1, 3, "A", true, 30.0f, 300.0f, 200);
        row("2 aux flex, current flex 3000", 2, ccAux, 0, 3, 1, 3, "A", true, 30.0f, 3000.0f, 200);
        row("2 aux flex, current 5 A", 2, ccAux, 0, 0, 1, 3, "", false, 0, 0, 0);
        row("1 voltage 600", 1, ccVoltage, 0, 0, 0, 0, "Vac/dc", true, 10.0f, 600.0f, 400);
        row("1 voltage 100", 1, ccVoltage, 1, 0, 0, 0, "Vac/dc", true, 10.0f, 100.0f, 100);
        row("1 current 5 A", 1, ccCurrent, 0, 0, 0, 0, "Aac/dc", true, 0.1f, 5.0f, 5);
        row("1 current 1 V", 1, ccCurrent, 0, 1, 0, 0, "Vac/dc", true, 0.1f, 1.0f, 1);
        row("1 current 3 V proposes 1", 1, ccCurrent, 0, 2, 0, 0, "Vac/dc", true, 0.1f, 3.0f, 1);
        row("1 aux 1 V", 1, ccAux, 0, 0, 0, 0, "Vac/dc", true, 0.1f, 1.0f, 1);
        row("1 aux 3 V", 1, ccAux, 0, 0, 1, 0, "Vac/dc", true, 1.0f, 3.0f, 3);
        row("0 voltage 600", 0, ccVoltage, 0, 0, 0, 1, "Vac/dc", true, 10.0f, 600.0f, 400);
        row("0 voltage 1 V", 0, ccVoltage, 1, 0, 0, 1, "Vac/dc", true, 0.1f, 1.0f, 1);
        row("0 voltage 3 V", 0, ccVoltage, 2, 0, 0, 1, "Vac/dc", true, 1.0f, 3.0f, 3);
        row("0 current 5 A", 0, ccCurrent, 0, 0, 0, 1, "A", true, 0.1f, 5.0f, 5);
        row("0 current 1 V", 0, ccCurrent, 0, 1, 0, 1, "A", true, 0.1f, 1.0f, 1);
        row("0 current 3 V", 0, ccCurrent, 0, 2, 0, 1, "A", true, 1.0f, 3.0f, 3);
        row("0 current empty list", 0, ccCurrent, 0, -1, 0, 1, "A", false, 0, 0, 0);
        // The aux reference follows the current input, not the aux list.
        row("0 aux, current 5 A", 0, ccAux, 0, 0, 1, 1, "A", true, 0.1f, 1.0f, 1);
        row("0 aux, current 1 V", 0, ccAux, 0, 1, 0, 1, "A", true, 1.0f, 3.0f, 3);
        row("0 aux, current 3 V", 0, ccAux, 0, 2, 0, 1, "A", false, 0, 0, 0);
    }
    void ranges()
    {
        QFETCH(int, family);
        QFETCH(int, channel);
        QFETCH(int, voltage);
        QFETCH(int, current);
        QFETCH(int, aux);
        QFETCH(int, option);
        QFETCH(QString, unit);
        QFETCH(bool, matched);
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(int, proposed);
        const TCalibrationRange r = CalibrationRangeOf(family, channel, voltage, current, aux, option);
        QCOMPARE(r.Unit, unit);
        QCOMPARE(r.Matched, matched);
        if (matched) {
            // Single-precision limits: 0.1 is the float nearest to 0.1.
            QCOMPARE(r.Min, min);
            QCOMPARE(r.Max, max);
            QCOMPARE(r.Proposed, proposed);
        }
    }

    // The code typed in the dialog: exact, and the typed text gone when it closes.
    void accessCode_data()
    {
        QTest::addColumn<QString>("stored"); // empty: the setting unset
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("granted");
        QTest::newRow("unset, default") << QString() << "47395" << true;
        QTest::newRow("unset, wrong") << QString() << "47396" << false;
        QTest::newRow("trailing blank") << QString() << "47395 " << false;
        QTest::newRow("prefix") << QString() << "4739" << false;
        QTest::newRow("set, right") << "Kal-7" << "Kal-7" << true;
        QTest::newRow("set, case differs") << "Kal-7" << "kal-7" << false;
        QTest::newRow("set, old default") << "Kal-7" << "47395" << false;
    }
    void accessCode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, granted);
        QVERIFY(SetCalibrationAccessCode(stored));
        TCalibrPasswordDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Calibration Password"));
        QCOMPARE(dlg.EditPassword->echoMode(), QLineEdit::Password);
        dlg.FormActivate();
        QVERIFY(!dlg.btnOK->isEnabled());
        dlg.EditPassword->setText(typed);
        QCOMPARE(dlg.btnOK->isEnabled(), granted);
        dlg.btnOKClick(); // the default button's key, enabled or not
        QCOMPARE(dlg.Granted, granted);
        QCOMPARE(dlg.result(), granted ? int(QDialog::Accepted) : 0);
        if (!granted)
            dlg.reject();
        QVERIFY(dlg.EditPassword->text().isEmpty());
        QVERIFY(SetCalibrationAccessCode(QString()));
    }

    // Access on a Pemba unit: the controls, the parameters read, the proposal of
    // the first voltage range, the setup's average time set to 3 s once; the range
    // check on leaving the field.
    void accessAndRangeCheck()
    {
        Sim sim(pemba());
        QVERIFY(sim.started);
        TCommPage &p = sim.page();
        QVERIFY(p.ComboCalibr->isHidden() && !p.BtnCalibrPassword->isHidden());
        const int reads = sim.unit.requests(0x3A).size();
        // A wrong code: nothing changes, no request.
        {
            TypedCode code(QStringLiteral("12345"));
            sim.calibration().BtnCalibrPasswordClick();
        }
        QVERIFY(p.ComboCalibr->isHidden());
        QCOMPARE(sim.unit.requests(0x3A).size(), reads);

        p.ComboCalibr->setCurrentIndex(ccAux);
        sim.access();
        QVERIFY(!p.ComboCalibr->isHidden() && !p.BtnCalibrSend->isHidden() && p.BtnCalibrPassword->isHidden());
        QCOMPARE(p.ComboCalibr->currentIndex(), int(ccVoltage));
        QCOMPARE(sim.unit.requests(0x3A).size(), reads + 1);
        QCOMPARE(p.EditCalibrGain->text(), QStringLiteral("400"));
        QCOMPARE(p.lblCalibrGainVA->text(), QStringLiteral("Vac/dc"));
        QList<QJsonObject> writes = sim.unit.requests(0x04);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].value("average_time").toInt(), 3);
        QCOMPARE(sim.rig.messages.texts(), QStringList{kErasesArchives});

        const struct {
            const char *text;
            const char *message;
        } checks[] = {
            {"0.9", "Gain Calibration must be greater than 1.00 Vac/dc."},
            {"601", "Gain Calibration must be lower than 600.00 Vac/dc."},
            {"abc", "'abc' is not a valid floating point value"},
            {"600", nullptr},
            {"1", nullptr},
        };
        for (const auto &c : checks) {
            sim.rig.messages.clear();
            p.EditCalibrGain->setText(QString::fromLatin1(c.text));
            QCOMPARE(sim.calibration().EditCalibrGainExit(), c.message == nullptr);
            QCOMPARE(sim.rig.messages.texts(), c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList());
        }

        // Another channel: its own unit and proposal.
        p.ComboCalibr->setCurrentIndex(ccCurrent);
        QCOMPARE(p.lblCalibrGainVA->text(), QStringLiteral("Aac"));
        QCOMPARE(p.EditCalibrGain->text(), QStringLiteral("5"));
        QCOMPARE(sim.calibration().CalibrationMin, 0.1f);

        // Asked again: the average time is already 3, nothing is written and
        // nothing asked.
        sim.calibration().ShowCalibrationControls(false);
        sim.rig.messages.clear();
        sim.access();
        QCOMPARE(sim.unit.requests(0x04).size(), 1);
        QCOMPARE(sim.rig.messages.count(), 0);
        QVERIFY(!p.ComboCalibr->isHidden());
        QVERIFY(sim.rig.link.OnLine);
    }

    // The unit erases its archives when it takes a setup: access asks before it
    // writes the average time; No leaves the unit as it was and calibration
    // closed, Yes writes (and the unit's archives go).
    void accessAsksBeforeTheSetupWrite()
    {
        Sim sim(pemba());
        QVERIFY(sim.started);
        TCommPage &p = sim.page();
        const QList<qint32> before = sim.recordCounts();
        QCOMPARE(before, (QList<qint32>{400, 12, 48}));
        {
            TypedCode code(QStringLiteral("47395"));
            sim.rig.messages.push(mrNo);
            sim.calibration().BtnCalibrPasswordClick();
        }
        QCOMPARE(sim.rig.messages.texts(), QStringList{kErasesArchives});
        QVERIFY(!messageLog().empty() && messageLog().back().type == MsgType::Confirmation);
        QCOMPARE(sim.unit.requests(0x04).size(), 0);
        QVERIFY(p.ComboCalibr->isHidden() && p.BtnCalibrSend->isHidden() && !p.BtnCalibrPassword->isHidden());
        QVERIFY(sim.rig.link.OnLine);
        QCOMPARE(sim.recordCounts(), before);

        sim.rig.messages.clear();
        sim.access();
        QCOMPARE(sim.rig.messages.texts(), QStringList{kErasesArchives});
        QCOMPARE(sim.unit.requests(0x04).size(), 1);
        QVERIFY(!p.ComboCalibr->isHidden());
        QCOMPARE(sim.recordCounts(), (QList<qint32>{0, 0, 0}));
    }

    // Leaving the field checks it; the field hidden with the focus in it (a
    // disconnect, the control refresh) checks nothing.
    void exitCheckOnFocus()
    {
        PanelRig rig;
        rig.open();
        TCommPage &p = rig.page();
        TCalibration &c = rig.panel->Calibration();
        p.resize(900, 700);
        p.show();
        QVERIFY(QTest::qWaitForWindowActive(&p));
        c.ShowCalibrationControls(true);
        c.CalibrationMin = 1.0f;
        c.CalibrationMax = 600.0f;
        p.lblCalibrGainVA->setText(QStringLiteral("Vac/dc"));
        p.EditCalibrGain->setText(QStringLiteral("700"));
        p.EditCalibrGain->setFocus();
        QTRY_VERIFY(p.EditCalibrGain->hasFocus());
        p.ComboCalibr->setFocus(Qt::TabFocusReason);
        QCOMPARE(rig.messages.texts(), QStringList{QStringLiteral("Gain Calibration must be lower than 600.00 Vac/dc.")});
        QVERIFY(p.EditCalibrGain->hasFocus());
        rig.messages.clear();
        c.ShowCalibrationControls(false);
        QCOMPARE(rig.messages.count(), 0);
        QVERIFY(!p.BtnCalibrPassword->isHidden());
    }

    // The unit text shows whole from the first access on, in both layouts, and
    // Send stands clear of it.
    void unitTextWholeOnFirstAccess()
    {
        for (const bool large : {false, true}) {
            PanelRig rig;
            TCommPage &p = rig.page();
            p.SetLargeLayout(large);
            p.resize(900, 700);
            p.show();
            QVERIFY(QTest::qWaitForWindowExposed(&p));
            TCalibration &c = rig.panel->Calibration();
            c.ShowCalibrationControls(true);
            for (const char *unit : {"Vac/dc", "Aac/dc", "Aac", "A"}) {
                p.lblCalibrGainVA->setText(QString::fromLatin1(unit));
                QCoreApplication::processEvents();
                QLabel *l = p.lblCalibrGainVA;
                // In the font's fractional pixels, as the label's painter cuts it.
                QVERIFY2(l->contentsRect().width() >= std::ceil(QFontMetricsF(l->font()).horizontalAdvance(l->text())), unit);
                QVERIFY2(l->geometry().right() < p.BtnCalibrSend->x(), unit);
                QVERIFY(l->geometry().left() > p.EditCalibrGain->geometry().right());
            }
            c.ShowCalibrationControls(false);
        }
    }

    // The blocks as the unit decodes them, after the confirmation.
    void blocks_data()
    {
        QTest::addColumn<QJsonObject>("parameters");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QList<int>>("channels");
        QTest::newRow("aux 200") << QJsonObject{{"current_range", 3}, {"aux_range", 1}} << int(ccAux) << "200"
                                 << "Channel:            Aux \nReference:         200.00 A \nInput selection:  Flex "
                                 << "06 00 00 48 43 ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00" << QList<int>{6};
        QTest::newRow("current 5") << QJsonObject{{"current_range", 0}} << int(ccCurrent) << "5"
                                   << "Channel:            Current \nReference:         5.00 Aac \nInput selection:  0-5 Aac "
                                   << "01 00 00 a0 40 03 00 00 a0 40 05 00 00 a0 40 ff 00 00 00 00"
                                   << QList<int>{1, 3, 5};
    }
    void blocks()
    {
        QFETCH(QJsonObject, parameters);
        QFETCH(int, channel);
        QFETCH(QString, reference);
        QFETCH(QString, question);
        QFETCH(QString, block);
        QFETCH(QList<int>, channels);
        Sim sim(pemba(parameters));
        QVERIFY(sim.started);
        sim.access();
        sim.rig.messages.clear();
        // No: nothing sent.
        sim.page().ComboCalibr->setCurrentIndex(channel);
        sim.page().EditCalibrGain->setText(reference);
        sim.rig.messages.push(mrNo);
        sim.calibration().BtnCalibrSendClick();
        QCOMPARE(sim.unit.requests(0x22).size(), 0);
        QCOMPARE(sim.rig.messages.texts(),
                 QStringList{QStringLiteral("Send to unit the following gain calibration:   \n") + question
                             + QStringLiteral("\nContinue?")});
        sim.send(channel, reference);
        const QList<QJsonObject> sent = sim.unit.requests(0x22);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("block").toString(), block);
        const QJsonArray entries = sent[0].value("entries").toArray();
        QCOMPARE(entries.size(), channels.size());
        for (int i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].toObject().value("channel").toInt(), channels[i]);
            QCOMPARE(entries[i].toObject().value("reference").toDouble(), reference.toDouble());
        }
        QVERIFY(sim.rig.link.OnLine);
    }

    // Send takes the ratios fresh from the unit and checks the reference again: a
    // click sends nothing that the checks refuse.
    void sendRefusals_data()
    {
        QTest::addColumn<QJsonObject>("parameters");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("message");
        QTest::newRow("PT 1.5") << QJsonObject{{"pt", 1.5}} << "400" << "Set PT Ratio to 1 for calibration gain";
        QTest::newRow("CT 100") << QJsonObject{{"ct", 100.0}} << "400" << "Set CT Ratio to 1 for calibration gain";
        QTest::newRow("aux 2") << QJsonObject{{"aux", 2.0}} << "400" << "Set Aux Ratio to 1 for calibration gain";
        QTest::newRow("above the limit") << QJsonObject{} << "601" << "Gain Calibration must be lower than 600.00 Vac/dc.";
        QTest::newRow("below the limit") << QJsonObject{} << "0.5" << "Gain Calibration must be greater than 1.00 Vac/dc.";
        QTest::newRow("no number") << QJsonObject{} << "4OO" << "'4OO' is not a valid floating point value";
    }
    void sendRefusals()
    {
        QFETCH(QJsonObject, parameters);
        QFETCH(QString, reference);
        QFETCH(QString, message);
        Sim sim(pemba(parameters));
        QVERIFY(sim.started);
        sim.access();
        sim.rig.messages.clear();
        sim.send(ccVoltage, reference);
        QCOMPARE(sim.rig.messages.texts(), QStringList{message});
        QCOMPARE(sim.unit.requests(0x22).size(), 0);
        QVERIFY(sim.rig.link.OnLine);
    }

    // The ratios set to 1 and sent: the ranges shown again, and Send goes on.
    void sendAfterParameters()
    {
        Sim sim(pemba({{"pt", 1.5}}));
        QVERIFY(sim.started);
        sim.access();
        sim.page().EditCalibrGain->setText(QStringLiteral("250"));
        sim.page().EditPt->setText(QStringLiteral("1"));
        sim.rig.messages.push(mrYes);
        sim.rig.panel->Commands().BtnSendParamClick();
        QCOMPARE(sim.page().EditCalibrGain->text(), QStringLiteral("400"));
        sim.rig.messages.clear();
        sim.send(ccVoltage, QStringLiteral("230"));
        QCOMPARE(sim.rig.messages.count(), 1); // the question
        QCOMPARE(sim.unit.requests(0x22).size(), 1);
    }

    // Each request of the calibration with no answer or a wrong answer: the
    // message, the line closed, the controls hidden.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("atSend");
        QTest::addColumn<QString>("message"); // empty: the link's error
        for (const char *kind : {"no_answer", "wrong_code"}) {
            QTest::addRow("%s parameters at access", kind) << kind << 0x3A << 0 << false << QString();
            QTest::addRow("%s setup read", kind) << kind << 0x06 << 0 << false << QString();
            QTest::addRow("%s setup write", kind) << kind << 0x04 << 0 << false << QString();
            QTest::addRow("%s parameters at send", kind) << kind << 0x3A << 1 << true
                                                         << "Error reading input selection.";
            QTest::addRow("%s calibration", kind) << kind << 0x22 << 0 << true << QString();
        }
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(int, skip);
        QFETCH(bool, atSend);
        QFETCH(QString, message);
        // The parameters read at connect come before the fault's unit.
        Sim sim(pemba());
        QVERIFY(sim.started);
        const QJsonArray faults{QJsonObject{{"kind", kind}, {"code", code}, {"count", 0}, {"skip", skip}}};
        QVERIFY(sim.restart(pemba({}, faults)));
        sim.access();
        if (atSend) {
            QVERIFY(sim.rig.link.OnLine);
            sim.send(ccVoltage, QStringLiteral("400"));
        }
        QVERIFY(!sim.rig.link.OnLine);
        QVERIFY(sim.rig.host.disconnects >= 1);
        QVERIFY(sim.page().ComboCalibr->isHidden());
        QStringList texts = sim.rig.messages.texts();
        texts.removeAll(kErasesArchives);
        QVERIFY(!texts.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(texts.last(), message);
        else if (kind == QLatin1String("wrong_code"))
            QCOMPARE(texts.last(), QStringLiteral("Wrong Answer."));
        // One box for the failure.
        QCOMPARE(texts.size(), atSend && code == 0x22 ? 2 : 1);
    }
};

TW_TEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
