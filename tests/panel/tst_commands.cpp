// The unit commands of the communication page against the instrument simulator:
// what each request carries as the unit logs it, the unit's state read back, and
// the message and the closed line when the unit does not answer or answers wrongly.
#include "TestMain.h"

#include "SimPanel.h"
#include "model/Utils.h"
#include "panel/CommPage.h"
#include "panel/EditTCPIP.h"
#include "panel/UnitCommands.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/SetOpMode.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"
#include "platform/IPEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using enginetest::SimLine;
using enginetest::SimUnit;

namespace {

// A Pemba power meter with an aux input, on the LAN, every feature present.
QJsonObject pemba(QJsonObject extra = {})
{
    QJsonObject config{
        {"model", "PWH"},
        {"modules", QJsonArray{"PWH", "VQM"}},
        {"options", QJsonObject{{"hardware", QJsonObject{{"aux_input", true}, {"pemba", true}}}, {"option2", 3}}},
        {"parameters", QJsonObject{{"pt", 100.0}, {"ct", 100.5}, {"aux", 1.0}, {"current_range", 1}}},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

QJsonArray fault(const QString &kind, int code)
{
    return QJsonArray{QJsonObject{{"kind", kind}, {"code", code}, {"count", 0}}};
}

// Waits with the real countdown dialog, as the program's own line owner does.
class ModeDialogOwner : public FakeOwner {
public:
    ModeDialogOwner(TUnitLink &link, quint16 port) : FakeOwner(link), link_(link)
    {
        dial.SocketHost = QStringLiteral("127.0.0.1");
        dial.InstrumentPort = port;
    }
    bool RunRestartDialog(const QString &caption, int mode, int kind) override
    {
        FakeOwner::RunRestartDialog(caption, mode, kind);
        TOpModeDlg dlg(nullptr, link_, &dial);
        dlg.Init(caption, mode, kind, link_.ClientSocket, false, false, link_.LinkNodeId, link_.LinkPort);
        ExecModal(&dlg);
        return dlg.Success;
    }

private:
    TUnitLink &link_;
    THayesModem modem;
    TTapi tapi{modem};
    TDialer dialer;
    TSocketDial dial{dialer, tapi, link_};
};

// Steps the countdown dialog a second a tick (the socket step, then the poll),
// the event loop running a moment between them.
int stepModeDialog(QDialog *d)
{
    auto *op = qobject_cast<TOpModeDlg *>(d);
    if (!op)
        return 0;
    op->FormActivate();
    op->Timer1->stop();
    op->Timer2->stop();
    for (int i = 0; i < 400 && d->result() == 0; ++i) {
        op->Timer2Timer();
        QTest::qWait(5);
        op->Timer1Timer();
    }
    return d->result();
}

struct Sim : SimPanel {
    using SimPanel::SimPanel;
    TUnitCommands &commands() { return rig.panel->Commands(); }
};

} // namespace

class TestCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ratioTexts_data()
    {
        QTest::addColumn<float>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 100.0f << "100";
        QTest::newRow("fraction") << 100.5f << "100.500";
        QTest::newRow("zero") << 0.0f << "0.000";
        QTest::newRow("small") << 0.25f << "0.250";
    }
    void ratioTexts()
    {
        QFETCH(float, ratio);
        QFETCH(QString, text);
        QCOMPARE(TUnitCommands::FormatRatio(ratio), text);
    }

    void parametersRoundTrip()
    {
        Sim sim(pemba());
        QVERIFY(sim.started);
        TCommPage &p = sim.rig.page();
        // Read at connect: the ratios as the unit keeps them.
        QCOMPARE(p.EditPt->text(), QStringLiteral("100"));
        QCOMPARE(p.EditCt->text(), QStringLiteral("100.500"));
        QCOMPARE(p.ComboA->currentIndex(), 1);
        p.EditPt->setText(QStringLiteral("2.5"));
        p.ComboV->setCurrentIndex(1);
        p.RadioAuxVoltage->setChecked(true);
        sim.rig.messages.push(mrYes);
        sim.commands().BtnSendParamClick();
        QCOMPARE(sim.rig.messages.texts(), QStringList{QStringLiteral("Send paramaters to the unit ?")});
        const QList<QJsonObject> writes = sim.log(0x38);
        QCOMPARE(writes.size(), 1);
        const QJsonObject &f = writes[0];
        QCOMPARE(f.value("pt").toDouble(), 2.5);
        QCOMPARE(f.value("ct").toDouble(), 100.5);
        QCOMPARE(f.value("voltage_range").toInt(), 1);
        QCOMPARE(f.value("aux_mode").toInt(), 1);
        // Read back from the unit.
        p.EditPt->clear();
        QVERIFY(sim.commands().ReadParams());
        QCOMPARE(p.EditPt->text(), QStringLiteral("2.500"));
        QVERIFY(sim.rig.link.OnLine);
    }

    // A range or aux mode the page has no item for goes back as the unit gave it
    // when the operator changes only a ratio; one the operator then picks is sent.
    void parametersThePageCannotShow_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::newRow("voltage range") << "voltage_range" << 40;
        QTest::newRow("current range") << "current_range" << 41;
        QTest::newRow("aux range") << "aux_range" << 42;
        QTest::newRow("aux mode") << "aux_mode" << 7;
        QTest::newRow("aux mode negative") << "aux_mode" << -3;
    }
    void parametersThePageCannotShow()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QJsonObject params{{"pt", 100.0}, {"ct", 100.5}, {"aux", 1.0}, {"current_range", 1}, {"aux_mode", 1}};
        params.insert(field, value);
        Sim sim(pemba({{"parameters", params}}));
        QVERIFY(sim.started);
        TCommPage &p = sim.rig.page();
        p.EditCt->setText(QStringLiteral("200"));
        sim.rig.messages.push(mrYes);
        sim.commands().BtnSendParamClick();
        const QList<QJsonObject> writes = sim.log(0x38);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].value("ct").toDouble(), 200.0);
        QCOMPARE(writes[0].value(field).toInt(), value);
        for (const char *other : {"voltage_range", "current_range", "aux_range", "aux_mode"})
            if (field != QLatin1String(other))
                QCOMPARE(writes[0].value(other).toInt(), params.value(other).toInt());
        // Chosen on the page: the operator's choice goes.
        if (field == QLatin1String("aux_mode"))
            p.RadioAuxCurrent->setChecked(true);
        else
            (field == QLatin1String("voltage_range") ? p.ComboV : field == QLatin1String("current_range") ? p.ComboA : p.ComboAux)
                ->setCurrentIndex(0);
        sim.rig.messages.push(mrYes);
        sim.commands().BtnSendParamClick();
        QCOMPARE(sim.log(0x38).size(), 2);
        QCOMPARE(sim.log(0x38).last().value(field).toInt(), 0);
    }

    // A click must not send what the exit checks refuse, nor an incompatible choice.
    void sendRefusals_data()
    {
        QTest::addColumn<QString>("ct");
        QTest::addColumn<int>("aux");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ratio 0") << "0" << 0 << 0 << "Scale Factor must be greater than 0." << false;
        QTest::newRow("ratio negative") << "-1" << 0 << 0 << "Scale Factor must be greater than 0." << false;
        QTest::newRow("ratio no number") << "abc" << 0 << 0 << "'abc' is not a valid floating point value" << false;
        QTest::newRow("flex aux with 5 A input") << "1" << 1 << 0 << "Incompatible inputs selection." << false;
        QTest::newRow("flex aux with flex input") << "1" << 1 << 2 << "Send paramaters to the unit ?" << true;
    }
    void sendRefusals()
    {
        QFETCH(QString, ct);
        QFETCH(int, aux);
        QFETCH(int, current);
        QFETCH(QString, message);
        QFETCH(bool, sent);
        Sim sim(pemba());
        QVERIFY(sim.started);
        TCommPage &p = sim.rig.page();
        p.EditCt->setText(ct);
        p.ComboAux->setCurrentIndex(aux);
        p.ComboA->setCurrentIndex(current);
        sim.rig.messages.push(mrYes);
        sim.commands().BtnSendParamClick();
        QCOMPARE(sim.rig.messages.texts().value(0), message);
        QCOMPARE(sim.log(0x38).size(), sent ? 1 : 0);
    }

    // The parameter block over a serial line: read and sent as the unit logs it;
    // no answer or a wrong one gives the link's message and closes the line.
    void parametersOnSerialLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("answered") << QString() << 0;
        for (const char *kind : {"no_answer", "wrong_code"}) {
            QTest::addRow("%s read", kind) << kind << 0x3A;
            QTest::addRow("%s write", kind) << kind << 0x38;
        }
    }
    void parametersOnSerialLine()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        // The read at connect is let through.
        const QJsonObject faults{{"faults", kind.isEmpty() ? QJsonArray{}
                                                           : QJsonArray{QJsonObject{{"kind", kind},
                                                                                    {"code", code},
                                                                                    {"count", 0},
                                                                                    {"skip", code == 0x3A ? 1 : 0}}}}};
        Sim sim(pemba(faults), SimLine::Pty);
        QVERIFY(sim.started);
        QCOMPARE(sim.rig.link.LinkMode, lmSerial);
        TCommPage &p = sim.rig.page();
        QCOMPARE(p.EditCt->text(), QStringLiteral("100.500"));
        p.EditPt->clear();
        const bool read = sim.commands().ReadParams();
        QCOMPARE(read, code != 0x3A);
        if (read) {
            QCOMPARE(p.EditPt->text(), QStringLiteral("100"));
            p.EditPt->setText(QStringLiteral("1.25"));
            sim.rig.messages.push(mrYes);
            sim.commands().BtnSendParamClick();
            const QList<QJsonObject> writes = sim.log(0x38);
            QVERIFY(!writes.isEmpty());
            if (kind.isEmpty()) // a request without answer is not run
                QCOMPARE(writes[0].value("pt").toDouble(), 1.25);
        }
        QCOMPARE(sim.rig.link.OnLine, kind.isEmpty());
        if (kind == QLatin1String("wrong_code"))
            QCOMPARE(sim.rig.messages.lastText(), QStringLiteral("Wrong Answer."));
        else if (!kind.isEmpty())
            QVERIFY(!sim.rig.messages.lastText().isEmpty());
    }

    void eraseArchives()
    {
        Sim sim(pemba({{"model", "VQM"}}));
        QVERIFY(sim.started);
        TArchivePageWidgets &vqm = sim.rig.page().ArchivePages[mtVQM];
        for (int i = 0; i < vqm.RowCount; ++i)
            vqm.Rows[i].Box->setChecked(false);
        for (int i : {0, 5, 7, 9}) {
            vqm.Rows[i].Box->setEnabled(true);
            vqm.Rows[i].Box->setChecked(true);
        }
        // The waveforms checked but disabled are not erased.
        vqm.Rows[7].Box->setEnabled(false);
        sim.rig.messages.push(mrNo);
        sim.commands().BtnResetClick(mtVQM);
        QCOMPARE(sim.log(0x34).size(), 0);
        sim.rig.messages.push(mrYes);
        sim.commands().BtnResetClick(mtVQM);
        const QList<QJsonObject> erases = sim.log(0x34);
        QCOMPARE(erases.size(), 1);
        const QJsonObject f = erases[0];
        QCOMPARE(f.value("mask").toInteger(), qint64((1 << 0) | (1 << 5) | (1 << 9)));
        QCOMPARE(f.value("mode").toInt(), 16);
        QVERIFY(!vqm.Rows[0].Box->isChecked());
        QVERIFY(sim.rig.link.OnLine);
    }

    // Read: the ticked archives go to the reading; a failed reading closes the
    // line; the ticks stay for the next reading, an emptied archive's box greyed.
    void readButton_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("read") << true;
        QTest::newRow("failed") << false;
    }
    void readButton()
    {
        QFETCH(bool, ok);
        Sim sim(pemba({{"model", "VQM"}}));
        QVERIFY(sim.started);
        TArchivePageWidgets &vqm = sim.rig.page().ArchivePages[mtVQM];
        for (int i = 0; i < vqm.RowCount; ++i)
            vqm.Rows[i].Box->setChecked(false);
        for (int i : {0, 2, 5, 7}) {
            vqm.Rows[i].Box->setEnabled(true);
            vqm.Rows[i].Box->setChecked(true);
        }
        vqm.Rows[7].Box->setEnabled(false);
        // A box ticked before its archive emptied (greyed since) selects nothing.
        vqm.Rows[2].Box->setEnabled(false);
        QList<int> seen;
        sim.rig.host.startReading = [&](int module, const std::array<quint8, 14> &selected) {
            seen << module;
            for (int i = 0; i < 14; ++i)
                if (selected[size_t(i)])
                    seen << i;
            return ok;
        };
        vqm.BtnRead->click();
        QCOMPARE(seen, (QList<int>{mtVQM, 0, 5}));
        QCOMPARE(sim.rig.host.disconnects, ok ? 0 : 1);
        QVERIFY(vqm.Rows[0].Box->isChecked());
        QVERIFY(vqm.Rows[5].Box->isChecked());
        if (!ok)
            return; // the line closed: the ticks stay as they are
        // A status with the first archive empty (erased by the reading).
        const auto records = [&sim](int at, quint32 n) {
            for (int b = 0; b < 4; ++b)
                sim.rig.link.UnitStatus.Data[at + b] = quint8(n >> (8 * b));
        };
        sim.rig.link.UnitModel = 16;
        records(35, 0);
        records(75, 12);
        sim.rig.panel->ShowArchiveStatus();
        QVERIFY(!vqm.Rows[0].Box->isEnabled());
        QVERIFY(vqm.Rows[0].Box->isChecked());
        QVERIFY(vqm.Rows[5].Box->isChecked());
    }

    void reinit()
    {
        Sim sim(pemba());
        QVERIFY(sim.started);
        sim.rig.panel->ActiveModuleIndex = mtPWH;
        const int options = sim.log(0x2A).size();
        sim.rig.messages.push(mrYes);
        sim.commands().BtnReinitClick();
        QCOMPARE(sim.log(0x60).size(), 1);
        QCOMPARE(sim.log(0x60)[0].value("kind").toInt(), 1);
        QCOMPARE(sim.rig.owner.restarts, QStringList{QStringLiteral("Reinit unit 3 2")});
        // The online panel read again.
        QCOMPARE(sim.log(0x2A).size(), options + 1);
        QVERIFY(sim.rig.link.OnLine);
        // Answered No: no restart, the panel refreshed all the same.
        sim.commands().BtnReinitClick();
        QCOMPARE(sim.log(0x60).size(), 1);
        QCOMPARE(sim.log(0x2A).size(), options + 2);
        // The unit not seen back: the line closed.
        sim.rig.owner.restartSeen = false;
        sim.rig.messages.push(mrYes);
        sim.commands().BtnReinitClick();
        QCOMPARE(sim.rig.messages.lastText(), QStringLiteral("Connection Error "));
        QVERIFY(!sim.rig.link.OnLine);
    }

    void reboot()
    {
        Sim sim(pemba());
        QVERIFY(sim.started);
        sim.rig.panel->ActiveModuleIndex = mtPWH;
        sim.rig.messages.push(mrYes);
        sim.commands().Reboot();
        QCOMPARE(sim.log(0x60).size(), 1);
        QCOMPARE(sim.log(0x60)[0].value("kind").toInt(), 0);
        QCOMPARE(sim.rig.owner.restarts, QStringList{QStringLiteral("Reboot unit 3 1")});
        QVERIFY(!sim.rig.link.OnLine);
        QCOMPARE(sim.rig.messages.lastText(),
                 QStringLiteral("Reboot Unit completed successfully.\nNow it's possible to reconnect the unit."));
    }

    // Reinit and reboot wait with the countdown dialog: it closes the socket, opens
    // it again (reinit) and polls until the unit runs in the module's mode; a
    // rebooting unit is waited for the whole countdown.
    void restartWithTheModeDialog_data()
    {
        QTest::addColumn<bool>("reboot");
        QTest::newRow("reinit") << false;
        QTest::newRow("reboot") << true;
    }
    void restartWithTheModeDialog()
    {
        QFETCH(bool, reboot);
        Sim sim(pemba({{"reboot_ms", 200}}));
        QVERIFY(sim.started);
        ModeDialogOwner owner(sim.rig.link, sim.unit.port());
        sim.rig.link.Owner = &owner;
        sim.rig.panel->ActiveModuleIndex = mtPWH;
        const int options = sim.log(0x2A).size();
        twtest::ScriptedModal modal(stepModeDialog);
        sim.rig.messages.push(mrYes);
        if (reboot)
            sim.commands().Reboot();
        else
            sim.commands().BtnReinitClick();
        sim.rig.link.Owner = &sim.rig.owner;
        QCOMPARE(owner.restarts.size(), 1);
        const QList<QJsonObject> all = sim.unit.requests();
        qsizetype restart = -1;
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].value("code").toInt() == 0x60)
                restart = i;
        QVERIFY(restart >= 0);
        QCOMPARE(all[restart].value("kind").toInt(), reboot ? 0 : 1);
        if (reboot) {
            QVERIFY(!sim.rig.link.OnLine);
            QCOMPARE(sim.rig.messages.lastText(),
                     QStringLiteral("Reboot Unit completed successfully.\nNow it's possible to reconnect the unit."));
            return;
        }
        // The poll after the restart came on a new connection and found the unit.
        bool polledAfter = false;
        for (qsizetype i = restart + 1; i < all.size(); ++i)
            polledAfter |= all[i].value("code").toInt() == 0x02 && all[i].value("conn") != all[restart].value("conn");
        QVERIFY(polledAfter);
        QVERIFY(sim.rig.link.OnLine);
        QCOMPARE(sim.log(0x2A).size(), options + 1);
        QCOMPARE(sim.rig.messages.texts().size(), 1); // the question
    }

    // The network settings read, edited in the dialog and sent; No to the reboot
    // leaves the line open, Yes asks the reboot question again.
    void networkSettings()
    {
        Sim sim(pemba({{"network", QJsonObject{{"lan", "10.1.2.3"}, {"user", "pemba"}, {"password", "pw"}}}}));
        QVERIFY(sim.started);
        QStringList shown;
        twtest::ScriptedModal modal([&shown](QDialog *d) {
            auto *dlg = qobject_cast<TEditTCPIPDlg *>(d);
            dlg->FormActivate();
            shown << dlg->IPEditLan->Text();
            dlg->EditUserID->setText(QStringLiteral("field"));
            dlg->IPEditLan->SetText(QStringLiteral("172.16.0.9"));
            dlg->BitBtnOKClick();
            return int(QDialog::Accepted);
        });
        sim.rig.messages.push(mrYes); // TCP/IP question
        sim.rig.messages.push(mrOk);  // completed
        sim.rig.messages.push(mrNo);  // reboot now?
        sim.commands().BtnSetTCPIPClick();
        QCOMPARE(sim.log(0x62).size(), 1);
        QCOMPARE(shown, QStringList{QStringLiteral("10.1.2.3")});
        const QList<QJsonObject> writes = sim.log(0x64);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].value("lan").toString(), QStringLiteral("172.16.0.9"));
        QCOMPARE(writes[0].value("user").toString(), QStringLiteral("field"));
        QCOMPARE(writes[0].value("password_length").toInt(), 2);
        QCOMPARE(sim.rig.messages.texts().last(), QStringLiteral("To apply changes you have to reboot the unit.\nReboot now?"));
        QVERIFY(sim.rig.link.OnLine);
        QCOMPARE(sim.log(0x60).size(), 0);
        // Yes: the reboot asks its own question.
        sim.rig.messages.clear();
        for (int r : {mrYes, mrOk, mrYes, mrNo})
            sim.rig.messages.push(r);
        sim.commands().BtnSetTCPIPClick();
        QCOMPARE(sim.rig.messages.lastText(), QStringLiteral("Reboot function restarts and disconnect the unit.\nContinue ?"));
        QCOMPARE(sim.log(0x60).size(), 0);
    }

    // A parameters or network answer shorter than its record: nothing of it is
    // shown, the line closes with the link's word, and the page's own send that
    // follows sends nothing the unit did not give.
    void shortRecords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("length"); // the answer's bytes, its code included
        QTest::newRow("parameters, code only") << 0x3A << 1;
        QTest::newRow("parameters, 12 bytes") << 0x3A << 12;
        QTest::newRow("network, code only") << 0x62 << 1;
        QTest::newRow("network, 30 bytes") << 0x62 << 30;
    }
    void shortRecords()
    {
        QFETCH(int, code);
        QFETCH(int, length);
        Sim sim(pemba());
        QVERIFY(sim.started);
        QJsonArray cut = fault(QStringLiteral("cut"), code);
        QJsonObject f = cut[0].toObject();
        f.insert("value", length);
        cut[0] = f;
        QVERIFY(sim.restart(pemba({{"faults", cut}})));
        TCommPage &p = sim.rig.page();
        int dialogs = 0;
        twtest::ScriptedModal modal([&dialogs](QDialog *) {
            ++dialogs;
            return int(QDialog::Rejected);
        });
        if (code == 0x3A) {
            QVERIFY(!sim.commands().ReadParams());
            // The page still shows what the unit gave at connect.
            QCOMPARE(p.EditPt->text(), QStringLiteral("100"));
            QCOMPARE(p.ComboA->currentIndex(), 1);
            p.EditPt->setText(QStringLiteral("2.5"));
            sim.rig.messages.push(mrYes);
            sim.commands().BtnSendParamClick();
        } else {
            sim.rig.messages.push(mrYes); // TCP/IP question
            sim.rig.messages.push(mrOk);
            sim.commands().BtnSetTCPIPClick();
        }
        QCOMPARE(sim.log(code).size(), 1);
        QCOMPARE(sim.log(0x38).size(), 0);
        QCOMPARE(sim.log(0x64).size(), 0);
        QCOMPARE(dialogs, 0);
        QVERIFY(!sim.rig.link.OnLine);
        QVERIFY(sim.rig.messages.texts().contains(
            QStringLiteral("The unit's answer has the wrong length: nothing of it was taken.")));
    }

    // Each command with no answer or a wrong answer: the link's message, the line closed.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("command");
        for (const char *kind : {"no_answer", "wrong_code"}) {
            QTest::addRow("%s read parameters", kind) << kind << 0x3A << "receive";
            QTest::addRow("%s send parameters", kind) << kind << 0x38 << "send";
            QTest::addRow("%s erase", kind) << kind << 0x34 << "erase";
            QTest::addRow("%s reinit", kind) << kind << 0x60 << "reinit";
            QTest::addRow("%s reboot", kind) << kind << 0x60 << "reboot";
            QTest::addRow("%s read network", kind) << kind << 0x62 << "network";
            QTest::addRow("%s write network", kind) << kind << 0x64 << "network";
        }
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, command);
        Sim sim(pemba());
        QVERIFY(sim.started);
        QVERIFY(sim.restart(pemba({{"faults", fault(kind, code)}})));
        TUnitCommands &c = sim.commands();
        twtest::ScriptedModal modal([](QDialog *d) {
            auto *dlg = qobject_cast<TEditTCPIPDlg *>(d);
            dlg->FormActivate();
            dlg->BitBtnOKClick();
            return int(QDialog::Accepted);
        });
        sim.rig.page().ArchivePages[mtPWH].Rows[0].Box->setChecked(true);
        sim.rig.messages.push(mrYes);
        if (command == QLatin1String("receive"))
            QVERIFY(!c.ReadParams());
        else if (command == QLatin1String("send"))
            c.BtnSendParamClick();
        else if (command == QLatin1String("erase"))
            c.BtnResetClick(mtPWH);
        else if (command == QLatin1String("reinit"))
            c.BtnReinitClick();
        else if (command == QLatin1String("network"))
            c.BtnSetTCPIPClick();
        else
            c.Reboot();
        QVERIFY(!sim.rig.link.OnLine);
        QVERIFY(sim.rig.host.disconnects >= 1);
        const QString last = sim.rig.messages.lastText();
        // A rebooting unit goes away after its (wrong) answer: the retry then fails
        // on the socket.
        if (kind == QLatin1String("wrong_code") && command != QLatin1String("reboot"))
            QCOMPARE(last, QStringLiteral("Wrong Answer."));
        else
            QVERIFY(!last.isEmpty());
        QVERIFY(sim.rig.owner.restarts.isEmpty());
    }
};

TW_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
