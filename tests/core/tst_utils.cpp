/*
 * Unit tests of the model's helper functions, run through the shared test main. They cover
 * file-name and executable checks against real temporary folders, temp-file creation, disk space
 * and delays. They also cover value and coordinate formatting, exception text, mode and setup-type
 * mapping, program-start errors, string-table content, site-file field checks and the hex
 * encryption with its key setting. Data-driven slots pair a `_data` method that adds named rows
 * with a test method that fetches them by column name. Some checks depend on the process around
 * them: twtest::tempHome(), the effective user id, inotify, and a settings store that
 * encryptKeySetting writes and then resets.
 */
#include "TestMain.h"

#include "model/Encrypt.h"
#include "model/Launch.h"
#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/Registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tw;

class TestUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void documentsFolder()
    {
        // The documents folder is built from the home the test harness sets up, so it must end
        // under twtest::tempHome() with a trailing slash.
        QCOMPARE(GetProgramDocumentsFolder(), twtest::tempHome() + QStringLiteral("/Documents/Tarnwell/"));
    }

    void validFileName()
    {
        // Every file and folder made here lives in this QTemporaryDir and is removed when it
        // leaves scope.
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("probe.txt"));
        QVERIFY(IsValidFileName(fresh));
        // The check may not create the file it asks about: the name is still free after the call.
        QVERIFY(!QFile::exists(fresh)); // no probe left behind
        // Wildcard characters in the name make it invalid even though the folder exists.
        QVERIFY(!IsValidFileName(dir.filePath(QStringLiteral("a*b"))));
        QVERIFY(!IsValidFileName(dir.filePath(QStringLiteral("a?b"))));
        // A parent folder that does not exist makes the name invalid.
        QVERIFY(!IsValidFileName(dir.filePath(QStringLiteral("missing/x.txt"))));
        const QString existing = dir.filePath(QStringLiteral("ro.txt"));
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        // The file becomes read-only for its owner; it must still pass, and the read-back of
        // "keep" below proves the check did not truncate or rewrite it.
        f.setPermissions(QFile::ReadOwner);
        QVERIFY(IsValidFileName(existing));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        QVERIFY(!IsValidFileName(dir.path())); // a folder is no file name
        QVERIFY(!IsValidFileName(existing + QStringLiteral("/x.txt"))); // its folder is a file
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(locked));
        // A folder the owner may read and enter but not write to; names inside it must fail,
        // except for root, which ignores the permission bits.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        if (::geteuid() != 0) // root writes anywhere
            QVERIFY(!IsValidFileName(locked + QStringLiteral("/x.txt")));
        // Write permission is given back so that QTemporaryDir can delete the folder on cleanup.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A 300-character name is longer than the 255-byte name limit of common Linux file
        // systems.
        QVERIFY(!IsValidFileName(dir.filePath(QString(300, QLatin1Char('n')))));
        // An embedded NUL character makes the name invalid.
        QVERIFY(!IsValidFileName(dir.filePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))));
    }

    // The check looks at the name and its folder: nothing is created in the folder,
    // not even for a moment (it runs for every session log line).
    void validFileNameCreatesNothing()
    {
        QTemporaryDir dir;
        // IN_NONBLOCK makes the later read return -1 at once when no event is queued, instead of
        // waiting for one.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // Both creating and deleting an entry in the folder would queue an event, so even a probe
        // file that is made and then removed is caught.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CREATE | IN_DELETE) >= 0);
        QVERIFY(IsValidFileName(dir.filePath(QStringLiteral("session.log"))));
        char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        ::close(watch);
        // Any create or delete would make read return a positive byte count.
        QCOMPARE(got, ssize_t(-1)); // no event queued
    }

    void nameUnique()
    {
        const QStringList names{QStringLiteral("Alpha"), QStringLiteral("beta")};
        // The comparison ignores case: "ALPHA" clashes with "Alpha".
        QVERIFY(!IsNameUnique(QStringLiteral("ALPHA"), names));
        QVERIFY(IsNameUnique(QStringLiteral("gamma"), names));
    }

    void executableFile()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("run.bat"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // A newly created file has no execute bit, so it fails whatever its extension.
        QVERIFY(!IsExecutableFile(script)); // not executable yet
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(IsExecutableFile(script));
        // A folder fails even though it has the execute bit.
        QVERIFY(!IsExecutableFile(dir.path())); // a folder is no program
        QVERIFY(!IsExecutableFile(dir.filePath(QStringLiteral("none"))));
    }

    void tempFile()
    {
        QTemporaryDir dir;
        // The folder path with a trailing slash goes in, and on success CreateTempFile replaces
        // the string with the created file's name, so a and b differ afterwards.
        QString a = dir.path() + QLatin1Char('/');
        QString b = a;
        QVERIFY(CreateTempFile(a) >= 0);
        QVERIFY(CreateTempFile(b) >= 0);
        QVERIFY(a != b);
        QVERIFY(QFile::exists(a) && QFile::exists(b));
        // The created file is empty.
        QCOMPARE(QFileInfo(a).size(), 0);
        QString bad = dir.path() + QStringLiteral("/missing/");
        // In a missing folder the call returns a negative value and leaves the string as it was.
        QVERIFY(CreateTempFile(bad) < 0);
        QCOMPARE(bad, dir.path() + QStringLiteral("/missing/"));
    }

    void freeSpace()
    {
        QVERIFY(HasFreeDiskSpace(QDir::tempPath(), 1));
        // A path that does not exist must still report space for a request of 1.
        QVERIFY(HasFreeDiskSpace(QDir::tempPath() + QStringLiteral("/no/such/file"), 1));
        QVERIFY(!HasFreeDiskSpace(QDir::tempPath(), 0x7fffffff) || true); // no crash on large requests
    }

    void delayCarriesMilliseconds()
    {
        QElapsedTimer t;
        t.start();
        // Zero seconds plus 250 milliseconds: the elapsed time must reach 250 ms, so the
        // milliseconds part is not dropped.
        DelaySeconds(0, 250);
        QVERIFY(t.elapsed() >= 250);
    }

    void valuePrefix_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("expected");
        // Values from 1000 up are scaled with a prefix and three decimals: 2500 becomes 2.500 K.
        QTest::newRow("2500") << 2500.0f << QStringLiteral("2.500 K");
        QTest::newRow("1e6") << 1000000.0f << QStringLiteral("1.000 M");
        QTest::newRow("tiny") << 0.0004f << QStringLiteral("0.000");
        // Without a prefix, fewer decimals show as the magnitude grows: 1.500, -56.78, 230.0.
        QTest::newRow("neg") << -56.78f << QStringLiteral("-56.78");
        // 999.96 is below 1000 and keeps no prefix, but rounding to one decimal prints it as
        // 1000.0.
        QTest::newRow("999.96") << 999.96f << QStringLiteral("1000.0");
        QTest::newRow("230") << 230.04f << QStringLiteral("230.0");
        QTest::newRow("1.5") << 1.5f << QStringLiteral("1.500");
        QTest::newRow("giga") << 2.0e9f << QStringLiteral("2.000 G");
        // There is no prefix above G, so 2.5e12 stays in G as 2500 with one decimal, sign kept.
        QTest::newRow("beyond giga") << -2.5e12f << QStringLiteral("-2500.0 G");
        // Both infinities and NaN print as "---".
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity() << QStringLiteral("---");
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << QStringLiteral("---");
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << QStringLiteral("---");
    }
    void valuePrefix()
    {
        QFETCH(float, value);
        QFETCH(QString, expected);
        // Every row uses 0 as the second argument.
        QCOMPARE(FormatValuePrefix(value, 0), expected);
    }

    void exceptionText()
    {
        // With no exception being handled, the text is empty.
        QCOMPARE(CurrentExceptionText(), QString());
        try {
            throw std::runtime_error("disk gone");
        } catch (...) {
            // A standard exception yields its message.
            QCOMPARE(CurrentExceptionText(), QStringLiteral("disk gone"));
        }
        try {
            throw 42;
        } catch (...) {
            // A thrown value that is not an exception yields a fixed text.
            QCOMPARE(CurrentExceptionText(), QStringLiteral("unknown failure"));
        }
    }

    void coordinate()
    {
        // The input of ten characters splits into degrees 045, minutes 12 and seconds 34.56, which
        // round to 34.6.
        QCOMPARE(FormatCoordinate(QStringLiteral("04512.3456"), 10), QStringLiteral("045\u00B012'34.6"));
        // Characters past the given length of 10 are ignored.
        QCOMPARE(FormatCoordinate(QStringLiteral("00930.0000xxx"), 10), QStringLiteral("009\u00B030'00.0"));
    }

    void modes()
    {
        // Modes 0 to 3 and unknown modes such as 99 map to setup type 0; mode 4 gives 1, 16 gives
        // 2 and 8 gives 3.
        QCOMPARE(ModeToSetupType(0), 0);
        QCOMPARE(ModeToSetupType(3), 0);
        QCOMPARE(ModeToSetupType(4), 1);
        QCOMPARE(ModeToSetupType(16), 2);
        QCOMPARE(ModeToSetupType(8), 3);
        QCOMPARE(ModeToSetupType(99), 0);
        // A setup type out of range maps to mode 0.
        QCOMPARE(SetupTypeToMode(7), 0);
        for (int t = 0; t < 4; ++t)
            QCOMPARE(ModeToSetupType(SetupTypeToMode(t)), t);
        QCOMPARE(ModuleShortName(2), QStringLiteral("VQM"));
        QCOMPARE(ModuleSetupName(0), QStringLiteral("PowerMeter setup"));
        // Module index 4 has no short name.
        QVERIFY(ModuleShortName(4).isEmpty());
    }

    // A program that cannot start says which one and why, in words of this
    // system; one that starts says nothing.
    void startProgram()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("Vendrix.exe"));
        QString error;
        // The argument list holds one empty string; the error names the file and says it does not
        // exist.
        QVERIFY(!StartProgram(missing, {QString()}, QString(), &error));
        QCOMPARE(error, QStringLiteral("Error on starting %1: the file does not exist.").arg(missing));
        QFile plain(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // An existing file without execute permission gets a different message.
        QVERIFY(!StartProgram(plain.fileName(), {}, QString(), &error));
        QCOMPARE(error, QStringLiteral("Error on starting %1: it is no program this user may run.").arg(plain.fileName()));
        // A folder gets the same message as a file that may not run.
        QVERIFY(!StartProgram(dir.path(), {}, QString(), &error));
        QVERIFY(error.endsWith(QLatin1String(": it is no program this user may run.")));
        QFile program(dir.filePath(QStringLiteral("done.sh")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nexit 0\n");
        program.close();
        program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
        // The earlier error is cleared, so the empty text below proves that a successful start
        // writes nothing into it.
        error.clear();
        QVERIFY(StartProgram(program.fileName(), {}, dir.path(), &error));
        QVERIFY(error.isEmpty());
    }

    // No text of the program's string tables speaks of the platform it was first
    // written for: its functions, libraries, device names or program types.
    void noWindowsOnlyTexts()
    {
        // Each word is matched case-insensitively against the quoted part of every string-table
        // line.
        const QStringList words = {"ShellExecute", "Windows", "DLL", "\\\\.\\", "TAPI", "RasEntryDlg",
                                   "CreateFileMapping", "MapViewOfFile", "lineMakeCall", "LineOpen", "HeapAlloc",
                                   "*.pif", "*.bat"};
        const QDir tables(twtest::sourceDir() + QStringLiteral("/resources/strings"));
        const QStringList files = tables.entryList({QStringLiteral("*.inc")});
        // An empty file list fails the test, so a wrong source folder cannot pass silently.
        QVERIFY(!files.isEmpty());
        for (const QString &name : files) {
            QFile f(tables.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            for (const QByteArray &line : f.readAll().split('\n')) {
                // Only TW_STR( entries are checked; other lines are skipped.
                if (!line.startsWith("TW_STR("))
                    continue;
                // The text runs from the first quote onward, so the entry's identifier in front of
                // it is not checked.
                const QString text = QString::fromUtf8(line.mid(line.indexOf('"')));
                for (const QString &word : words)
                    QVERIFY2(!text.contains(word, Qt::CaseInsensitive), qPrintable(name + QStringLiteral(": ") + text));
            }
        }
    }

    // What would shift the fields of a site-file line or start a new line.
    void fieldBreakingChars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("breaking");
        // Commas, spaces and non-ASCII letters are harmless, and so is an empty text.
        QTest::newRow("plain") << QStringLiteral("Cabin A, north \u00e9\u20ac") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow(";") << QStringLiteral("a;b") << true;
        QTest::newRow("CR") << QStringLiteral("a\rb") << true;
        QTest::newRow("LF") << QStringLiteral("a\nb") << true;
        // A NUL is breaking even as the first character.
        QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("b") << true;
        // A tab does not break a field.
        QTest::newRow("tab") << QStringLiteral("a\tb") << false;
    }
    void fieldBreakingChars()
    {
        QFETCH(QString, text);
        QFETCH(bool, breaking);
        QCOMPARE(HasFieldBreakingChars(text), breaking);
    }

    void encryptToHexLengthsAndDeterminism()
    {
        // Empty input gives empty output whatever the key.
        QCOMPARE(EncryptToHex(QString(), QStringLiteral("8316459")), QString());
        const QString e8 = EncryptToHex(QStringLiteral("abcdefgh"), QStringLiteral("8316459"));
        // Eight characters give 16 hex digits and nine give 32, and the nine-character result
        // starts with the eight-character one. The first block therefore does not depend on later
        // characters.
        QCOMPARE(e8.size(), 16);
        QCOMPARE(EncryptToHex(QStringLiteral("abcdefghi"), QStringLiteral("8316459")).size(), 32);
        QVERIFY(EncryptToHex(QStringLiteral("abcdefghi"), QStringLiteral("8316459")).startsWith(e8));
        // The same input and key give the same output each time.
        QCOMPARE(EncryptToHex(QStringLiteral("abcdefgh"), QStringLiteral("8316459")), e8);
        // The output is uppercase hexadecimal only.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(e8).hasMatch());
    }

    void encryptToHexVectors_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("expected");
        // Published Blowfish vectors (bytes whose order within a half does not matter).
        QTest::newRow("ff/ff") << QByteArray(8, '\xff') << QByteArray(8, '\xff') << QStringLiteral("51866FD5B85ECB8A");
        QTest::newRow("11/0123..") << QByteArray(8, '\x11') << QByteArray::fromHex("0123456789ABCDEF")
                                   << QStringLiteral("61F9C3802281B096");
        // The default key, halves read little-endian, computed with an independent
        // implementation of the published algorithm.
        QTest::newRow("pass") << QByteArray("pass") << QByteArray("8316459") << QStringLiteral("7CA39763C0BEB384");
        QTest::newRow("nine chars") << QByteArray("Secret99!") << QByteArray("8316459")
                                    << QStringLiteral("5F7EE7BCAA483AC2A8BC9E8EE379A0E0");
        QTest::newRow("stops at NUL") << QByteArray("pass\0xyz", 8) << QByteArray("8316459")
                                      << QStringLiteral("7CA39763C0BEB384");
    }
    void encryptToHexVectors()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, key);
        QFETCH(QString, expected);
        // Plaintext and key go through fromAnsi so that their bytes reach EncryptToHex as written;
        // the last row shows that input stops at the first NUL, since "pass\0xyz" encrypts like
        // "pass".
        QCOMPARE(EncryptToHex(fromAnsi(plain), fromAnsi(key)), expected);
    }

    void encryptKeySetting()
    {
        // Without a key argument, the default key is used while no DbPasswordKey setting is
        // stored.
        const QString withDefault = EncryptToHex(QStringLiteral("secret"));
        QCOMPARE(withDefault, EncryptToHex(QStringLiteral("secret"), QStringLiteral("8316459")));
        Registry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("Defaults"), true));
        reg.WriteString(QStringLiteral("DbPasswordKey"), QStringLiteral("1234567"));
        // Sync makes the stored key visible to EncryptToHex, which then uses it instead of the
        // default.
        reg.Sync();
        QCOMPARE(EncryptToHex(QStringLiteral("secret")), EncryptToHex(QStringLiteral("secret"), QStringLiteral("1234567")));
        // Writing an empty key brings back the default key.
        reg.WriteString(QStringLiteral("DbPasswordKey"), QString());
        reg.Sync();
        QCOMPARE(EncryptToHex(QStringLiteral("secret")), withDefault);
    }

};

TW_TEST_MAIN(TestUtils)
#include "tst_utils.moc"
