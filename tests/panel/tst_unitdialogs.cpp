// The unit password dialog and the unit network dialog, driven through their
// handlers: the password rules, the factory password setting, the network record
// round trip, the subnet by address class and the field checks of OK.
#include "TestMain.h"

#include "TestSupport.h"
#include "panel/ChangePassword.h"
#include "panel/EditTCPIP.h"
#include "panel/UnitSecrets.h"
#include "platform/IPEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tw;

namespace {

// These are the exact texts the dialog shows, line break included. An empty string stands for no
// message.
const QString kInvalid = QStringLiteral("Invalid password.\r\nReinsert and confirm the password.");
const QString kConfirm = QStringLiteral("Error on confirm password.\r\nReinsert and confirm the password.");

TUnitTCPIPParams sampleRecord()
{
    // The user ID has a zero byte after "pemba" and then an 'x', to show that reading stops at the
    // first zero byte.
    TUnitTCPIPParams r;
    r.set<TUnitTCPIPParams::LanAddress>({192, 168, 0, 250});
    r.set<TUnitTCPIPParams::SerialAddress>({10, 0, 0, 1});
    r.set<TUnitTCPIPParams::SubnetMask>({255, 255, 255, 0});
    r.set<TUnitTCPIPParams::UserId>({'p', 'e', 'm', 'b', 'a', 0, 'x'});
    r.set<TUnitTCPIPParams::UnitPassword>({'s', 'e', 'c', 'r', 'e', 't'});
    r.set<TUnitTCPIPParams::SerialLine>(1);
    r.set<TUnitTCPIPParams::BaudIndex>(2);
    return r;
}

void setAddress(TIPEdit *edit, const QStringList &parts)
{
    // QStringList::value gives an empty string for a missing index, so a list shorter than four
    // leaves the last fields empty.
    for (int i = 0; i < 4; ++i)
        edit->Field(i)->setText(parts.value(i));
}

} // namespace

