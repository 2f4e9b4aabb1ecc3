// The program's settings: defaults on an empty store, the reading rules, the
// protected dial-up password, values out of range, and writing them back.
#include "TestMain.h"

#include "CoreTestHelpers.h"
#include "TestSupport.h"

#include "model/AppSettings.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace tw;

namespace {
void put(const QString &key, const QString &name, const QVariant &value)
{
    Registry reg;
    QVERIFY(reg.OpenKey(key, true));
    if (value.typeId() == QMetaType::QString)
        reg.WriteString(name, value.toString());
    else
        reg.WriteInteger(name, value.toInt());
    reg.CloseKey();
}

QVariant stored(const QString &key, const QString &name)
{
    Registry reg;
    if (!reg.OpenKeyReadOnly(key))
        return {};
    return reg.ReadString(name);
}

const QString kFolder = QStringLiteral("/data/Tarnwell/");

// Runs `act` as a user for whom folders of others are read-only: this one, or
// (when this one is the superuser, whom no mode stops) another, for the files
// this thread opens meanwhile. False when neither can be.
bool asAnotherUser(const std::function<void()> &act)
{
    if (::geteuid() != 0) {
        act();
        return true;
    }
    constexpr uid_t kNobody = 65534;
    ::setfsuid(kNobody);
    if (::setfsuid(uid_t(-1)) != kNobody)
        return false;
    act();
    ::setfsuid(0);
    return true;
}
} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { clearSettingsStore(); }

    void emptyStoreGivesDefaults()
    {
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        s.LoadPreferences();
        QCOMPARE(s.QuickConnect, TComDescr());
        QCOMPARE(s.QuickConnect.BaudRate, 3);
        QCOMPARE(s.QuickConnect.NodeId, 1);
        QCOMPARE(s.QuickConnectTcp.tcpmode, 1);
        QCOMPARE(s.QuickConnectTcp.tcpipeth, QStringLiteral("192.168.0.250"));
        QCOMPARE(s.QuickConnectTcp.tcpipser, ReadDefaultPppAddress());
        QCOMPARE(s.ArchivePaths, QStringList{kFolder + QStringLiteral("Archives")});
        QCOMPARE(s.KzbLoaderPath, QDir::homePath() + QStringLiteral("/kzbloader/"));
        QVERIFY(s.ReverseColors);
        QCOMPARE(s.ModelType, 2);
        QVERIFY(s.Detailed);
        QVERIFY(!s.BackCompatibility);
        QVERIFY(!s.StartMode);
        QVERIFY(!s.ActivateInstances);
        QVERIFY(!s.Hide);
        QVERIFY(s.SyncKZBLoader);
        QCOMPARE(s.MaxLogfile, 200);
        QCOMPARE(s.LogPageTab, 7);
        QCOMPARE(s.TimeOutKZBLoader, 3);
        QVERIFY(!s.CheckDuplicates);
        QVERIFY(!s.ModemAuto);
        QCOMPARE(s.ColorErrLog, 255);
        QCOMPARE(s.LocaleID, 0); // English: the only texts there are
        QCOMPARE(int(s.DataBlockSize), 8000);
        // Reading never creates a key.
        QVERIFY(!Registry().KeyExists(QStringLiteral("Preferences")));
        QVERIFY(!Registry().KeyExists(QStringLiteral("System")));
    }

    void readingRules()
    {
        put(QStringLiteral("System\\Quick Connect"), QStringLiteral("ComPort"), -1);
        put(QStringLiteral("System\\Quick Connect"), QStringLiteral("TelNumber"), QString(80, QLatin1Char('7')));
        for (int i = 1; i <= 5; ++i)
            put(QStringLiteral("System\\Archives Path"), QStringLiteral("Item%1").arg(i), QString());
        put(QStringLiteral("System\\Login Info"), QStringLiteral("KzbLoaderPath"), QStringLiteral("/opt/kzb"));
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        QCOMPARE(s.QuickConnect.ComPort, 0);
        QCOMPARE(s.QuickConnect.TelNumber.size(), 49); // cut to the field
        QVERIFY(s.ArchivePaths.isEmpty());               // five empty items: no default folder
        QCOMPARE(s.KzbLoaderPath, QStringLiteral("/opt/kzb/"));
        // -1 goes back as 0.
        QVERIFY(s.SaveSystemSettings());
        QCOMPARE(stored(QStringLiteral("System\\Quick Connect"), QStringLiteral("ComPort")).toString(),
                 QStringLiteral("0"));

        put(QStringLiteral("System\\Archives Path"), QStringLiteral("Item2"), QStringLiteral("/b"));
        put(QStringLiteral("System\\Archives Path"), QStringLiteral("Item4"), QStringLiteral("/d"));
        s.LoadSystemSettings(kFolder);
        QCOMPARE(s.ArchivePaths, (QStringList{QStringLiteral("/b"), QStringLiteral("/d")}));
        QVERIFY(s.SaveSystemSettings());
        QCOMPARE(stored(QStringLiteral("System\\Archives Path"), QStringLiteral("Item1")).toString(),
                 QStringLiteral("/b"));
        QCOMPARE(stored(QStringLiteral("System\\Archives Path"), QStringLiteral("Item3")).toString(), QString());
    }

    // The further senders of events alerts are read, never written.
    void alertSenders()
    {
        TAppSettings s;
        s.LoadPreferences();
        QVERIFY(s.AlertsAllowFrom.isEmpty());
        QVERIFY(s.SavePreferences());
        QVERIFY(!Registry().KeyExists(QStringLiteral("Alerts")));
        put(QStringLiteral("Alerts"), QStringLiteral("AllowFrom"), QStringLiteral("10.0.0.0/8, 192.168.1.7"));
        s.LoadPreferences();
        QCOMPARE(s.AlertsAllowFrom, QStringLiteral("10.0.0.0/8, 192.168.1.7"));
    }

    void dialUpPasswordIsStoredProtected()
    {
        // Written in plain text by an older version: read and used...
        put(QStringLiteral("System\\Quick Connect tcp"), QStringLiteral("tcppassword"), QStringLiteral("s3cret"));
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        QCOMPARE(s.QuickConnectTcp.tcppassword, QStringLiteral("s3cret"));
        // ...and protected at the next write.
        QVERIFY(s.SaveSystemSettings());
        const QString written = stored(QStringLiteral("System\\Quick Connect tcp"),
                                       QStringLiteral("tcppassword")).toString();
        QVERIFY(IsProtectedSecret(written));
        QVERIFY(!written.contains(QLatin1String("s3cret")));
        TAppSettings again;
        again.LoadSystemSettings(kFolder);
        QCOMPARE(again.QuickConnectTcp.tcppassword, QStringLiteral("s3cret"));

        // A run with the key file refused cannot read it, and writes it back as read.
        {
            twtest::RefusedKeyFile key;
            TAppSettings refused;
            refused.LoadSystemSettings(kFolder);
            QCOMPARE(refused.QuickConnectTcp.tcppassword, QString());
            QString error;
            QVERIFY2(refused.SaveSystemSettings(&error), qPrintable(error));
        }
        QCOMPARE(stored(QStringLiteral("System\\Quick Connect tcp"), QStringLiteral("tcppassword")).toString(), written);
        TAppSettings after;
        after.LoadSystemSettings(kFolder);
        QCOMPARE(after.QuickConnectTcp.tcppassword, QStringLiteral("s3cret"));
    }

    // A key file that others may read is refused: the password is written empty and
    // the save says why.
    void unprotectedPasswordIsReported()
    {
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        s.QuickConnectTcp.tcppassword = QStringLiteral("s3cret");
        twtest::RefusedKeyFile key;
        QString error;
        QVERIFY(!s.SaveSystemSettings(&error));
        QVERIFY2(error.contains(QLatin1String("could not be protected")) && error.contains(key.path()), qPrintable(error));
        QCOMPARE(stored(QStringLiteral("System\\Quick Connect tcp"), QStringLiteral("tcppassword")).toString(), QString());
    }

    // The unit's factory password and the calibration access code, typed into the
    // store in plain text, are protected at the next save of the system settings;
    // a protected one is left as it is. With no usable key a plain code stays as it
    // was (emptied it would stand for the default) and the save says so.
    void unitCodesAreProtectedAtTheNextSave()
    {
        put(kAccessCodeSetting.Key, kAccessCodeSetting.Name, QStringLiteral("24680"));
        QString protectedPassword, why;
        QVERIFY(ProtectSecret(QStringLiteral("z9"), protectedPassword, why));
        put(kFactoryPasswordSetting.Key, kFactoryPasswordSetting.Name, protectedPassword);
        {
            twtest::RefusedKeyFile key;
            QString error;
            QVERIFY(!TAppSettings().SaveSystemSettings(&error));
            QVERIFY2(error.contains(QLatin1String("stays as it was")) && error.contains(key.path()), qPrintable(error));
            QCOMPARE(stored(kAccessCodeSetting.Key, kAccessCodeSetting.Name).toString(), QStringLiteral("24680"));
        }
        QVERIFY(TAppSettings().SaveSystemSettings());
        const QString code = stored(kAccessCodeSetting.Key, kAccessCodeSetting.Name).toString();
        QVERIFY(IsProtectedSecret(code));
        QVERIFY(!code.contains(QLatin1String("24680")));
        QCOMPARE(RevealSecret(code), QStringLiteral("24680"));
        QCOMPARE(stored(kFactoryPasswordSetting.Key, kFactoryPasswordSetting.Name).toString(), protectedPassword);
    }

    // The defaults fit Linux: no drive letters or backslashes, program names as
    // installed there; a stored loader folder keeps what it holds.
    void linuxDefaults_data()
    {
        const QString home = QDir::homePath();
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        QTest::newRow("loader folder") << QStringLiteral("folder") << home + QStringLiteral("/kzbloader/");
        QTest::newRow("loader program") << QStringLiteral("loader") << home + QStringLiteral("/kzbloader/kzbloader");
        QTest::newRow("log viewer") << QStringLiteral("viewer") << QStringLiteral("quillo");
        QTest::newRow("converter") << QStringLiteral("converter") << QStringLiteral("vendrix");
        QTest::newRow("database") << QStringLiteral("database") << QStringLiteral("/var/lib/kzb/db/kzb.gdb");
    }

    void linuxDefaults()
    {
        QFETCH(QString, what);
        QFETCH(QString, expected);
        TAppSettings fresh;
        fresh.LoadSystemSettings(kFolder);
        const QMap<QString, QString> values{{QStringLiteral("folder"), fresh.KzbLoaderPath},
                                            {QStringLiteral("loader"), RecoveryLoaderProgram(fresh.KzbLoaderPath)},
                                            {QStringLiteral("viewer"), kLogViewerProgramName},
                                            {QStringLiteral("converter"), kConverterProgramName},
                                            {QStringLiteral("database"), kDefaultDatabase}};
        const QString value = values.value(what);
        QCOMPARE(value, expected);
        QVERIFY(!value.contains(QLatin1Char('\\')) && !value.contains(QLatin1Char(':')));
        QVERIFY(!value.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive));
    }

    void storedLoaderFolderKept()
    {
        put(QStringLiteral("System\\Login Info"), QStringLiteral("KzbLoaderPath"), QStringLiteral("c:\\winvesk\\kzbloader\\"));
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        QCOMPARE(s.KzbLoaderPath, QStringLiteral("c:\\winvesk\\kzbloader\\"));
    }

    void preferencesOutOfRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("max log 0") << "Preferences" << "MaxLogfile(KBytes)" << 0 << 200;
        QTest::newRow("max log 1001") << "Preferences" << "MaxLogfile(KBytes)" << 1001 << 200;
        QTest::newRow("max log 1000") << "Preferences" << "MaxLogfile(KBytes)" << 1000 << 1000;
        QTest::newRow("pages 0") << "Preferences" << "LogPageTab" << 0 << 7;
        QTest::newRow("pages 8") << "Preferences" << "LogPageTab" << 8 << 7;
        QTest::newRow("pages 1") << "Preferences" << "LogPageTab" << 1 << 1;
        QTest::newRow("loader wait -5") << "Preferences" << "TimeOutKZBLoader" << -5 << 3;
        QTest::newRow("loader wait 21") << "Preferences" << "TimeOutKZBLoader" << 21 << 3;
        QTest::newRow("loader wait 20") << "Preferences" << "TimeOutKZBLoader" << 20 << 20;
        QTest::newRow("block 0") << "Preferences\\Data Block" << "Size" << 0 << 8000;
        QTest::newRow("block 70000") << "Preferences\\Data Block" << "Size" << 70000 << kMaxDataBlockSize;
        QTest::newRow("block 12000") << "Preferences\\Data Block" << "Size" << 12000 << kMaxDataBlockSize;
        QTest::newRow("block 4096") << "Preferences\\Data Block" << "Size" << 4096 << 4096;
    }

    void preferencesOutOfRange()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(int, value);
        QFETCH(int, expected);
        put(key, name, value);
        TAppSettings s;
        s.LoadPreferences();
        const int got = name == QLatin1String("MaxLogfile(KBytes)") ? s.MaxLogfile
                        : name == QLatin1String("LogPageTab")        ? s.LogPageTab
                        : name == QLatin1String("TimeOutKZBLoader")  ? s.TimeOutKZBLoader
                                                                     : int(s.DataBlockSize);
        QCOMPARE(got, expected);
        QVERIFY(kMaxDataBlockSize + 17 <= kUnitBufferSize);
    }

    // A flag written by hand: true/false in any letter case and numbers read
    // alike; what is neither leaves the default.
    void handWrittenFlags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("TRUE") << "TRUE" << true;
        QTest::newRow("1") << "1" << true;
        QTest::newRow("2") << "2" << true;
        QTest::newRow("false") << "False" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("other") << "yes please" << false;
    }
    void handWrittenFlags()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        put(QStringLiteral("Preferences"), QStringLiteral("ActivateInstances"), text);
        put(QStringLiteral("Preferences"), QStringLiteral("SyncKZBLoader"), text);
        TAppSettings s;
        s.LoadPreferences();
        QCOMPARE(s.ActivateInstances, expected);
        // A flag on by default stays on for what reads as neither.
        QCOMPARE(s.SyncKZBLoader, text == QLatin1String("yes please") ? TAppSettings().SyncKZBLoader : expected);
    }

    void roundTrip()
    {
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        s.QuickConnect.ModemName = QStringLiteral("USB modem");
        s.QuickConnect.ComPort = 4;
        s.QuickConnect.Modem = 1;
        s.QuickConnectTcp.tcpmode = 2;
        s.QuickConnectTcp.tcppbEntry = QStringLiteral("Office");
        s.ArchivePaths = {QStringLiteral("/x"), QStringLiteral("/y")};
        s.ReverseColors = false;
        s.ModelType = 5;
        s.Detailed = false;
        s.Hide = true;
        s.ActivateInstances = true;
        s.MaxLogfile = 500;
        s.CheckDuplicates = true;
        s.ColorErrLog = 0x00FF00;
        s.LocaleID = 0;
        QVERIFY(s.SaveSystemSettings());
        QVERIFY(s.SavePreferences());
        // Every preference is written, the block size included.
        QCOMPARE(stored(QStringLiteral("Preferences\\Data Block"), QStringLiteral("Size")).toString(),
                 QStringLiteral("8000"));
        QCOMPARE(stored(QStringLiteral("KZBLoader"), QStringLiteral("CheckDuplicates")).toString(),
                 QStringLiteral("1"));
        QCOMPARE(stored(QStringLiteral("Language"), QStringLiteral("LocaleID")).toString(), QStringLiteral("0"));

        TAppSettings r;
        r.LoadSystemSettings(kFolder);
        r.LoadPreferences();
        QCOMPARE(r.QuickConnect, s.QuickConnect);
        QCOMPARE(r.QuickConnectTcp, s.QuickConnectTcp);
        QCOMPARE(r.ArchivePaths, s.ArchivePaths);
        QCOMPARE(r.ReverseColors, false);
        QCOMPARE(r.ModelType, 5);
        QCOMPARE(r.Detailed, false);
        QCOMPARE(r.Hide, true);
        QCOMPARE(r.ActivateInstances, true);
        QCOMPARE(r.MaxLogfile, 500);
        QCOMPARE(r.CheckDuplicates, true);
        QCOMPARE(r.ColorErrLog, 0x00FF00);
        QCOMPARE(r.LocaleID, 0);
    }

    // A store that cannot be written is reported, not taken for saved.
    void unwritableStoreIsReported()
    {
        const QString file = settingsFileName();
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file)); // a folder where the file belongs
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        QVERIFY(!s.SaveSystemSettings());
        QVERIFY(!s.SavePreferences());
        twtest::ScriptedMessages boxes;
        QVERIFY(!TAppSettings::WriteLanguage(0, QStringLiteral("/opt/tarnwell")));
        QVERIFY(QDir(file).removeRecursively());
        QCOMPARE(boxes.count(), 1); // the language says so itself
        QVERIFY(s.SaveSystemSettings());
        QVERIFY(s.SavePreferences());
    }

    // On a nearly full disk the file keeps what it held (sections written by hand
    // included), nothing is left beside it, the failure is told, and the same
    // settings are saved whole once there is room.
    void fullDiskKeepsTheSettingsFile()
    {
        const QString file = settingsFileName();
        const QByteArray byHand = "[Alerts]\nAllowFrom=10.1.2.3, 10.1.2.4\n\n[Dialer]\nProgram=/usr/local/bin/dialer\n\n"
                                  "[Modems]\nGuardTime=100\n1\\Device=/dev/ttyUSB1\n1\\Name=Field modem\n\n"
                                  "[Ports]\n1=/dev/ttyS0\n2=/dev/ttyUSB0\n";
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(twtest::writeFile(file, byHand));
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        s.QuickConnect.ComPort = 9;
        const QDir folder(QFileInfo(file).absolutePath());
        const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
        bool saved = true;
        QString error;
        QVERIFY(twtest::onANearlyFullDisk(byHand.size() + 16, [&] { saved = s.SaveSystemSettings(&error); }));
        QVERIFY(!saved);
        QVERIFY2(error.startsWith(QStringLiteral("The settings could not be saved: ") + file), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("keeps the settings it held before")));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), byHand);
        f.close();
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), before);

        QVERIFY(s.SaveSystemSettings(&error));
        QSettings back(file, QSettings::IniFormat);
        QCOMPARE(back.value(QStringLiteral("System/Quick Connect/ComPort")).toInt(), 9);
        QCOMPARE(back.value(QStringLiteral("Ports/2")).toString(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(back.value(QStringLiteral("Modems/1/Name")).toString(), QStringLiteral("Field modem"));
        QCOMPARE(back.value(QStringLiteral("Dialer/Program")).toString(), QStringLiteral("/usr/local/bin/dialer"));
        QCOMPARE(back.value(QStringLiteral("Alerts/AllowFrom")).toStringList(),
                 (QStringList{QStringLiteral("10.1.2.3"), QStringLiteral("10.1.2.4")}));
    }

    // Why a save failed is told also where the toolkit gives up before the file is
    // written (its lock file on a full disk, a folder that cannot be written, a
    // folder where the file belongs); the file stays as it was.
    void saveFailureGivesItsReason_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("code");
        QTest::newRow("full disk") << QStringLiteral("full disk") << EFBIG;
        QTest::newRow("read-only folder") << QStringLiteral("read-only folder") << EACCES;
        QTest::newRow("folder in the file's place") << QStringLiteral("folder") << EISDIR;
    }
    void saveFailureGivesItsReason()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, code);
        const QString file = settingsFileName();
        const QString folder = QFileInfo(file).absolutePath();
        TAppSettings s;
        s.LoadPreferences();
        QVERIFY(s.SavePreferences());
        const QByteArray held = twtest::readFile(file);
        s.MaxLogfile = 321;
        bool saved = true;
        QString error;
        if (obstacle == QLatin1String("full disk")) {
            QVERIFY(twtest::onANearlyFullDisk(0, [&] { saved = s.SavePreferences(&error); }));
        } else if (obstacle == QLatin1String("read-only folder")) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            const bool asOther = asAnotherUser([&] { saved = s.SavePreferences(&error); });
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            if (!asOther)
                QSKIP("this user writes into any folder, and cannot act as another");
        } else {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
            saved = s.SavePreferences(&error);
            QVERIFY(QDir(file).removeRecursively());
        }
        QVERIFY(!saved);
        QCOMPARE(error, Registry::SaveErrorText(file + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code))));
        if (obstacle != QLatin1String("folder"))
            QCOMPARE(twtest::readFile(file), held);
        // Saved once the way is free.
        QVERIFY(s.SavePreferences());
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Preferences/MaxLogfile(KBytes)")).toInt(), 321);
    }

    // A text setting written by hand with commas (the toolkit's form of a list)
    // reads as its items joined with ", ", and reads the same after the close
    // has written the file anew (kept as it was, or written back by the program).
    void textWrittenAsAList_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two subnets") << QByteArray("10.1.2.0/24,10.1.3.0/24") << "10.1.2.0/24, 10.1.3.0/24";
        QTest::newRow("blanks around") << QByteArray(" 10.1.2.3 ,  10.1.2.4 ") << "10.1.2.3, 10.1.2.4";
        QTest::newRow("quoted items") << QByteArray("\"10.1.2.3\", 10.1.2.4,fd00::/64") << "10.1.2.3, 10.1.2.4, fd00::/64";
        QTest::newRow("quoted whole") << QByteArray("\"10.1.2.3,10.1.2.4\"") << "10.1.2.3,10.1.2.4";
        QTest::newRow("a comma at the end") << QByteArray("10.1.2.3,") << "10.1.2.3, ";
        QTest::newRow("one address") << QByteArray("10.1.2.3") << "10.1.2.3";
    }
    void textWrittenAsAList()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        const QString file = settingsFileName();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(twtest::writeFile(file, "[Alerts]\nAllowFrom=" + value + "\n\n[System]\nArchives%20Path\\Item1=" + value +
                                            "\n"));
        for (int pass = 0; pass < 2; ++pass) {
            TAppSettings s;
            s.LoadSystemSettings(kFolder);
            s.LoadPreferences();
            QCOMPARE(s.AlertsAllowFrom, expected);
            QCOMPARE(s.ArchivePaths, QStringList{expected});
            QVERIFY(s.SaveSystemSettings()); // the close
        }
    }

    // A missing closing quote takes every line after it into one value: the file
    // is copied aside before the close writes it anew, the operator is told where,
    // and what it held comes back from the copy once the quote is mended. A copy
    // that cannot be made (a full disk) stops the save, and the file stays as it was.
    void fileThatDoesNotReadWholeIsCopiedFirst()
    {
        const QString file = settingsFileName();
        const QString copy = file + QStringLiteral(".bak");
        const QByteArray byHand = "[Alerts]\nAllowFrom=\"10.1.2.3\n\n[Dialer]\nProgram=/usr/local/bin/dialer\n\n"
                                  "[Modems]\n1\\Device=/dev/ttyUSB1\n\n[Ports]\n1=/dev/ttyS0\n";
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(twtest::writeFile(file, byHand));
        QFile::remove(copy);
        twtest::ScriptedMessages boxes;
        TAppSettings s;
        s.LoadSystemSettings(kFolder);
        QString error;
        bool saved = true;
        QVERIFY(twtest::onANearlyFullDisk(byHand.size() - 1, [&] { saved = s.SaveSystemSettings(&error); }));
        QVERIFY(!saved);
        QCOMPARE(error, Registry::SaveErrorText(file + QStringLiteral(": ") +
                                                Format(IDS_SETTINGS_NOT_COPIED,
                                                       {copy, QString::fromLocal8Bit(std::strerror(EFBIG))})));
        QCOMPARE(twtest::readFile(file), byHand);
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!QFileInfo::exists(copy));

        QVERIFY(s.SaveSystemSettings(&error));
        QCOMPARE(twtest::readFile(copy), byHand);
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QCOMPARE(boxes.texts(), QStringList{Format(IDS_SETTINGS_COPIED, {file, 2, LoadStr(IDS_INI_QUOTE_SPANS), copy})});
        QVERIFY(twtest::readFile(file) != byHand);
        // Written anew, the file reads whole: the next save makes no copy.
        boxes.clear();
        QVERIFY(s.SaveSystemSettings(&error));
        QCOMPARE(boxes.count(), 0);

        QByteArray mended = twtest::readFile(copy);
        mended.replace("10.1.2.3\n", "10.1.2.3\"\n");
        QVERIFY(twtest::writeFile(file, mended));
        QCOMPARE(stored(QStringLiteral("Ports"), QStringLiteral("1")).toString(), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(stored(QStringLiteral("Modems\\1"), QStringLiteral("Device")).toString(), QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(stored(QStringLiteral("Dialer"), QStringLiteral("Program")).toString(),
                 QStringLiteral("/usr/local/bin/dialer"));
        QVERIFY(QFile::remove(copy));
    }

    // What the start says of a settings file that is not taken as written: a
    // flawed line (used as it reads), a file saved as UTF-16 (read as such; the
    // next save copies it aside and writes it anew as UTF-8, never UTF-8 behind
    // UTF-16), a section or a setting in other letters (not read).
    void settingsFileNotesAtStart_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("utf16");
        QTest::addColumn<QString>("allowFrom"); // as the program reads it
        QTest::addColumn<QString>("note");
        const QString file = settingsFileName();
        QTest::newRow("flawed line kept") << QByteArray("[Alerts]\nAllowFrom=10.1.2.3\nCOM2 /dev/ttyS1\n") << false
                                          << "10.1.2.3"
                                          << Format(IDS_SETTINGS_LINE_FLAW, {file, 3, LoadStr(IDS_INI_NOT_A_SETTING)});
        QTest::newRow("section in other letters")
            << QByteArray("[alerts]\nAllowFrom=10.1.2.3\n") << false << ""
            << Format(IDS_SETTINGS_SECTION_CASE, {file, QStringLiteral("alerts"), QStringLiteral("Alerts")});
        QTest::newRow("setting in other letters")
            << QByteArray("[Alerts]\nallowFrom=10.1.2.3\n") << false << ""
            << Format(IDS_SETTINGS_KEY_CASE, {file, QStringLiteral("Alerts/allowFrom"), QStringLiteral("Alerts/AllowFrom")});
        QTest::newRow("UTF-16") << QByteArray("[Alerts]\r\nAllowFrom=10.1.2.3\r\n") << true << "10.1.2.3"
                                << Format(IDS_SETTINGS_UTF16, {file});
    }
    void settingsFileNotesAtStart()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, utf16);
        QFETCH(QString, allowFrom);
        QFETCH(QString, note);
        const QString file = settingsFileName();
        const QString copy = file + QStringLiteral(".bak");
        QFile::remove(copy);
        if (utf16) {
            const QString t = QString::fromUtf8(text);
            text = QByteArray("\xff\xfe")
                + QByteArray(reinterpret_cast<const char *>(t.utf16()), t.size() * 2);
        }
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(twtest::writeFile(file, text));
        twtest::ScriptedMessages boxes;
        TAppSettings s; // read as the start reads it
        s.LoadSystemSettings(kFolder);
        s.LoadPreferences();
        QCOMPARE(s.AlertsAllowFrom, allowFrom);
        QCOMPARE(SettingsFileNotes(), QStringList{note});
        if (!utf16)
            return;
        QString error;
        QVERIFY2(s.SaveSystemSettings(&error), qPrintable(error));
        const QByteArray written = twtest::readFile(file);
        QVERIFY2(!written.contains('\0') && written.contains("AllowFrom=10.1.2.3\r\n"), written.constData());
        QCOMPARE(twtest::readFile(copy), text);
        QCOMPARE(stored(QStringLiteral("Alerts"), QStringLiteral("AllowFrom")).toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(SettingsFileNotes(), QStringList());
        QVERIFY(QFile::remove(copy));
    }

    // A change whose save failed (here the language's, which says so itself) is
    // saved by the next save of the process, also when the file is large or does
    // not exist yet.
    void failedChangeIsSavedNext_data()
    {
        QTest::addColumn<int>("keys"); // -1: no file yet
        QTest::newRow("no file yet") << -1;
        QTest::newRow("a few keys") << 10;
        QTest::newRow("400 keys") << 400;
        QTest::newRow("2000 keys") << 2000;
    }
    void failedChangeIsSavedNext()
    {
        QFETCH(int, keys);
        const QString file = settingsFileName();
        QFile::remove(file);
        if (keys >= 0) {
            QByteArray text = "[Bulk]\n";
            for (int i = 0; i < keys; ++i)
                text += "Key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\n";
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QVERIFY(twtest::writeFile(file, text));
        }
        const QString exe = QStringLiteral("/opt/tarnwell/bin/tarnwell");
        const QByteArray held = twtest::readFile(file);
        {
            twtest::ScriptedMessages boxes;
            bool written = true;
            QVERIFY(twtest::onANearlyFullDisk(QFileInfo(file).size(), [&] { written = TAppSettings::WriteLanguage(1, exe); }));
            QVERIFY(!written);
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.lastText().startsWith(QStringLiteral("The settings could not be saved: ") + file +
                                                 QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG))),
                     qPrintable(boxes.lastText()));
        }
        QCOMPARE(twtest::readFile(file), held);
        QVERIFY(TAppSettings().SavePreferences());
        QSettings back(file, QSettings::IniFormat);
        QCOMPARE(back.value(kLocaleOverrideKey + QLatin1Char('/') + LocaleOverrideValueName(exe)).toString(),
                 QStringLiteral("ITA"));
        if (keys > 0)
            QCOMPARE(back.value(QStringLiteral("Bulk/Key%1").arg(keys - 1)).toString(),
                     QStringLiteral("value %1").arg(keys - 1));
    }

    void languageOverride()
    {
        const QString exe = QStringLiteral("/opt/tarnwell/bin/tarnwell");
        QVERIFY(TAppSettings::WriteLanguage(1, exe));
        QCOMPARE(stored(kLocaleOverrideKey, LocaleOverrideValueName(exe)).toString(), QStringLiteral("ITA"));
        QVERIFY(TAppSettings::WriteLanguage(7, exe));
        QCOMPARE(stored(kLocaleOverrideKey, LocaleOverrideValueName(exe)).toString(), QStringLiteral("ENU"));
    }

    void colourRefs()
    {
        QCOMPARE(ColorFromRef(255), QColor(Qt::red));
        QCOMPARE(ColorFromRef(0xFF0000), QColor(Qt::blue));
        QCOMPARE(ColorToRef(QColor(Qt::red)), 255);
        QCOMPARE(ColorToRef(QColor(0x12, 0x34, 0x56)), 0x563412);
    }
};

TW_TEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
