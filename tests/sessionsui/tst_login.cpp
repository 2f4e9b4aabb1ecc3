/*
 * Tests the login dialog against the settings stored under the login-info key. Before each test,
 * init() deletes that key, installs scripted message boxes and a host resolver, so every test
 * starts as a first use. Each test finds the dialog's child widgets by object name through
 * control<T>, changes them, and then checks three things: the dialog's own fields, the caller's
 * TLoginDescr, and the values read back from the settings. The anonymous-namespace helpers read
 * and write single values, and readItems reads a whole recent list.
 */
#include "TestMain.h"

#include "SessionFixture.h"
#include "platform/IPEdit.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "sessions/Login.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include <cerrno>
#include <cstring>

using namespace tw;
using twtest::control;

namespace {

// Root key for every helper; each helper appends a backslash and a sub-key name, as in
// "System\Login Info\FileName".
const QString kLoginInfo = QStringLiteral("System\\Login Info");

// Collects the entries in display order, so a QCOMPARE checks the order of a recent list as well
// as its contents.
QStringList items(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Only QString variants are stored as strings; anything else goes through toInt, so the int 1 in a
// test is stored as an integer. An empty QString() is still a QString variant, which stores an
// empty value.
void writeSetting(const QString &sub, const QString &name, const QVariant &value)
{
    Registry reg;
    reg.OpenKey(kLoginInfo + QLatin1Char('\\') + sub, true);
    // typeId() is the variant's own type, so QVariant(QString()) takes the string branch.
    if (value.typeId() == QMetaType::QString)
        reg.WriteString(name, value.toString());
    else
        reg.WriteInteger(name, value.toInt());
}

// Returns distinct marker strings so that a QCOMPARE can tell a missing key or value apart from a
// stored empty string.
QString readSetting(const QString &sub, const QString &name)
{
    Registry reg;
    if (!reg.OpenKeyReadOnly(kLoginInfo + QLatin1Char('\\') + sub))
        return QStringLiteral("<missing key>");
    return reg.ReadString(name, QStringLiteral("<missing value>"));
}

// Always returns five entries, Item1 through Item5; the tests expect unused slots to read back as
// "", not as "<missing value>".
QStringList readItems(const QString &sub)
{
    QStringList out;
    for (int i = 1; i <= 5; ++i)
        out << readSetting(sub, QStringLiteral("Item%1").arg(i));
    return out;
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<twtest::ScriptedMessages> boxes;

private Q_SLOTS:
    // Runs before every test; wiping the key means no test sees another test's recent lists.
    void init()
    {
        boxes = std::make_unique<twtest::ScriptedMessages>();
        Registry().DeleteKey(kLoginInfo);
        TLoginDlg::setHostResolver([](const QString &name) {
            return name == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : QStringLiteral("0.0.0.0");
        });
    }
    // Drops the scripted message boxes after each test, so texts() only ever holds one test's
    // messages.
    void cleanup() { boxes.reset(); }

    // With no descriptor, the dialog creates and owns its own descriptor and fills in defaults. Ok
    // stays disabled because the password starts empty.
    void firstUse()
    {
        TLoginDlg dlg(nullptr);
        QVERIFY(dlg.OwnsDescr);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("KZB Database Login Parameters"));
        QCOMPARE(items(control<QComboBox>(&dlg, "ComboServName")), QStringList({"localhost"}));
        QCOMPARE(items(control<QComboBox>(&dlg, "ComboDbName")), QStringList({"/var/lib/kzb/db/kzb.gdb"}));
        QCOMPARE(control<TRadioGroup>(&dlg, "RadioServer")->ItemIndex(), 0);
        QCOMPARE(control<TRadioGroup>(&dlg, "RadioRemote")->ItemIndex(), 0);
        QVERIFY(!control<TRadioGroup>(&dlg, "RadioRemote")->isEnabled());
        QVERIFY(!control<QComboBox>(&dlg, "ComboServName")->isEnabled());
        QVERIFY(!control<TIPEdit>(&dlg, "EditIP")->isEnabled());
        QCOMPARE(control<TIPEdit>(&dlg, "EditIP")->Text(), QStringLiteral("127.0.0.1"));
        QVERIFY(control<QPushButton>(&dlg, "BtnBrowse")->isEnabled());
        QCOMPARE(control<QComboBox>(&dlg, "ComboUserName")->currentIndex(), 0);
        QVERIFY(control<QLineEdit>(&dlg, "EditPassword")->text().isEmpty());
        QCOMPARE(control<QLineEdit>(&dlg, "EditPassword")->echoMode(), QLineEdit::Password);
        QVERIFY(!control<QPushButton>(&dlg, "BtnOk")->isEnabled());
    }

    // Local=1 selects the remote server (ItemIndex 1), and Use IP=0 leaves EditIP disabled.
    // NewCampaign=1 shows as index 0 of RadioInsertRecord.
    void recentValuesComeFromTheSettings()
    {
        writeSetting(QStringLiteral("Server"), QStringLiteral("Local"), 1);
        writeSetting(QStringLiteral("Use IP Address"), QStringLiteral("Use IP"), 0);
        writeSetting(QStringLiteral("Remote IP"), QStringLiteral("IP Address"), QStringLiteral("10.1.1.1"));
        writeSetting(QStringLiteral("Remote Naming"), QStringLiteral("Item1"), QStringLiteral("srvA"));
        writeSetting(QStringLiteral("Remote Naming"), QStringLiteral("Item2"), QString());
        writeSetting(QStringLiteral("Remote Naming"), QStringLiteral("Item3"), QStringLiteral("srvB"));
        writeSetting(QStringLiteral("FileName"), QStringLiteral("Item1"), QStringLiteral("/db/a.gdb"));
        writeSetting(QStringLiteral("FileName"), QStringLiteral("Item2"), QStringLiteral("/db/B.gdb"));

        TLoginDescr descr;
        descr.ServerNames << QStringLiteral("callerhost");
        descr.DatabaseFiles << QStringLiteral("/db/b.gdb");
        descr.NewCampaign = 1;
        TLoginDlg dlg(nullptr, &descr);
        // The recent names replace the caller's; the caller's file stays first.
        QCOMPARE(items(control<QComboBox>(&dlg, "ComboServName")), QStringList({"srvA", "srvB"}));
        // The stored "/db/B.gdb" is missing because it differs from the caller's "/db/b.gdb" only
        // in case; the empty Item2 of the server names is skipped in the same way.
        QCOMPARE(items(control<QComboBox>(&dlg, "ComboDbName")), QStringList({"/db/b.gdb", "/db/a.gdb"}));
        QCOMPARE(control<TRadioGroup>(&dlg, "RadioServer")->ItemIndex(), 1);
        QVERIFY(control<TRadioGroup>(&dlg, "RadioRemote")->isEnabled());
        QVERIFY(control<QComboBox>(&dlg, "ComboServName")->isEnabled());
        QVERIFY(!control<TIPEdit>(&dlg, "EditIP")->isEnabled());
        QVERIFY(!control<QPushButton>(&dlg, "BtnBrowse")->isEnabled());
        QCOMPARE(control<TRadioGroup>(&dlg, "RadioInsertRecord")->ItemIndex(), 0);
    }

    // Setting RemoteServer=1 enables the server combo, so the test can edit and commit its text.
    void anEntryMovesToTheTopWithItsStoredCase()
    {
        writeSetting(QStringLiteral("Remote Naming"), QStringLiteral("Item1"), QStringLiteral("srvA"));
        writeSetting(QStringLiteral("Remote Naming"), QStringLiteral("Item2"), QStringLiteral("srvB"));
        TLoginDescr descr;
        descr.RemoteServer = 1;
        TLoginDlg dlg(nullptr, &descr);
        dlg.show();
        auto *combo = control<QComboBox>(&dlg, "ComboServName");
        combo->setEditText(QStringLiteral("SRVB"));
        // Return on "SRVB" matches the stored "srvB" without regard to case; the stored spelling
        // moves to the front and no second entry is added.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(items(combo), QStringList({"srvB", "srvA"}));
        QCOMPARE(combo->currentText(), QStringLiteral("srvB"));
        QVERIFY(dlg.isVisible()); // Enter does not close the dialog
        combo->setEditText(QStringLiteral("srvC"));
        // Called directly to run the commit that happens when focus leaves the combo; the new name
        // "srvC" goes to the top.
        dlg.ComboServNameExit();
        QCOMPARE(items(combo), QStringList({"srvC", "srvB", "srvA"}));
    }

    void theFiveMostRecentFilesAreKept()
    {
        int n = 0;
        // Each Browse click gets the next name from the counter, so seven clicks yield /db/f1.gdb
        // up to /db/f7.gdb, with f7 the newest.
        tw::setFilePrompter([&n](const QString &, const QString &) { return QStringLiteral("/db/f%1.gdb").arg(++n); });
        TLoginDescr descr;
        TLoginDlg dlg(nullptr, &descr);
        auto *browse = control<QPushButton>(&dlg, "BtnBrowse");
        for (int i = 0; i < 7; ++i)
            browse->click();
        control<QLineEdit>(&dlg, "EditPassword")->setText(QStringLiteral("pw"));
        control<QPushButton>(&dlg, "BtnOk")->click();
        QCOMPARE(dlg.result(), 1);
        QCOMPARE(dlg.DatabaseName, QStringLiteral("/db/f7.gdb"));
        QCOMPARE(descr.DatabaseFiles.first(), QStringLiteral("/db/f7.gdb"));
        // Only five slots exist, so f1 and f2, the oldest two, are dropped when the lists are
        // saved after Ok.
        QCOMPARE(readItems(QStringLiteral("FileName")),
                 QStringList({"/db/f7.gdb", "/db/f6.gdb", "/db/f5.gdb", "/db/f4.gdb", "/db/f3.gdb"}));
        // The server list holds just the default "localhost", padded with empty slots.
        QCOMPARE(readItems(QStringLiteral("Remote Naming")), QStringList({"localhost", "", "", "", ""}));
    }

    // Changing the role clears a password already typed, which disables Ok again. Role index 0
    // maps to ADVANCED and index 1 to ADMINISTRATOR.
    void anotherRoleEmptiesThePassword()
    {
        TLoginDescr descr;
        TLoginDlg dlg(nullptr, &descr);
        auto *password = control<QLineEdit>(&dlg, "EditPassword");
        auto *ok = control<QPushButton>(&dlg, "BtnOk");
        password->setText(QStringLiteral("pw"));
        QVERIFY(ok->isEnabled());
        control<QComboBox>(&dlg, "ComboUserName")->setCurrentIndex(1);
        QVERIFY(password->text().isEmpty());
        QVERIFY(!ok->isEnabled());
        QCOMPARE(dlg.UserRoleIndex(), 1);
        QCOMPARE(LoginRoleUserName(1), QStringLiteral("ADMINISTRATOR"));
        QCOMPARE(LoginRoleName(1), QStringLiteral("ROLE_ADMINISTRATOR"));
        QCOMPARE(LoginRoleUserName(0), QStringLiteral("ADVANCED"));
        QCOMPARE(LoginRoleName(0), QStringLiteral("ROLE_ADVANCED"));
    }

    // RadioServer 1 with RadioRemote 1 selects a remote server by address. This enables EditIP and
    // disables the name combo and Browse.
    void aRemoteServerByIpAddress()
    {
        TLoginDescr descr;
        TLoginDlg dlg(nullptr, &descr);
        control<TRadioGroup>(&dlg, "RadioServer")->SetItemIndex(1);
        control<TRadioGroup>(&dlg, "RadioRemote")->SetItemIndex(1);
        QVERIFY(control<TIPEdit>(&dlg, "EditIP")->isEnabled());
        QVERIFY(!control<QComboBox>(&dlg, "ComboServName")->isEnabled());
        QVERIFY(!control<QPushButton>(&dlg, "BtnBrowse")->isEnabled());
        control<TIPEdit>(&dlg, "EditIP")->SetText(QStringLiteral(" 10.0.0.5 "));
        // Index 0 of RadioInsertRecord means NewCampaign=1, the same mapping as in
        // recentValuesComeFromTheSettings.
        control<TRadioGroup>(&dlg, "RadioInsertRecord")->SetItemIndex(0);
        control<QLineEdit>(&dlg, "EditPassword")->setText(QStringLiteral("pw"));
        control<QPushButton>(&dlg, "BtnOk")->click();
        QCOMPARE(dlg.ServerName, QStringLiteral("10.0.0.5"));
        QCOMPARE(descr.IpAddress, QStringLiteral("10.0.0.5"));
        QCOMPARE(descr.RemoteServer, quint8(1));
        QCOMPARE(descr.UseIpAddress, quint8(1));
        QCOMPARE(descr.NewCampaign, quint8(1));
        QCOMPARE(readSetting(QStringLiteral("Remote IP"), QStringLiteral("IP Address")), QStringLiteral("10.0.0.5"));
        // The flags were written as integers and read back through ReadString, so they compare as
        // "1".
        QCOMPARE(readSetting(QStringLiteral("Server"), QStringLiteral("Local")), QStringLiteral("1"));
        QCOMPARE(readSetting(QStringLiteral("Use IP Address"), QStringLiteral("Use IP")), QStringLiteral("1"));
    }

    // Result 2 is Cancel. The descriptor keeps what it held when the dialog was built.
    void cancelKeepsTheDescriptorAndSavesWhatWasShown()
    {
        TLoginDescr descr;
        descr.ServerNames << QStringLiteral("dbhost");
        descr.DatabaseFiles << QStringLiteral("/db/site.gdb");
        TLoginDlg dlg(nullptr, &descr);
        // Copied right after construction, so it holds the state that was shown before the test
        // switches to the remote server.
        const TLoginDescr shown = descr;
        control<TRadioGroup>(&dlg, "RadioServer")->SetItemIndex(1);
        control<QComboBox>(&dlg, "ComboUserName")->setCurrentIndex(1);
        control<QLineEdit>(&dlg, "EditPassword")->setText(QStringLiteral("pw"));
        control<QPushButton>(&dlg, "BtnCancel")->click();
        QCOMPARE(dlg.result(), 2);
        QCOMPARE(descr.RemoteServer, shown.RemoteServer);
        QCOMPARE(descr.ServerNames, QStringList({"dbhost"}));
        QCOMPARE(descr.DatabaseFiles, QStringList({"/db/site.gdb"}));
        // "0" shows that the settings save the initial local choice, not the remote choice made
        // before the cancel.
        QCOMPARE(readSetting(QStringLiteral("Server"), QStringLiteral("Local")), QStringLiteral("0"));
        QCOMPARE(readItems(QStringLiteral("FileName")), QStringList({"/db/site.gdb", "", "", "", ""}));
    }

    // A manual reading's login offers the recent database files only; its own
    // default file is not put first, and a cancel leaves the recent list alone.
    void aReadingsLoginStartsWithTheRecentFiles()
    {
        writeSetting(QStringLiteral("FileName"), QStringLiteral("Item1"), QStringLiteral("/db/recent.gdb"));
        TKzbDescr kzb;
        kzb.Database = QStringLiteral("/db/default.gdb");
        QStringList offered;
        // The callback runs in place of the modal loop. It records the offered files, then presses
        // Cancel, and its return value becomes the dialog's result.
        twtest::ScriptedModal modal([&offered](QDialog *dlg) {
            offered = items(control<QComboBox>(dlg, "ComboDbName"));
            control<QPushButton>(dlg, "BtnCancel")->click();
            return dlg->result();
        });
        // The prompt returns false when the dialog is cancelled.
        QVERIFY(!RunReadingLoginPrompt(nullptr, kzb));
        QCOMPARE(offered, QStringList({"/db/recent.gdb"}));
        QCOMPARE(readItems(QStringLiteral("FileName")), QStringList({"/db/recent.gdb", "", "", "", ""}));
        QCOMPARE(kzb.Database, QStringLiteral("/db/default.gdb"));
    }

    // A save of the lists that fails says why; the lists are saved by the next
    // save of the settings.
    void aFailedSaveOfTheListsIsSaid()
    {
        TLoginDescr descr;
        descr.DatabaseFiles << QStringLiteral("/db/full.gdb");
        // Runs the save with no room left on the disk; the helper returns true once the save has
        // run under those conditions.
        QVERIFY(twtest::onANearlyFullDisk(0, [&] { TLoginDlg::SaveLoginLists(descr); }));
        // Builds the settings file path the same way the application does: native format, user
        // scope, organization and application names.
        const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromLatin1(kOrganizationName), QString::fromLatin1(kApplicationName))
                                 .fileName();
        // Exactly one message box is expected; its text names the file and the system's
        // description of EFBIG.
        QCOMPARE(boxes->texts(), QStringList{Registry::SaveErrorText(file + QStringLiteral(": ") +
                                                                     QString::fromLocal8Bit(std::strerror(EFBIG)))});
        // After the disk is usable again, Sync() writes the lists that were still pending.
        QVERIFY(Registry().Sync());
        // Read back as INI, where the key path uses "/" in place of the registry's backslashes.
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("System/Login Info/FileName/Item1")).toString(),
                 QStringLiteral("/db/full.gdb"));
    }

    // A ';' typed into either combo is dropped as it is typed, so "a;b.gdb" becomes "ab.gdb" and
    // "x;y" becomes "xy".
    void fieldsRefuseFieldBreakingCharacters()
    {
        TLoginDescr descr;
        descr.RemoteServer = 1;
        TLoginDlg dlg(nullptr, &descr);
        auto *db = control<QComboBox>(&dlg, "ComboDbName");
        db->lineEdit()->clear();
        QTest::keyClicks(db->lineEdit(), QStringLiteral("a;b.gdb"));
        QCOMPARE(db->currentText(), QStringLiteral("ab.gdb"));
        auto *server = control<QComboBox>(&dlg, "ComboServName");
        server->lineEdit()->clear();
        QTest::keyClicks(server->lineEdit(), QStringLiteral("x;y"));
        QCOMPARE(server->currentText(), QStringLiteral("xy"));
    }
};

TW_TEST_MAIN(TestLogin)
#include "tst_login.moc"
