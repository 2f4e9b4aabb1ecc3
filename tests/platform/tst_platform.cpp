#include "TestMain.h"

#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/HayesModem.h"
#include "platform/LineWait.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/SecretStore.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;

class TestPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ansiRoundTripEveryByte()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = fromAnsi(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(toAnsi(text), all);
        QCOMPARE(text.at(0x80), QChar(0x20AC));  // euro sign
        QCOMPARE(text.at(0xB0), QChar(0x00B0));  // degree sign
        QCOMPARE(toAnsi(QStringLiteral("\u4e2d")), QByteArray("?"));
    }

    void ansiFields()
    {
        char field[6];
        toAnsiField(QStringLiteral("abcdefgh"), field, sizeof field);
        QCOMPARE(QByteArray(field, 6), QByteArray("abcde\0", 6));
        QCOMPARE(fromAnsiField(field, sizeof field), QStringLiteral("abcde"));
        const char full[3] = {'x', 'y', 'z'};
        QCOMPARE(fromAnsiField(full, 3), QStringLiteral("xyz"));
    }

    void dateTimeEpochAndParts()
    {
        QCOMPARE(EncodeDate(1899, 12, 30), 0.0);
        QCOMPARE(EncodeDate(2000, 1, 1), 36526.0);
        QCOMPARE(EncodeDate(2001, 2, 29), 0.0);
        const TDateTime v = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999);
        int y, m, d, h, n, s, z;
        DecodeDate(v, y, m, d);
        DecodeTime(v, h, n, s, z);
        QCOMPARE(QList<int>({y, m, d, h, n, s, z}), QList<int>({2024, 2, 29, 23, 59, 59, 999}));
        QCOMPARE(DayOfWeek(EncodeDate(2026, 12, 14)), 2); // a Monday
        QCOMPARE(DateTimeToStr(v), QStringLiteral("29/02/2024 23:59:59"));
        QCOMPARE(FormatDateTime(QStringLiteral("yymmdd'_'hhnn"), v), QStringLiteral("240229_2359"));
        TDateTime back = 0;
        QVERIFY(TryStrToDateTime(QStringLiteral("29/02/2024 23:59:59"), back));
        QCOMPARE(DateTimeToStr(back), QStringLiteral("29/02/2024 23:59:59"));
        QVERIFY(!TryStrToDate(QStringLiteral("31/04/2024"), back));
        QCOMPARE(FromQDateTime(ToQDateTime(v)), v);
    }

    // Before 1899-12-30 the day counts towards the epoch and the time of day away
    // from zero: -1.25 is 1899-12-29 06:00.
    void dateTimeBeforeEpoch_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addRow("day before, 06:00") << -1.25 << "29/12/1899 06:00:00.000";
        QTest::addRow("day before, midnight") << -1.0 << "29/12/1899 00:00:00.000";
        QTest::addRow("day before, last ms") << -(1.0 + 86399999.0 / 86400000.0) << "29/12/1899 23:59:59.999";
        QTest::addRow("epoch day, 18:00 either sign") << -0.75 << "30/12/1899 18:00:00.000";
        QTest::addRow("1850") << -18079.5 << "01/07/1850 12:00:00.000";
        QTest::addRow("rounds up into the next day") << -(2.0 - 0.1 / 86400000.0) << "28/12/1899 00:00:00.000";
        QTest::addRow("after epoch, rounds up") << 2.0 - 0.1 / 86400000.0 << "01/01/1900 00:00:00.000";
    }
    void dateTimeBeforeEpoch()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss.zzz"), value), text);

        // Composing the parts again gives the value back, whichever way.
        int y, m, d, h, n, s, z;
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, n, s, z);
        TDateTime composed = 0;
        QVERIFY(TryEncodeDateTime(y, m, d, h, n, s, z, composed));
        QCOMPARE(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss.zzz"), composed), text);
        QCOMPARE(ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, z)), composed);
        QCOMPARE(FromQDateTime(ToQDateTime(composed)), composed);
        TDateTime parsed = 0;
        QVERIFY(TryStrToDateTime(DateTimeToStr(composed), parsed));
        QCOMPARE(DateTimeToStr(parsed), text.left(19));
    }

    // A private rewrite that cannot finish leaves the old file and no temporary one.
    void privateSaveFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.dat"));
        QString error;
        QVERIFY(SaveFileContents(path, "first", TFileAccess::Private, &error));
        QVERIFY(error.isEmpty());
        // A folder in the way of the rename.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/x")));
        QVERIFY(!SaveFileContents(blocked, "x", TFileAccess::Private, &error));
        QVERIFY(!error.isEmpty());
        // No folder to write in.
        QVERIFY(!SaveFileContents(dir.filePath(QStringLiteral("none/secret.dat")), "x", TFileAccess::Private));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("secret.dat")});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first"));
    }

    // A rewrite that leaves the disk write for later: the same content and modes
    // as one that waits, the old file kept on failure, no temporary file left.
    void saveWithoutWaitingForTheDisk_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("oldMode"); // -1: no old file
        QTest::addColumn<int>("mode");
        const int umaskBits = [] {
            const mode_t m = ::umask(0);
            ::umask(m);
            return int(m);
        }();
        QTest::newRow("shared, new") << int(TFileAccess::Shared) << -1 << (0666 & ~umaskBits);
        QTest::newRow("shared keeps the old mode") << int(TFileAccess::Shared) << 0640 << 0640;
        QTest::newRow("private, new") << int(TFileAccess::Private) << -1 << 0600;
        QTest::newRow("private over a readable file") << int(TFileAccess::Private) << 0644 << 0600;
    }
    void saveWithoutWaitingForTheDisk()
    {
        QFETCH(int, access);
        QFETCH(int, oldMode);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.qvl"));
        if (oldMode >= 0) {
            QVERIFY(SaveFileContents(path, "old", TFileAccess::Shared));
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
        }
        QString error;
        QVERIFY(SaveFileContents(path, "new\r\n", TFileAccess(access), &error, TFileSync::Later));
        QVERIFY(error.isEmpty());
        QVERIFY(SyncFileData(path, &error));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new\r\n"));
        // A folder in the way of the rename; no folder at all.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/x")));
        QVERIFY(!SaveFileContents(blocked, "x", TFileAccess(access), &error, TFileSync::Later));
        QVERIFY(!error.isEmpty());
        QVERIFY(!SaveFileContents(dir.filePath(QStringLiteral("none/report.qvl")), "x", TFileAccess(access), &error,
                                  TFileSync::Later));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.qvl")});
        QVERIFY(!SyncFileData(dir.filePath(QStringLiteral("missing")), &error));
        QVERIFY(!error.isEmpty());
    }

    // A disk that fills while the file is written (a file size limit stands in
    // for it): the save fails with the system's reason, the old file keeps its
    // content, and no cut or temporary file is left, whichever way it is written.
    void saveOnAFullDisk_data()
    {
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("sync");
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("pieces"); // written piece by piece, a part copied from another file
        static const char *const syncs[] = {"now", "later", "durable"};
        for (int access : {int(TFileAccess::Shared), int(TFileAccess::Private)})
            for (int sync : {int(TFileSync::Now), int(TFileSync::Later), int(TFileSync::Durable)})
                for (bool old : {false, true})
                    for (bool pieces : {false, true})
                        QTest::addRow("%s, %s, %s%s", access == int(TFileAccess::Shared) ? "shared" : "private",
                                      syncs[sync], old ? "over a file" : "new", pieces ? ", in pieces" : "")
                            << access << sync << old << pieces;
    }
    void saveOnAFullDisk()
    {
        QFETCH(int, access);
        QFETCH(int, sync);
        QFETCH(bool, old);
        QFETCH(bool, pieces);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.qvl"));
        if (old)
            QVERIFY(SaveFileContents(path, "old", TFileAccess::Shared));
        QBuffer source;
        source.setData(QByteArray(1000, 'y'));
        QVERIFY(source.open(QIODevice::ReadOnly));
        rlimit was{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &was), 0);
        const rlimit small{64, was.rlim_max};
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        bool saved = false;
        bool written = false;
        if (pieces) {
            // The last piece is the one that meets the full disk.
            TSaveFile file(path, TFileAccess(access));
            written = file.Write(QByteArray(40, 'x')) && file.Copy(source, 10, 500);
            saved = file.Commit(TFileSync(sync));
            error = file.ErrorText();
        } else {
            saved = SaveFileContents(path, QByteArray(1000, 'x'), TFileAccess(access), &error, TFileSync(sync));
        }
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!saved);
        QVERIFY(!written);
        QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), old ? QStringList{QStringLiteral("report.qvl")} : QStringList());
        if (old) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old"));
        }
    }

    // A file that must take a free name never replaces one that has it; on a free
    // name it is written whole, in pieces (a part copied from another file).
    void newFileNeverReplacesOne()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("archive.wal"));
        QBuffer source;
        source.setData("0123456789");
        QVERIFY(source.open(QIODevice::ReadOnly));
        {
            TSaveFile file(path, TFileAccess::Shared);
            QVERIFY(file.Write("ab") && file.Copy(source, 3, 4));
            QCOMPARE(file.Size(), qint64(6));
            QVERIFY2(file.Commit(TFileSync::Durable, TFileTarget::New), qPrintable(file.ErrorText()));
        }
        QCOMPARE(twtest::readFile(path), QByteArray("ab3456"));
        TSaveFile second(path, TFileAccess::Shared);
        QVERIFY(second.Write("other"));
        QVERIFY(!second.Commit(TFileSync::Now, TFileTarget::New));
        QCOMPARE(second.ErrorText(), QString::fromLocal8Bit(std::strerror(EEXIST)));
        QCOMPARE(twtest::readFile(path), QByteArray("ab3456"));
        // A copy that runs past its source fails and leaves nothing.
        TSaveFile third(dir.filePath(QStringLiteral("other.wal")), TFileAccess::Shared);
        QVERIFY(!third.Copy(source, 8, 5));
        QVERIFY(!third.Commit());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("archive.wal")});
    }

    // Writing and appending open only a regular file, at once: a FIFO (with or
    // without a reader), a folder and a link are refused with the reason and
    // nothing is written through the link; a regular file is appended to or
    // emptied. A file read whole is refused past its limit before any byte of it
    // is read (a sparse file of 3 GB here).
    void regularFilesOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "FIFO" << NotARegularFileText();
        QTest::newRow("FIFO with a reader") << "FIFO read" << NotARegularFileText();
        QTest::newRow("folder") << "folder" << NotARegularFileText();
        QTest::newRow("link") << "link" << IsALinkText();
        QTest::newRow("file") << "file" << QString();
    }
    void regularFilesOnly()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trace.txt"));
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(twtest::writeFile(target, "target\n"));
        const QByteArray name = QFile::encodeName(path);
        int reader = -1;
        if (kind.startsWith(QLatin1String("FIFO"))) {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
            if (kind.endsWith(QLatin1String("read")))
                QVERIFY((reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK)) >= 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, path));
        } else {
            QVERIFY(twtest::writeFile(path, "old\n"));
        }
        QString why;
        const bool appended = AppendToRegularFile(path, "line\n", &why);
        QCOMPARE(appended, reason.isEmpty());
        QCOMPARE(why, reason);
        QFile f(path);
        QCOMPARE(OpenRegularFileToWrite(f, QIODevice::WriteOnly | QIODevice::Truncate, &why), reason.isEmpty());
        f.close();
        if (reader >= 0) {
            char buffer[16];
            QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0)); // nothing was written into it
            ::close(reader);
        }
        QCOMPARE(twtest::readFile(target), QByteArray("target\n"));
        if (kind == QLatin1String("file"))
            QCOMPARE(twtest::readFile(path), QByteArray());

        const QString big = dir.filePath(QStringLiteral("big.akf"));
        QFile sparse(big);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(3) << 30));
        sparse.close();
        QFile in(big);
        QVERIFY(!OpenRegularFile(in, kSideFileMaxSize, &why));
        QVERIFY2(why.contains(QStringLiteral("3221225472")), qPrintable(why));
        QVERIFY(OpenRegularFile(in, &why));
    }

    void formatSpecifiers_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("s") << QStringLiteral("<%s>") << QStringLiteral("<abc>");
        QTest::newRow("index") << QStringLiteral("%1:d %0:s") << QStringLiteral("7 abc");
        QTest::newRow("colon index") << QStringLiteral("Session <%:0s> failed.") << QStringLiteral("Session <abc> failed.");
        QTest::newRow("percent") << QStringLiteral("100%%") << QStringLiteral("100%");
        QTest::newRow("width") << QStringLiteral("[%5s][%0:-5s]") << QStringLiteral("[  abc][abc  ]");
    }
    void formatSpecifiers()
    {
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(Format(format, {QStringLiteral("abc"), 7}), expected);
    }

    void formatNumbers_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("%.2d") << "%.2d" << 5.0 << "05";
        QTest::newRow("%.2d neg") << "%.2d" << -5.0 << "-05";
        QTest::newRow("%d") << "%d" << 1234.0 << "1234";
        QTest::newRow("%3.1f half up") << "%3.1f" << 2.25 << "2.3";
        QTest::newRow("%3.1f half away neg") << "%3.1f" << -2.25 << "-2.3";
        QTest::newRow("%1.0f 2.5") << "%1.0f" << 2.5 << "3";
        QTest::newRow("%.2f 2.675") << "%.2f" << 2.675 << "2.68";
        QTest::newRow("%3.1f carry") << "%3.1f" << 999.96 << "1000.0";
        QTest::newRow("%f default") << "%f" << 1.5 << "1.50";
        QTest::newRow("%05.1f") << "%05.1f" << 3.14159 << "003.1";
        QTest::newRow("neg zero") << "%.1f" << -0.04 << "0.0";
        QTest::newRow("small") << "%.3f" << 0.0005 << "0.001";
        QTest::newRow("%x") << "%x" << 255.0 << "FF";
        QTest::newRow("%.4x") << "%.4x" << 255.0 << "00FF";
    }
    void formatNumbers()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, expected);
        const bool integral = format.endsWith(QLatin1Char('d')) || format.endsWith(QLatin1Char('x'));
        if (integral)
            QCOMPARE(Format(format, {static_cast<int>(value)}), expected);
        else
            QCOMPARE(Format(format, {value}), expected);
    }

    void formatFloatUsesItsOwnDigits()
    {
        // 2.675f is 2.67499995... as a double; the float's shortest form is 2.675.
        QCOMPARE(Format(QStringLiteral("%.2f"), {2.675f}), QStringLiteral("2.68"));
        QCOMPARE(FormatFixed(0.0f, 3), QStringLiteral("0.000"));
    }

    void stringTableKnowsItsEntries()
    {
        QCOMPARE(LoadStr(1001), QStringLiteral("Structure full."));
        QVERIFY(!HasStr(999999));
        QVERIFY(LoadStr(999999).isEmpty());
    }

    void messageServiceRecordsAndAnswers()
    {
        twtest::ScriptedMessages boxes;
        boxes.push(mrYes);
        QVERIFY(AskYesNo(QStringLiteral("Change mode ?")));
        QVERIFY(!AskYesNo(QStringLiteral("Erase archives ?"))); // queue empty: No
        ShowError(QStringLiteral("No selected item"));
        QCOMPARE(boxes.texts(), QStringList({"Change mode ?", "Erase archives ?", "No selected item"}));
        QCOMPARE(messageLog().back().type, MsgType::Error);
        QCOMPARE(messageLog().back().buttons, unsigned(mbOK));
    }

    // Return answers a box with its default button: the first one unless the
    // question names another (No where Yes loses data).
    void returnPressesTheDefaultButton_data()
    {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<unsigned>("defaultButton");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes and No") << unsigned(mbYesNo) << 0u << int(mrYes);
        QTest::newRow("No named") << unsigned(mbYesNo) << unsigned(mbNo) << int(mrNo);
        QTest::newRow("Cancel named") << unsigned(mbYesNoCancel) << unsigned(mbCancel) << int(mrCancel);
    }
    void returnPressesTheDefaultButton()
    {
        QFETCH(unsigned, buttons);
        QFETCH(unsigned, defaultButton);
        QFETCH(int, answer);
        // A real box: no answerer; the runner presses Return where the focus is.
        twtest::ScriptedMessages boxes; // puts the test's answerer back at its end
        setMessageAnswerer(nullptr);
        setModalRunner([](QDialog *box) {
            box->show();
            if (QTest::qWaitForWindowActive(box))
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
            return box->result();
        });
        const int result = MessageDlg(QStringLiteral("Remove selected recovery ?"), MsgType::Warning, buttons,
                                      defaultButton);
        QCOMPARE(result, answer);
        QCOMPARE(messageLog().back().defaultButton, defaultButton);
    }

    // While a modal dialog runs nothing else can be used: a window minimised
    // meanwhile (the dialog from its title bar, or the main window a window manager
    // takes along) comes back at once. Without one, a minimised window stays so.
    void minimisedWindowComesBackDuringAModalDialog()
    {
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QDialog dialog(&main);
        bool dialogBack = false, mainBack = false;
        QTimer::singleShot(0, &dialog, [&] {
            dialog.setWindowState(Qt::WindowMinimized);
            main.setWindowState(Qt::WindowMinimized);
            QTimer::singleShot(20, &dialog, [&] {
                dialogBack = !(dialog.windowState() & Qt::WindowMinimized);
                mainBack = !(main.windowState() & Qt::WindowMinimized);
                dialog.accept();
            });
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(dialogBack);
        QVERIFY(mainBack);
        main.setWindowState(Qt::WindowMinimized);
        QTest::qWait(20);
        QVERIFY(main.windowState() & Qt::WindowMinimized);
    }

    void registryReadersNeverCreate()
    {
        Registry reg;
        QVERIFY(!reg.OpenKeyReadOnly(QStringLiteral("System\\Quick Connect")));
        QVERIFY(!reg.KeyExists(QStringLiteral("System\\Quick Connect")));
        QVERIFY(!reg.WriteInteger(QStringLiteral("x"), 1)); // nothing open to write
        QVERIFY(reg.OpenKey(QStringLiteral("System\\Quick Connect"), true));
        QVERIFY(reg.WriteInteger(QStringLiteral("ComPort"), 3));
        QVERIFY(reg.WriteBool(QStringLiteral("Modem"), true));
        QVERIFY(reg.WriteString(QStringLiteral("ModemName"), QStringLiteral("Hayes")));
        reg.CloseKey();
        reg.Sync();

        Registry again;
        QVERIFY(again.KeyExists(QStringLiteral("System/Quick Connect")));
        QVERIFY(again.OpenKeyReadOnly(QStringLiteral("System\\Quick Connect")));
        QCOMPARE(again.ReadInteger(QStringLiteral("ComPort")), 3);
        QCOMPARE(again.ReadBool(QStringLiteral("Modem")), true);
        QCOMPARE(again.ReadString(QStringLiteral("ModemName")), QStringLiteral("Hayes"));
        bool ok = true;
        QCOMPARE(again.ReadInteger(QStringLiteral("Missing"), 42, &ok), 42);
        QVERIFY(!ok);
        QVERIFY(!again.WriteInteger(QStringLiteral("ComPort"), 4)); // read-only
        QVERIFY(again.KeyExists(QStringLiteral("System")));
        QVERIFY(!again.KeyExists(QStringLiteral("Preferences")));
    }

    // A modem's properties whose save fails say why (its own writer, not the
    // close), and are saved by the next save.
    void modemPropertiesSayTheirSaveFailed()
    {
        twtest::writeModemSettings(QStringLiteral("/dev/ttyS9"));
        THayesModem modem;
        quint32 count = 0;
        modem.Initialize([](quint32, quint32, quint32, quint32, quint32, quint32) {}, count);
        QCOMPARE(count, 1u);
        twtest::ScriptedMessages boxes;
        twtest::ScriptedModal accept([](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("EditDevice"))->setText(QStringLiteral("/dev/ttyUSB7"));
            return int(QDialog::Accepted);
        });
        QVERIFY(twtest::onANearlyFullDisk(0, [&] { modem.ConfigDialog(0, nullptr); }));
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.lastText().startsWith(QStringLiteral("The settings could not be saved: ")) &&
                     boxes.lastText().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(boxes.lastText()));
        QVERIFY(Registry().Sync());
        QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kOrganizationName),
                           QString::fromLatin1(kApplicationName))
                     .value(QStringLiteral("Modems/1/Device"))
                     .toString(),
                 QStringLiteral("/dev/ttyUSB7"));
    }

    // A save that failed, then one that can write: the second says it saved, on
    // the same store too, and the file holds the change.
    void syncAfterAFailedSync()
    {
        Registry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("Preferences"), true));
        QVERIFY(reg.WriteInteger(QStringLiteral("MaxLogfile(KBytes)"), 777));
        bool synced = true;
        QVERIFY(twtest::onANearlyFullDisk(0, [&] { synced = reg.Sync(); }));
        QVERIFY(!synced);
        QString error;
        QVERIFY2(reg.Sync(&error), qPrintable(error));
        const QSettings file(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kOrganizationName),
                             QString::fromLatin1(kApplicationName));
        QCOMPARE(QSettings(file.fileName(), QSettings::IniFormat).value(QStringLiteral("Preferences/MaxLogfile(KBytes)")).toInt(), 777);
        QVERIFY(reg.WriteInteger(QStringLiteral("MaxLogfile(KBytes)"), 778));
        QVERIFY2(reg.Sync(&error), qPrintable(error));
        QCOMPARE(QSettings(file.fileName(), QSettings::IniFormat).value(QStringLiteral("Preferences/MaxLogfile(KBytes)")).toInt(), 778);
    }

    void secretRoundTripAndLegacy()
    {
        const auto protect = [](const QString &plain) {
            QString stored, error;
            const bool ok = ProtectSecret(plain, stored, error);
            return ok && error.isEmpty() ? stored : QStringLiteral("failed: ") + error;
        };
        const QString stored = protect(QStringLiteral("s3cret;pw"));
        QVERIFY2(IsProtectedSecret(stored), qPrintable(stored));
        QVERIFY(!stored.contains(QStringLiteral("s3cret")));
        QVERIFY(stored != protect(QStringLiteral("s3cret;pw"))); // random nonce
        QCOMPARE(RevealSecret(stored), QStringLiteral("s3cret;pw"));
        QCOMPARE(RevealSecret(QStringLiteral("plainOld")), QStringLiteral("plainOld"));
        QCOMPARE(protect(QString()), QString());
        QCOMPARE(SecretKeyProblem(), QString());

        // The key file is private to the user.
        const QFileInfo key(SecretKeyPath());
        QVERIFY(key.exists());
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // Only the key itself is left in its folder.
        QCOMPARE(QDir(key.absolutePath()).entryList({key.fileName() + QStringLiteral("*")}, QDir::Files),
                 QStringList{key.fileName()});

        // Tampered or foreign values read as empty.
        QString tampered = stored;
        tampered[tampered.size() - 1] = tampered.endsWith(QLatin1Char('0')) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(RevealSecret(tampered), QString());
        QCOMPARE(RevealSecret(QStringLiteral("$tw1$00")), QString());
    }

    // A key file that others may read or write, or that holds no key, is refused
    // and left as it is: a secret is then not protected, and the caller is told
    // why rather than getting an empty value to store.
    void secretKeyFileRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("message");
        const QByteArray key(32, 'k');
        QTest::newRow("readable by others") << key << 0644 << "its mode is 0644";
        QTest::newRow("writable by the group") << key << 0620 << "its mode is 0620";
        QTest::newRow("owner cannot write") << key << 0400 << "its mode is 0400";
        QTest::newRow("short") << QByteArray(20, 'k') << 0600 << "does not hold a key";
        QTest::newRow("long") << QByteArray(33, 'k') << 0600 << "does not hold a key";
    }
    void secretKeyFileRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.key"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        setSecretKeyPathOverride(path);
        QString stored = QStringLiteral("old"), error;
        const bool ok = ProtectSecret(QStringLiteral("pw"), stored, error);
        setSecretKeyPathOverride(QString());
        QVERIFY(!ok);
        QVERIFY(stored.isEmpty());
        QVERIFY2(error.contains(path) && error.contains(message), qPrintable(error));
        setSecretKeyPathOverride(path);
        QCOMPARE(SecretKeyProblem(), error);
        setSecretKeyPathOverride(QString());
        // The file is neither replaced nor changed.
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    // What is asked for during a wait runs once the outermost wait has returned to
    // the loop, never inside a wait; asked again from inside the next wait, it waits
    // for that one; its context gone, it never runs.
    void afterLineWaitsRunsBetweenWaits()
    {
        QStringList runs;
        QObject context;
        const auto ask = [&](const QString &name) {
            AfterLineWaits(&context, [&runs, name] { runs << QStringLiteral("%1@%2").arg(name).arg(LineWaitDepth()); });
        };
        // Outside a wait: posted at once.
        ask(QStringLiteral("idle"));
        QTRY_COMPARE(runs, QStringList{QStringLiteral("idle@0")});
        runs.clear();
        // A step with two waits in a row, the first with one inside it.
        auto gone = std::make_unique<QObject>();
        QTimer::singleShot(0, [&] {
            WaitWithEvents(20); // nested: the request is made here
            ask(QStringLiteral("inner"));
            AfterLineWaits(gone.get(), [&runs] { runs << QStringLiteral("gone"); });
        });
        WaitWithEvents(60);
        gone.reset();
        QVERIFY(runs.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(runs, QStringList{QStringLiteral("inner@0")});
        // Asked inside a wait that another wait follows in the same step: posted when
        // the first returns, so the second's loop runs it (at depth 1).
        runs.clear();
        QTimer::singleShot(0, [&] { ask(QStringLiteral("first")); });
        WaitWithEvents(30);
        WaitWithEvents(30);
        QCOMPARE(runs, QStringList{QStringLiteral("first@1")});
    }
};

TW_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