// Each test builds its dialog without showing it and calls the handlers directly, in the order a
// user would trigger them.
class TestUnitDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The password dialog's rules, each a sequence of steps on one dialog.
    void passwordRules_data()
    {
        // The current password is "cur". The comparison is exact, so a change of case, a trailing
        // blank or an empty field is refused. The factory password "qk" is taken only after
        // Default, and once Default is pressed "cur" is refused.
        QTest::addColumn<QString>("old");
        QTest::addColumn<bool>("useDefault");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        QTest::newRow("right, confirmed") << "cur" << false << "next" << "next" << true << QString();
        QTest::newRow("confirmation differs") << "cur" << false << "next" << "nexT" << false << kConfirm;
        QTest::newRow("wrong current") << "Cur" << false << "next" << "next" << false << kInvalid;
        QTest::newRow("trailing blank") << "cur " << false << "next" << "next" << false << kInvalid;
        QTest::newRow("empty current") << "" << false << "next" << "next" << false << kInvalid;
        QTest::newRow("empty new") << "cur" << false << "" << "" << false << kInvalid;
        QTest::newRow("factory password") << "qk" << true << "next" << "next" << true << QString();
        QTest::newRow("current after Default") << "cur" << true << "next" << "next" << false << kInvalid;
    }
    void passwordRules()
    {
        QFETCH(QString, old);
        QFETCH(bool, useDefault);
        QFETCH(QString, newPassword);
        QFETCH(QString, confirm);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        // ScriptedMessages records each message box in place of showing it. lastText() is empty
        // when no box appeared.
        twtest::ScriptedMessages messages;
        TChangePasswordDlg dlg;
        dlg.SetPassword(QStringLiteral("cur"));
        // FormActivate runs before any field is set, as it would when the dialog opens.
        dlg.FormActivate();
        if (useDefault)
            dlg.btnDefaultClick();
        dlg.EditOldPassword->setText(old);
        dlg.EditPassword->setText(newPassword);
        dlg.EditConfirmPassw->setText(confirm);
        dlg.btnOKClick();
        QCOMPARE(dlg.Accepted, accepted);
        QCOMPARE(dlg.NewPassword, accepted ? newPassword : QString());
        QCOMPARE(messages.lastText(), message);
        if (accepted) // the typed texts do not outlive the dialog
            QVERIFY(dlg.EditOldPassword->text().isEmpty() && dlg.EditPassword->text().isEmpty());
    }

    void passwordChecksOnLeaving()
    {
        twtest::ScriptedMessages messages;
        TChangePasswordDlg dlg;
        dlg.SetPassword(QStringLiteral("cur"));
        dlg.FormActivate();
        // An empty field passes its exit check; a wrong one is emptied.
        QVERIFY(dlg.EditOldPasswordExit());
        dlg.EditOldPassword->setText(QStringLiteral("bad"));
        QVERIFY(!dlg.EditOldPasswordExit());
        QVERIFY(dlg.EditOldPassword->text().isEmpty());
        QCOMPARE(messages.texts(), QStringList{kInvalid});
        // Confirmation enabled only once the current password is right.
        dlg.EditPassword->setText(QStringLiteral("n"));
        QVERIFY(!dlg.EditConfirmPassw->isEnabled() && !dlg.btnOK->isEnabled());
        dlg.EditOldPassword->setText(QStringLiteral("cur"));
        dlg.EditPassword->setText(QStringLiteral("ne"));
        QVERIFY(dlg.EditConfirmPassw->isEnabled() && dlg.btnOK->isEnabled());
        // Confirmed, then the new password changed: not matched any more.
        dlg.EditConfirmPassw->setText(QStringLiteral("ne"));
        QVERIFY(dlg.ConfirmMatched);
        // Any edit of the new password clears ConfirmMatched. The later OK therefore shows
        // kConfirm and empties the confirmation field.
        dlg.EditPassword->setText(QStringLiteral("new"));
        QVERIFY(!dlg.ConfirmMatched);
        dlg.btnOKClick();
        QCOMPARE(messages.lastText(), kConfirm);
        QVERIFY(dlg.EditConfirmPassw->text().isEmpty());
    }

    void factoryPasswordSetting()
    {
        // The defaults are "qk" for the factory password and "47395" for the calibration code.
        QCOMPARE(FactoryPassword(), QStringLiteral("qk"));
        QCOMPARE(CalibrationAccessCode(), QStringLiteral("47395"));
        QVERIFY(SetFactoryPassword(QStringLiteral("z9")));
        QCOMPARE(FactoryPassword(), QStringLiteral("z9"));
        // A code that cannot be protected is not stored (nor is it stored empty,
        // which would bring back the default); the caller is told why.
        {
            // While key lives, storing the password fails. The error text names the key file path,
            // and the earlier value "z9" stays in place.
            twtest::RefusedKeyFile key;
            QString error;
            QVERIFY(!SetFactoryPassword(QStringLiteral("y8"), &error));
            QVERIFY2(error.contains(key.path()), qPrintable(error));
        }
        QCOMPARE(FactoryPassword(), QStringLiteral("z9"));
        // Setting an empty string succeeds and brings back the default "qk".
        QVERIFY(SetFactoryPassword(QString()));
        QCOMPARE(FactoryPassword(), QStringLiteral("qk"));
        // SameSecret compares exactly: a trailing blank differs, and an empty string never matches
        // "4".
        QVERIFY(SameSecret(QStringLiteral("47395"), QStringLiteral("47395")));
        QVERIFY(!SameSecret(QStringLiteral("47395"), QStringLiteral("47395 ")));
        QVERIFY(!SameSecret(QString(), QStringLiteral("4")));
    }

    void networdRoundTrip()
    {
        twtest::ScriptedMessages messages;
        TUnitTCPIPParams record = sampleRecord();
        TEditTCPIPDlg dlg;
        // The dialog keeps a pointer to the record, reads it at FormActivate and writes it back at
        // OK.
        dlg.SetRecord(&record);
        dlg.FormActivate();
        QCOMPARE(dlg.IPEditLan->Text(), QStringLiteral("192.168.0.250"));
        QCOMPARE(dlg.IPEditSerial->Text(), QStringLiteral("10.0.0.1"));
        // The user ID is shown only up to its first zero byte, so the 'x' after it is not shown.
        QCOMPARE(dlg.EditUserID->text(), QStringLiteral("pemba"));
        QCOMPARE(dlg.ComboSerial->currentIndex(), 1);
        QCOMPARE(dlg.ComboBaud->currentIndex(), 2);
        dlg.BitBtnOKClick();
        QVERIFY(dlg.Accepted);
        // The same bytes, but for those after the user ID's first zero byte.
        TUnitTCPIPParams expected = sampleRecord();
        // The expected record has "pemba" and no 'x'. After the OK, the byte where the 'x' was
        // must match this record. Comparing in hex makes a failure readable.
        expected.set<TUnitTCPIPParams::UserId>({'p', 'e', 'm', 'b', 'a'});
        QCOMPARE(record.toByteArray().toHex(), expected.toByteArray().toHex());
        QCOMPARE(messages.count(), 0);
    }

    void subnetByClass_data()
    {
        QTest::addColumn<QString>("lan");
        QTest::addColumn<QString>("mask");
        // The mask follows the class of the LAN address: 10.x gives a class A mask, 172.16.x a
        // class B mask, and 192.168.x a class C mask.
        QTest::newRow("A") << "10.1.2.3" << "255.0.0.0";
        QTest::newRow("B") << "172.16.0.1" << "255.255.0.0";
        QTest::newRow("C") << "192.168.1.1" << "255.255.255.0";
    }
    void subnetByClass()
    {
        QFETCH(QString, lan);
        QFETCH(QString, mask);
        TEditTCPIPDlg dlg;
        dlg.IPEditLan->SetText(lan);
        // A mask that does not match the class is replaced when the subnet field is entered.
        dlg.IPEditSubnet->SetText(QStringLiteral("1.2.3.4"));
        dlg.IPEditSubnetEnter();
        QCOMPARE(dlg.IPEditSubnet->Text(), mask);
    }

    // OK refuses a faulty field, names it and leaves the record untouched.
    void fieldChecks_data()
    {
        QTest::addColumn<QStringList>("lan");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        const QStringList good{"192", "168", "0", "1"};
        // Each row changes one field of a valid form. The last row shows that 20 characters are
        // still taken.
        QTest::newRow("part above 255") << QStringList{"192", "300", "0", "1"} << "u" << "p" << 1
                                        << "Ethernet LAN: each of the four parts must be a number from 0 to 255.";
        QTest::newRow("part missing") << QStringList{"192", "", "0", "1"} << "u" << "p" << 1
                                      << "Ethernet LAN: each of the four parts must be a number from 0 to 255.";
        QTest::newRow("user 21 characters") << good << QString(21, QLatin1Char('u')) << "p" << 1
                                            << "UserID: at most 20 characters of the Latin-1 set, without NUL.";
        QTest::newRow("user with NUL") << good << QStringLiteral("a\u0000b") << "p" << 1
                                       << "UserID: at most 20 characters of the Latin-1 set, without NUL.";
        QTest::newRow("user outside Latin-1") << good << QStringLiteral("\u20ac") << "p" << 1
                                              << "UserID: at most 20 characters of the Latin-1 set, without NUL.";
        QTest::newRow("password 21 characters") << good << "u" << QString(21, QLatin1Char('p')) << 1
                                                << "Password: at most 20 characters of the Latin-1 set, without NUL.";
        // Index -1 means no serial line is chosen in the combo.
        QTest::newRow("no serial line") << good << "u" << "p" << -1 << "Serial Line: choose an item of the list.";
        QTest::newRow("20 characters are taken") << good << QString(20, QLatin1Char('u')) << "p" << 1 << QString();
    }
    void fieldChecks()
    {
        QFETCH(QStringList, lan);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, line);
        QFETCH(QString, message);
        twtest::ScriptedMessages messages;
        TUnitTCPIPParams record = sampleRecord();
        TEditTCPIPDlg dlg;
        dlg.SetRecord(&record);
        dlg.FormActivate();
        setAddress(dlg.IPEditLan, lan);
        dlg.EditUserID->setText(user);
        // The password is set through PasswordText, because the dialog holds it there and has no
        // edit field for it.
        dlg.PasswordText = password;
        dlg.ComboSerial->setCurrentIndex(line);
        dlg.BitBtnOKClick();
        QCOMPARE(messages.lastText(), message);
        QCOMPARE(dlg.Accepted, message.isEmpty());
        // A refused OK leaves every byte of the record as it was. An accepted OK stores all 20
        // characters of the user ID.
        if (!message.isEmpty())
            QCOMPARE(record.toByteArray(), sampleRecord().toByteArray());
        else
            QCOMPARE(record.text<TUnitTCPIPParams::UserId>().size(), 20);
    }

    void defaultThenCancel()
    {
        TUnitTCPIPParams record = sampleRecord();
        TEditTCPIPDlg dlg;
        dlg.SetRecord(&record);
        dlg.FormActivate();
        // Default keeps the LAN address and the user ID but sets the baud combo to index 3. Cancel
        // then leaves the record byte for byte unchanged.
        dlg.btnDefaultClick();
        QCOMPARE(dlg.IPEditLan->Text(), QStringLiteral("192.168.0.250"));
        QCOMPARE(dlg.EditUserID->text(), QStringLiteral("pemba"));
        QCOMPARE(dlg.ComboBaud->currentIndex(), 3);
        dlg.BitBtnCancelClick();
        QVERIFY(!dlg.Accepted);
        QCOMPARE(record.toByteArray(), sampleRecord().toByteArray());
    }

    // The password dialog opened from the network dialog: only its OK changes the
    // password, and the record only at the network dialog's OK.
    void passwordFromNetworkDialog()
    {
        twtest::ScriptedMessages messages;
        TUnitTCPIPParams record = sampleRecord();
        TEditTCPIPDlg dlg;
        dlg.SetRecord(&record);
        dlg.FormActivate();
        // ScriptedModal answers the next modal dialog with this function in place of a user. The
        // current password typed is the record's "secret".
        twtest::ScriptedModal modal([](QDialog *d) {
            auto *p = qobject_cast<TChangePasswordDlg *>(d);
            p->EditOldPassword->setText(QStringLiteral("secret"));
            p->EditPassword->setText(QStringLiteral("fresh"));
            p->EditConfirmPassw->setText(QStringLiteral("fresh"));
            p->btnOKClick();
            return int(QDialog::Accepted);
        });
        dlg.btnChangePasswordClick();
        // After the password dialog's OK, the new password is held only in PasswordText. The
        // record changes at the network dialog's OK.
        QCOMPARE(dlg.PasswordText, QStringLiteral("fresh"));
        QCOMPARE(record.text<TUnitTCPIPParams::UnitPassword>(), QStringLiteral("secret"));
        dlg.BitBtnOKClick();
        QCOMPARE(record.text<TUnitTCPIPParams::UnitPassword>(), QStringLiteral("fresh"));
        // The password does not stay in the closed dialog.
        QVERIFY(dlg.PasswordText.isEmpty());
    }
};

TW_TEST_MAIN(TestUnitDialogs)
#include "tst_unitdialogs.moc"
