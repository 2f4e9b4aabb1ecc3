// The manual reading against the instrument simulator: the wizard and the reading
// window run modally on their own timer (questions answered by script), over
// loopback TCP and a pseudo-terminal; the files they leave are compared byte for
// byte with what the unit holds, with the report and the recovery list.
#include "TestMain.h"
#include "TextChecks.h"

#include "../engine/EngineFixtures.h"
#include "../engine/SimHarness.h"
#include "../scheduler/SchedulerRig.h"
#include "link/ArchiveFiles.h"
#include "link/ReadingRecovery.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "panel/ReadArchiveName.h"
#include "panel/ReadArchives.h"
#include "panel/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/ElidedLabel.h"
#include "platform/Registry.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QStackedWidget>
#include <QMessageBox>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace tw;
using namespace enginetest;

Q_DECLARE_METATYPE(enginetest::SimLine)

namespace {

QByteArray bytesOf(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return b;
}

// An archive's content as the unit holds it (VQM: with its size and count).
QByteArray content(int module, int archive, int size)
{
    if (size <= 0)
        return QByteArray();
    if (module != mtVQM)
        return bytesOf(size, archive + 1);
    QByteArray data = vqmArchiveData(archive, std::max(1, size / 32), 32, 0);
    const int lead = archive == kWaveformsArchive ? 9 : 8;
    data.replace(lead, data.size() - lead, bytesOf(int(data.size()) - lead, archive + 1));
    return data;
}

QJsonObject fault(const QString &kind, int code, int archive = -1, int block = -1, int count = 1)
{
    QJsonObject f{{QStringLiteral("kind"), kind}, {QStringLiteral("code"), code}, {QStringLiteral("count"), count}};
    if (archive >= 0)
        f[QStringLiteral("archive")] = archive;
    if (block >= 0)
        f[QStringLiteral("block")] = block;
    return f;
}

QJsonObject skipFirst(QJsonObject f)
{
    f[QStringLiteral("skip")] = 1;
    return f;
}

const char *const kModules[] = {"PWH", "TRS", "VQM", "FLK"};

// The calls a stand-in recorded, once it has recorded `expected` of them (a
// started program writes its record when it runs).
QList<QJsonObject> standInCalls(const QString &program, int expected)
{
    QList<QJsonObject> out;
    for (const QByteArray &l : twtest::waitForLines(program + QStringLiteral(".calls"), expected))
        if (!l.trimmed().isEmpty())
            out << QJsonDocument::fromJson(l).object();
    return out;
}

// One unit, a node for it, the recovery list, and the reading's surroundings.
struct Rig {
    SimUnit sim;
    SimLink line;
    QTemporaryDir home;
    std::unique_ptr<TSiteDatabase> db;
    TReadingEnv env;
    TReadingSource source;
    TNodeDescr node;
    QMap<int, QByteArray> archives;
    int module = mtPWH;
    int restores = 0;

    // Script of the wizard (a report name other than the default, the options)
    // and of the reading window.
    QString name;
    bool erase = false;
    bool kzb = false;
    bool cancelWizard = false;
    std::function<bool(TReadForm &)> abortWhen;
    // Called after each step of the window.
    std::function<void(TReadForm &)> eachStep;
    bool useCloseBox = false;
    // The close box pressed while a step waits for the unit, once this holds.
    std::function<bool(TReadForm &)> closeInStepWhen;
    // Abort pressed while a step waits for the unit, once this holds.
    std::function<bool(TReadForm &)> abortInStepWhen;
    // What the window showed.
    QStringList rows;
    QStringList rates; // the transfer rates the rows showed last
    bool closedItself = false;
    bool closeIsDefault = false; // at the end of a window that stayed open
    bool reportInView = true;    // the Report column's title in view on every step
    // The texts the window did not show whole at some step of its run.
    QStringList cut;
    int windows = 0;
    int frozen = 0; // windows that ended with their painting held
    int heldSteps = 0; // steps after which the window would not have painted

    QString folder() const { return home.path() + QStringLiteral("/Archives/"); }

    bool start(int mod, const QMap<int, QByteArray> &held, SimLine kind, const QJsonArray &faults = {},
               const QJsonObject &extra = {})
    {
        if (!startUnit(mod, held, kind, faults, extra))
            return false;
        QDir().mkpath(folder());
        QDir().mkpath(home.path() + QStringLiteral("/bin"));
        db = std::make_unique<TSiteDatabase>(home.path(), 1, home.path() + QStringLiteral("/bin/"));
        node.Name = QStringLiteral("Site1");
        node.Description = QStringLiteral("North feeder");
        node.ArchivesSeed = QStringLiteral("Site1");
        node.ArchivesPath = home.path() + QStringLiteral("/Archives");
        node.Ras.tcpmode = kind == SimLine::Tcp ? 1 : 0;
        node.Ras.tcpipeth = QStringLiteral("127.0.0.1");
        source.Node = &node;
        db->AddNode(std::make_unique<TNodeDescr>(node)); // the Sites Map's
        source.ProgramFolder = home.path() + QLatin1Char('/');
        source.KzbLoaderPath = home.path() + QStringLiteral("/bin/");
        env.Link = &line.link;
        env.Db = db.get();
        env.ReconnectSocket = [this] { return line.reconnect(); };
        env.RestoreSocket = [this](const QString &) {
            ++restores;
            return line.reconnect();
        };
        env.ConverterFolder = home.path() + QStringLiteral("/bin/");
        return true;
    }

    // The unit (re)started with `held` and the line opened to it; the site, the
    // list and the files stay.
    bool startUnit(int mod, const QMap<int, QByteArray> &held, SimLine kind, const QJsonArray &faults = {},
                   const QJsonObject &extra = {})
    {
        if (line.link.OnLine)
            line.close();
        sim.stop();
        module = mod;
        archives = held;
        QJsonObject config = extra;
        config[QStringLiteral("model")] = QLatin1String(kModules[mod]);
        QJsonArray list;
        for (int i = 0; i < ArchivePositionCount(mod); ++i) {
            const QByteArray c = held.value(i);
            const int records = c.isEmpty() ? 0 : mod == mtVQM ? int(getU32(c, i == kWaveformsArchive ? 5 : 4)) : 10;
            list.append(QJsonObject{{QStringLiteral("file"), sim.writeFile(QStringLiteral("a%1.bin").arg(i), c)},
                                    {QStringLiteral("records"), records}});
        }
        config[QStringLiteral("archives")] = list;
        if (!faults.isEmpty())
            config[QStringLiteral("faults")] = faults;
        QString error;
        if (!sim.start(config, kind, 0, &error) || !line.open(sim) || !line.readUnit(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        line.link.TimeScale = 0.02;
        return true;
    }

    QString installStandIn(const QString &name) const
    {
        const QString target = home.path() + QStringLiteral("/bin/") + name;
        QFile::remove(target);
        QFile::copy(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin"),
                    target);
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return target;
    }

    int runWizard(TArchiveForm &w)
    {
        if (cancelWizard)
            return mrCancel;
        if (!name.isEmpty())
            w.EditName->setText(name);
        w.CBoxReset->setChecked(erase);
        w.CBoxKzb->setChecked(kzb);
        if (kzb)
            w.BtnLogin->click();
        w.BtnNext->click();
        if (w.BtnFinish->isHidden())
            return mrCancel;
        w.BtnFinish->click();
        return w.result();
    }

    int runReading(TReadForm &f)
    {
        ++windows;
        rates.clear();
        // The abort comes between two steps, as a click does.
        QObject::connect(f.TimerRead, &QTimer::timeout, &f, [this, &f] {
            // A window manager may ask for a paint at any moment (the first one as
            // the window shows): the window takes it between any two steps.
            if (!f.updatesEnabled())
                ++heldSteps;
            // The rate shows in the archive's row until the row's result replaces it.
            if (f.CurrentItem && f.CurrentItem->text(1).endsWith(QLatin1String("/s")))
                rates << f.CurrentItem->text(1);
            for (const QString &text : twtest::cutTexts(&f))
                if (!cut.contains(text))
                    cut << text;
            const QHeaderView *header = f.ListBuild->header();
            if (header->sectionViewportPosition(1) + header->sectionSizeHint(1) > f.ListBuild->viewport()->width())
                reportInView = false;
            if (eachStep)
                eachStep(f);
            if (abortWhen && f.Running() && abortWhen(f)) {
                abortWhen = {};
                if (useCloseBox)
                    f.reject();
                else
                    f.BtnAbortClick();
            }
        });
        QTimer inStep;
        inStep.setInterval(2);
        QObject::connect(&inStep, &QTimer::timeout, &f, [this, &f] {
            if (closeInStepWhen && f.Running() && line.link.Waiting() && closeInStepWhen(f)) {
                closeInStepWhen = {};
                f.close();
            }
            if (abortInStepWhen && f.Running() && line.link.Waiting() && abortInStepWhen(f)) {
                abortInStepWhen = {};
                f.BtnAbortClick();
            }
        });
        inStep.start();
        f.show();
        QElapsedTimer t;
        t.start();
        while (f.isVisible() && f.Running() && t.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        closedItself = !f.isVisible();
        closeIsDefault = f.isVisible() && f.BtnClose->isVisible() && f.BtnClose->isDefault();
        if (!f.updatesEnabled())
            ++frozen;
        inStep.stop();
        rows.clear();
        for (int i = 0; i < f.ListBuild->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = f.ListBuild->topLevelItem(i);
            rows << (item->text(1).isEmpty() || item->text(1).endsWith(QLatin1String("/s"))
                         ? item->text(0)
                         : item->text(0) + QStringLiteral(" | ") + item->text(1));
        }
        if (f.isVisible())
            f.done(mrOk);
        return f.result();
    }

    ModalRunner runner()
    {
        return [this](QDialog *d) -> int {
            if (auto *w = qobject_cast<TArchiveForm *>(d))
                return runWizard(*w);
            if (auto *f = qobject_cast<TReadForm *>(d))
                return runReading(*f);
            return mrCancel;
        };
    }

    // A reading for the loader: its login is asked for and given.
    bool readForTheLoader(const QList<int> &selected)
    {
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADVANCED");
            kzb.Password = QStringLiteral("00FF");
            return true;
        });
        const bool done = read(selected);
        TArchiveForm::setLoginPrompt(nullptr);
        return done;
    }

    bool read(const QList<int> &selected)
    {
        std::array<quint8, 14> flags{};
        for (int a : selected)
            flags[size_t(a)] = 1;
        twtest::ScriptedModal modal(runner());
        return StartArchiveReading(nullptr, env, source, module, flags);
    }

    // A reading of archive 0 aborted once past `bytes`, its data kept: an entry to
    // continue.
    void readAbortedPast(int bytes, twtest::ScriptedMessages &answers)
    {
        abortWhen = [bytes](TReadForm &f) { return f.Record()->BytesRead > bytes; };
        answers.push(mrYes); // abort
        answers.push(mrYes); // keep
        read({0});
    }

    void resume(int index)
    {
        twtest::ScriptedModal modal(runner());
        StartRecoveryReading(nullptr, env, source.RecorderOn, source.ArchiveRecorder, db->Recoveries()[index]->ReportFile);
    }

    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    QByteArray file(const QString &n) const { return twtest::readFile(folder() + n); }
    int requests(int code) const { return int(sim.requests(code).size()); }
};

// A PWH reading of archive 0 named "Site1" in `dir`, for the name wizard.
TRecovDescr pwhReading(const QTemporaryDir &dir)
{
    TRecovDescr r;
    r.ModuleType = mtPWH;
    r.ReadArchive[0] = 1;
    r.ReportFile = dir.filePath(QStringLiteral("Site1"));
    return r;
}

// The window shown and active, as the operator finds it.
bool showActive(QWidget &w)
{
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

const QString kStem = QStringLiteral("Site1_140305_0907");
constexpr int kEmptied = -1000000;
TDateTime readTime() { return EncodeDate(2014, 3, 5) + EncodeTime(9, 7, 12, 0); }

// The report of a reading of Site1 at readTime(): lines 17 to 24 given.
QByteArray report(const TUnitLink &link, const QStringList &archiveLines)
{
    QStringList lines{QStringLiteral("Vesk files."), QStringLiteral("Site1"), QStringLiteral("North feeder"),
                      fromAnsiField(link.UnitTexts.SerialNumber, sizeof link.UnitTexts.SerialNumber),
                      QStringLiteral("05/03/2014 09:07:12"),
                      fromAnsiField(link.UnitTexts.CpuFirmware, sizeof link.UnitTexts.CpuFirmware)};
    for (int i = 0; i < 10; ++i)
        lines << QString();
    lines << archiveLines << QStringLiteral("END");
    return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
}

} // namespace

class TestReading : public QObject {
    Q_OBJECT

    twtest::ScriptedMessages *messages = nullptr;

private Q_SLOTS:
    void init()
    {
        setNowOverride(readTime());
        messages->clear();
        setFreeDiskSpaceOverride(-1);
    }
    void cleanup() { setNowOverride(0); }

    // Whole readings: files equal the unit's archives, the report, no entry.
    void readings_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("sizes"); // per archive; -1 not selected
        QTest::addColumn<SimLine>("line");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("converter"); // the converter program is installed
        QTest::newRow("PWH 0-2, 1 empty, tcp") << int(mtPWH) << QList<int>{21000, 0, 9000, -1} << SimLine::Tcp << false
                                               << true;
        QTest::newRow("PWH 0-2, 1 empty, pty") << int(mtPWH) << QList<int>{21000, 0, 9000, -1} << SimLine::Pty << false
                                               << true;
        QTest::newRow("TRS both, erased") << int(mtTRS) << QList<int>{5000, 12000} << SimLine::Tcp << true << true;
        const QList<int> vqm{9000, -1, 0, 3000, -1, 2400, -1, -1, -1, -1};
        QTest::newRow("VQM container") << int(mtVQM) << vqm << SimLine::Tcp << false << true;
        // No converter: nothing to convert, and no error after a reading that succeeded.
        QTest::newRow("VQM container, no converter") << int(mtVQM) << vqm << SimLine::Tcp << false << false;
    }
    void readings()
    {
        QFETCH(int, module);
        QFETCH(QList<int>, sizes);
        QFETCH(SimLine, line);
        QFETCH(bool, erase);
        QFETCH(bool, converter);
        QMap<int, QByteArray> held;
        QList<int> selected;
        for (int i = 0; i < sizes.size(); ++i) {
            held[i] = content(module, i, std::max(sizes[i], 0));
            if (sizes[i] >= 0)
                selected << i;
        }
        Rig rig;
        QVERIFY(rig.start(module, held, line));
        rig.erase = erase;
        const QString standIn = converter ? rig.installStandIn(kConverterProgramName) : QString();
        QVERIFY(rig.read(selected));
        QVERIFY2(!rig.rows.join(QLatin1Char('\n')).contains(QLatin1String("Error")),
                 qPrintable(rig.rows.join(QLatin1Char('\n'))));

        // Only a converter that took over closes the window: else the result
        // stays to be read, Close the default.
        const bool converted = module == mtVQM && converter;
        QVERIFY2(rig.closedItself == converted, qPrintable(rig.rows.join(QLatin1Char('\n'))));
        QCOMPARE(rig.closeIsDefault, !converted);
        QCOMPARE(rig.frozen, 0);
        QCOMPARE(rig.heldSteps, 0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QVERIFY(rig.rows.contains(QStringLiteral("Operation completed successfully.")));
        // Every row's activity and result show whole while the reading runs.
        QVERIFY2(rig.cut.isEmpty(), qPrintable(rig.cut.join(QLatin1Char('\n'))));
        QStringList expected{kStem + QStringLiteral(".qvl")};
        if (module == mtVQM) {
            expected << kStem + QStringLiteral(".rpy");
            QCOMPARE(rig.file(kStem + QStringLiteral(".rpy")), expectedContainer(selected, held));
            if (converter) {
                const QList<QJsonObject> calls = standInCalls(standIn, 1);
                QCOMPARE(calls.size(), 1);
                QCOMPARE(calls.first().value(QStringLiteral("argv")).toArray(),
                         QJsonArray{rig.folder() + kStem + QStringLiteral(".rpy")});
            }
        } else {
            for (int a : selected) {
                const QString n = kStem + ArchiveFileExtension(module, a);
                if (held[a].isEmpty()) {
                    QVERIFY(rig.rows.contains(QStringLiteral("Reading %1 : | empty").arg(ArchiveLabel(module, a))));
                    continue;
                }
                expected << n;
                QCOMPARE(rig.file(n), held[a]);
            }
            QVERIFY(!QFile::exists(standIn + QStringLiteral(".calls")));
        }
        expected.sort();
        QCOMPARE(rig.files(), expected);
        QCOMPARE(rig.requests(0x34), erase ? int(selected.size()) : 0);
        if (module == mtPWH) {
            const auto ok = [](const QString &label, const QString &ext) {
                return label + QStringLiteral(" = \"") + kStem + ext + QStringLiteral("\" -> ok");
            };
            QCOMPARE(rig.file(kStem + QStringLiteral(".qvl")),
                     report(rig.line.link,
                            {ok(QStringLiteral("Wattmeter Measures"), QStringLiteral(".wms")),
                             // Given empty: read, with no file to name.
                             QStringLiteral("Wattmeter Alarms = "),
                             ok(QStringLiteral("Harmonics Measures"), QStringLiteral(".hms")),
                             QStringLiteral("Harmonics Alarms = "), QStringLiteral("Transient Events = "),
                             QStringLiteral("RMS Measures = "), QStringLiteral("Repository = "),
                             QStringLiteral("Flicker Measures = ")}));
        }
    }

    // A new reading whose every selected archive the unit gives empty read
    // nothing, as a session's does: no report, container or entry is left of
    // it, nothing goes to the loader or the converter, and the last row says so.
    // (An archive not selected holds data.)
    void selectedArchivesAllEmpty_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("kzb");
        QTest::newRow("PWH") << int(mtPWH) << QList<int>{0, 2} << false;
        QTest::newRow("PWH, for the loader") << int(mtPWH) << QList<int>{0} << true;
        QTest::newRow("VQM, for the loader") << int(mtVQM) << QList<int>{0, 3} << true;
    }
    void selectedArchivesAllEmpty()
    {
        QFETCH(int, module);
        QFETCH(QList<int>, selected);
        QFETCH(bool, kzb);
        Rig rig;
        QVERIFY(rig.start(module, {{1, content(module, 1, 3000)}}, SimLine::Tcp));
        const QString loader = rig.installStandIn(kLoaderProgramName);
        const QString converter = rig.installStandIn(kConverterProgramName);
        rig.env.WaitForLoader = true;
        rig.kzb = kzb;
        QVERIFY(kzb ? rig.readForTheLoader(selected) : rig.read(selected));
        const QString all = rig.rows.join(QLatin1Char('\n'));
        for (int a : selected)
            QVERIFY2(rig.rows.contains(QStringLiteral("Reading %1 : | empty").arg(ArchiveLabel(module, a))),
                     qPrintable(all));
        QCOMPARE(rig.rows.last(), QStringLiteral("Operation completed: every archive selected is empty. Nothing is "
                                                 "read, and no reading is filed."));
        QVERIFY2(!all.contains(QLatin1String("KZB")) && !all.contains(QLatin1String("Operation completed successfully")),
                 qPrintable(all));
        QVERIFY(!rig.closedItself);
        QVERIFY(rig.closeIsDefault);
        QCOMPARE(rig.files(), QStringList());
        QCOMPARE(rig.db->RecoveryCount(), 0);
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadRecoveryFile();
        reloaded.LoadKzbRecoveryFile();
        QCOMPARE(reloaded.RecoveryCount(), 0);
        QCOMPARE(reloaded.KzbRecoveryCount(), 0);
        QVERIFY(!QFile::exists(loader + QStringLiteral(".calls")));
        QVERIFY(!QFile::exists(converter + QStringLiteral(".calls")));
        // The name is free again: the next reading of the node takes it.
        QVERIFY(rig.startUnit(module, {{0, content(module, 0, 2000)}}, SimLine::Tcp));
        rig.kzb = false;
        QVERIFY(rig.read({0}));
        QVERIFY(rig.files().contains(kStem + QStringLiteral(".qvl")));
    }

    // The recorders: switched off and on around a new reading when recording, the
    // question only when a continued entry's first state differs, never for VQM.
    void recorders_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("switches");
        QTest::newRow("PWH recording") << int(mtPWH) << true << 2;
        QTest::newRow("PWH stopped") << int(mtPWH) << false << 0;
        QTest::newRow("VQM recording") << int(mtVQM) << true << 0;
    }
    void recorders()
    {
        QFETCH(int, module);
        QFETCH(bool, on);
        QFETCH(int, switches);
        Rig rig;
        QVERIFY(rig.start(module, {{0, content(module, 0, 3000)}}, SimLine::Tcp));
        rig.source.RecorderOn = on;
        rig.source.ArchiveRecorder[0] = on;
        QVERIFY(rig.read({0}));
        QCOMPARE(rig.requests(0x36), switches);
        QCOMPARE(messageLog().size(), size_t(0));
    }

    void recorderQuestionOnResume_data()
    {
        QTest::addColumn<bool>("firstOn");
        QTest::addColumn<bool>("nowOn");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("switches");
        QTest::newRow("on, now off, Yes") << true << false << int(mrYes) << true << 1;
        QTest::newRow("on, now off, No") << true << false << int(mrNo) << true << 0;
        QTest::newRow("on both") << true << true << int(mrYes) << false << 2;
        QTest::newRow("off both") << false << false << int(mrYes) << false << 0;
    }
    void recorderQuestionOnResume()
    {
        QFETCH(bool, firstOn);
        QFETCH(bool, nowOn);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(int, switches);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}}, SimLine::Tcp));
        auto entry = std::make_unique<TRecovDescr>();
        entry->ReportFile = rig.folder() + kStem + QStringLiteral(".qvl");
        entry->NodeName = QStringLiteral("Site1");
        entry->ModuleType = mtPWH;
        entry->ReadArchive[0] = 1;
        entry->ArchiveSize = 3000;
        entry->ArchiveFiles = QStringList{kStem + QStringLiteral(".wms"), QString(), QString(), QString()};
        entry->FirstRecorderOn = firstOn;
        entry->FirstArchiveRecorder[0] = firstOn;
        QVERIFY(rig.db->Recoveries().Add(std::move(entry)));
        rig.source.RecorderOn = nowOn;
        rig.source.ArchiveRecorder[0] = nowOn;
        if (asked)
            messages->push(answer);
        rig.resume(0);
        const bool question = !messageLog().empty()
            && messageLog().back().text == QStringLiteral("Recorder status is changed. Do you want to enable recorder ?");
        QCOMPARE(question, asked);
        QCOMPARE(rig.requests(0x36), switches);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), content(mtPWH, 0, 3000));
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // Failures after data was written: the report and the entry stay; before
    // anything was written: neither.
    void failures_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("report");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<bool>("allRead"); // the entry's archive is in its file whole
        QTest::newRow("block lost three times") << int(mtPWH) << QJsonArray{fault(QStringLiteral("no_answer"), 8, -1, 1, 0)}
                                                << false << QString() << true << true << false;
        QTest::newRow("eleven bad VQM blocks")
            << int(mtVQM) << QJsonArray{fault(QStringLiteral("wrong_block"), 8, 0, 1, 11)} << false
            << QStringLiteral("Error reading archives. Error on received data block (wrong sequence number).") << true
            << true << false;
        QTest::newRow("status fails") << int(mtPWH) << QJsonArray{skipFirst(fault(QStringLiteral("no_answer"), 2, -1, -1, 0))}
                                      << false << QString() << false << false << false;
        QTest::newRow("recorder off fails") << int(mtPWH)
                                            << QJsonArray{fault(QStringLiteral("no_answer"), 0x36, -1, -1, 0)} << false
                                            << QString() << false << false << false;
        // Data are on the disk: the report tells what they are.
        QTest::newRow("erase fails") << int(mtPWH) << QJsonArray{fault(QStringLiteral("no_answer"), 0x34, -1, -1, 0)}
                                     << true << QString() << true << false << false;
        // Every archive read, the reading not ended: it stays listed, its note
        // switching the recorders on at the next connection.
        QTest::newRow("recorder on fails") << int(mtPWH)
                                           << QJsonArray{skipFirst(fault(QStringLiteral("no_answer"), 0x36, -1, -1, 0))}
                                           << false << QString() << true << true << true;
        QTest::newRow("recorder on, the line lost")
            << int(mtPWH) << QJsonArray{skipFirst(fault(QStringLiteral("drop"), 0x36, -1, -1, 0))} << false << QString()
            << true << true << true;
    }
    void failures()
    {
        QFETCH(int, module);
        QFETCH(QJsonArray, faults);
        QFETCH(bool, erase);
        QFETCH(QString, error);
        QFETCH(bool, report);
        QFETCH(bool, entry);
        QFETCH(bool, allRead);
        Rig rig;
        QVERIFY(rig.start(module, {{0, content(module, 0, 40000)}}, SimLine::Tcp, faults));
        rig.source.RecorderOn = true;
        rig.source.ArchiveRecorder[0] = 1;
        rig.erase = erase;
        QVERIFY(!rig.read({0}));
        QVERIFY(rig.rows.contains(QStringLiteral("Operation aborted.")));
        if (!error.isEmpty())
            QVERIFY2(rig.rows.contains(error), qPrintable(rig.rows.join(QLatin1Char('\n'))));
        // A long activity leaves the Report column in view (the activity reads
        // whole in its tooltip); at the end Enter closes the window.
        QVERIFY(rig.reportInView);
        QVERIFY2(rig.cut.isEmpty(), qPrintable(rig.cut.join(QLatin1Char('\n'))));
        QVERIFY(rig.closeIsDefault);
        QCOMPARE(QFile::exists(rig.folder() + kStem + QStringLiteral(".qvl")), report);
        QCOMPARE(rig.frozen, 0);
        QCOMPARE(rig.db->RecoveryCount(), entry ? 1 : 0);
        if (entry) {
            const TRecovDescr &e = *rig.db->Recoveries()[0];
            QCOMPARE(e.ArchiveDone[0], quint8(allRead));
            if (allRead)
                QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), rig.archives[0]);
            else
                QVERIFY(e.BytesRead > 0);
        } else if (report) {
            QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), rig.archives[0]);
            QVERIFY(rig.file(kStem + QStringLiteral(".qvl")).contains(".wms\" -> ok"));
        }
    }

    void tenBadBlocksPass()
    {
        Rig rig;
        const QByteArray c = content(mtVQM, 0, 40000);
        QVERIFY(rig.start(mtVQM, {{0, c}}, SimLine::Tcp, {fault(QStringLiteral("wrong_block"), 8, 0, 1, 10)}));
        QVERIFY(rig.read({0}));
        QCOMPARE(rig.file(kStem + QStringLiteral(".rpy")), expectedContainer({0}, {{0, c}}));
    }

    // Abort: keeping gives an entry with its report, and a later run from the
    // entry completes the files; discarding leaves nothing but the report.
    void abortAndResume_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<SimLine>("line");
        QTest::addColumn<bool>("closeBox");
        QTest::addColumn<bool>("archiveEnd"); // the abort comes as an archive's last block is stored
        QTest::newRow("PWH tcp") << int(mtPWH) << SimLine::Tcp << false << false;
        QTest::newRow("PWH pty, close box") << int(mtPWH) << SimLine::Pty << true << false;
        QTest::newRow("PWH at an archive's end") << int(mtPWH) << SimLine::Tcp << false << true;
        QTest::newRow("VQM tcp") << int(mtVQM) << SimLine::Tcp << false << false;
        QTest::newRow("VQM at an archive's end") << int(mtVQM) << SimLine::Tcp << false << true;
    }
    void abortAndResume()
    {
        QFETCH(int, module);
        QFETCH(SimLine, line);
        QFETCH(bool, closeBox);
        QFETCH(bool, archiveEnd);
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(module, 0, 6000)}, {1, content(module, 1, 90000)}};
        QVERIFY(rig.start(module, held, line));
        rig.useCloseBox = closeBox;
        rig.abortWhen = [archiveEnd](TReadForm &f) {
            if (archiveEnd)
                return f.ReadState == TReadForm::rsArchiveDone && !f.Record()->ArchiveDone[0];
            return f.Record()->ArchiveDone[0] && f.Record()->BytesRead > 20000;
        };
        messages->push(mrYes); // abort
        messages->push(mrYes); // keep
        QVERIFY(rig.read({0, 1}));
        QVERIFY(rig.rows.contains(QStringLiteral("Operation aborted by user.")));
        QCOMPARE(rig.frozen, 0);
        QCOMPARE(rig.restores, line == SimLine::Tcp ? 1 : 0);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QVERIFY(QFile::exists(rig.folder() + kStem + QStringLiteral(".qvl")));
        QVERIFY(QFile::exists(rig.folder() + kStem + QStringLiteral(".tmp")) || (archiveEnd && module == mtPWH));
        // The entry is in the file at once.
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadRecoveryFile();
        QCOMPARE(reloaded.RecoveryCount(), 1);

        rig.resume(0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QVERIFY2(rig.cut.isEmpty(), qPrintable(rig.cut.join(QLatin1Char('\n'))));
        if (module == mtVQM) {
            QCOMPARE(rig.file(kStem + QStringLiteral(".rpy")), expectedContainer({0, 1}, held));
        } else {
            QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), held[0]);
            QCOMPARE(rig.file(kStem + QStringLiteral(".wal")), held[1]);
        }
        QVERIFY(!QFile::exists(rig.folder() + kStem + QStringLiteral(".tmp")));
        QVERIFY(rig.file(kStem + QStringLiteral(".qvl")).contains("-> ok\r\nWattmeter Alarms")
                || module == mtVQM);
    }

    void abortDiscarding()
    {
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 6000)}, {1, content(mtPWH, 1, 90000)}};
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp));
        rig.abortWhen = [](TReadForm &f) { return f.Record()->ArchiveDone[0] && f.Record()->BytesRead > 20000; };
        messages->push(mrYes); // abort
        messages->push(mrNo);  // discard
        QVERIFY(rig.read({0, 1}));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.files(), QStringList{kStem + QStringLiteral(".qvl")});
        // The report names no deleted file as read.
        QCOMPARE(rig.file(kStem + QStringLiteral(".qvl")),
                 report(rig.line.link,
                        {QStringLiteral("Wattmeter Measures = \"%1.wms\"").arg(kStem),
                         QStringLiteral("Wattmeter Alarms = \"%1.wal\"").arg(kStem),
                         QStringLiteral("Harmonics Measures = "), QStringLiteral("Harmonics Alarms = "),
                         QStringLiteral("Transient Events = "), QStringLiteral("RMS Measures = "),
                         QStringLiteral("Repository = "), QStringLiteral("Flicker Measures = ")}));
    }

    // Abort pressed while a step waits for the unit, then No to keeping what was
    // read: no erase goes out once Abort is pressed (nor while its question is
    // open), the archive the unit had already erased stays byte for byte with its
    // reading on the list, and what the unit still holds is deleted; a later run
    // completes the reading.
    void abortThenNoKeepsWhatTheUnitErased_data()
    {
        QTest::addColumn<int>("second"); // bytes of archive 1
        QTest::newRow("within an archive") << 90000;
        QTest::newRow("at an archive's last block") << 3000; // one block
    }
    void abortThenNoKeepsWhatTheUnitErased()
    {
        QFETCH(int, second);
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 6000)}, {1, content(mtPWH, 1, second)}};
        QJsonObject slow = fault(QStringLiteral("delay"), 8, 1, -1, 0);
        slow.insert(QStringLiteral("ms"), 60);
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp, {slow}));
        rig.erase = true;
        rig.abortInStepWhen = [second](TReadForm &f) {
            return f.ArchiveDescr()->CurrentArchive == 1 && f.ReadState == TReadForm::rsReadBlock
                && (second < 8000 || f.Record()->BytesRead > 20000);
        };
        twtest::ScriptedMessages answers; // its own, replaced by the answers below
        int erasesAtClick = -1, erasesAtAnswer = -1;
        tw::setMessageAnswerer([&](const MessageRecord &box) {
            if (box.text != LoadStr(IDS_RD_ASK_ABORT))
                return int(box.text == LoadStr(IDS_RD_ASK_KEEP) ? mrNo : mrYes);
            // The question stays open a while: nothing of the reading goes on.
            erasesAtClick = rig.requests(0x34);
            QElapsedTimer open;
            open.start();
            while (open.elapsed() < 400)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            erasesAtAnswer = rig.requests(0x34);
            return int(mrYes);
        });
        rig.read({0, 1});
        QCOMPARE(erasesAtClick, 1);
        QCOMPARE(erasesAtAnswer, 1);
        QCOMPARE(rig.requests(0x34), 1);
        QVERIFY2(rig.rows.contains(LoadStr(IDS_RD_ERASED_KEPT)), qPrintable(rig.rows.join(QLatin1Char('\n'))));
        QCOMPARE(rig.files(), (QStringList{kStem + QStringLiteral(".qvl"), kStem + QStringLiteral(".wms")}));
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), held[0]);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr entry = *rig.db->Recoveries()[0];
        QCOMPARE(entry.ArchiveDone[0], quint8(1));
        QCOMPARE(entry.ArchiveDone[1], quint8(0));
        const QByteArray report = rig.file(kStem + QStringLiteral(".qvl"));
        QVERIFY2(report.contains("\"" + kStem.toLatin1() + ".wms\" -> ok\r\n"), report.constData());
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadRecoveryFile();
        QCOMPARE(reloaded.RecoveryCount(), 1);

        // The unit holds archive 1 still: a recovery run reads it whole.
        rig.resume(0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), held[0]);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wal")), held[1]);
    }

    // Abort pressed while a step waits for the unit, then No to "Abort operation
    // ?": the reading goes on to its end.
    void abortDeclinedDuringAStepGoesOn()
    {
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 6000)}, {1, content(mtPWH, 1, 30000)}};
        QJsonObject slow = fault(QStringLiteral("delay"), 8, 1, -1, 0);
        slow.insert(QStringLiteral("ms"), 60);
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp, {slow}));
        rig.erase = true;
        rig.abortInStepWhen = [](TReadForm &f) {
            return f.ArchiveDescr()->CurrentArchive == 1 && f.ReadState == TReadForm::rsReadBlock;
        };
        messages->push(mrNo); // not aborted
        QVERIFY(rig.read({0, 1}));
        QVERIFY2(rig.rows.contains(QStringLiteral("Operation completed successfully.")),
                 qPrintable(rig.rows.join(QLatin1Char('\n'))));
        QCOMPARE(messages->texts(), QStringList{LoadStr(IDS_RD_ASK_ABORT)});
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), held[0]);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wal")), held[1]);
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // A reading handed to the loader replaces the node's earlier readings on the
    // list, except one whose archive only this computer holds (erased on the
    // unit): that one stays with its files as they were. A line names each.
    void loaderReadingKeepsAReadingTheUnitErased()
    {
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 6000)}, {1, content(mtPWH, 1, 90000)}};
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp));
        rig.erase = true;
        rig.abortWhen = [](TReadForm &f) { return f.Record()->ArchiveDone[0] && f.Record()->BytesRead > 20000; };
        messages->push(mrYes); // abort
        messages->push(mrYes); // keep
        QVERIFY(rig.read({0, 1}));
        QCOMPARE(rig.requests(0x34), 1);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const QString kept = rig.db->Recoveries()[0]->ReportFile;
        QMap<QString, QByteArray> before;
        for (const QString &name : rig.files())
            before.insert(name, rig.file(name));
        auto stale = std::make_unique<TRecovDescr>();
        stale->NodeName = QStringLiteral("Site1");
        stale->ReportFile = rig.folder() + QStringLiteral("old.qvl");
        rig.db->Recoveries().Add(std::move(stale));

        rig.installStandIn(kLoaderProgramName);
        rig.kzb = true;
        rig.erase = false;
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADVANCED");
            kzb.Password = QStringLiteral("00FF");
            return true;
        });
        messages->clear();
        const bool read = rig.read({1});
        TArchiveForm::setLoginPrompt(nullptr);
        QVERIFY(read);
        QCOMPARE(rig.windows, 2);
        QVERIFY2(rig.rows.contains(QStringLiteral("Reading <") + rig.folder() + QStringLiteral("old.qvl> of node <Site1> "
                                                                                         "removed from the recovery list: "
                                                                                         "nothing of it is kept only on "
                                                                                         "this computer.")),
                 qPrintable(rig.rows.join(QLatin1Char('\n'))));
        QVERIFY2(rig.rows.contains(QStringLiteral("Reading <") + kept
                                   + QStringLiteral("> of node <Site1> stays on the recovery list: archives it read "
                                                    "may have been erased on the unit since.")),
                 qPrintable(rig.rows.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, kept);
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadRecoveryFile();
        QCOMPARE(reloaded.RecoveryCount(), 1);
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(rig.file(it.key()), it.value());
        QCOMPARE(rig.file(kStem + QStringLiteral("_2.wal")), held[1]);
    }

    // Two readings of a node in one minute leave two readings: the second takes
    // "_2" while the first is kept on the list, and the first's name, typed in, is
    // refused after Yes. The kept reading then completes byte for byte.
    void twoReadingsInOneMinute()
    {
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 6000)}, {1, content(mtPWH, 1, 90000)}};
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp));
        rig.abortWhen = [](TReadForm &f) { return f.Record()->ArchiveDone[0] && f.Record()->BytesRead > 20000; };
        messages->push(mrYes); // abort
        messages->push(mrYes); // keep
        QVERIFY(rig.read({0, 1}));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const QString kept = rig.folder() + kStem;
        const QByteArray keptTemp = rig.file(kStem + QStringLiteral(".tmp"));
        const QByteArray keptReport = rig.file(kStem + QStringLiteral(".qvl"));
        QVERIFY(!keptTemp.isEmpty() && !keptReport.isEmpty());

        messages->clear();
        QVERIFY(rig.read({0, 1}));
        QVERIFY(rig.rows.contains(QStringLiteral("Operation completed successfully.")));
        QCOMPARE(messages->count(), 0); // no question about the first reading's files
        QCOMPARE(rig.file(kStem + QStringLiteral("_2.wms")), held[0]);
        QCOMPARE(rig.file(kStem + QStringLiteral("_2.wal")), held[1]);
        QVERIFY(QFile::exists(rig.folder() + kStem + QStringLiteral("_2.qvl")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, kept + QStringLiteral(".qvl"));

        // The kept reading's name, typed in: Yes is refused, nothing is deleted.
        rig.name = kept + QStringLiteral(".qvl");
        messages->push(mrYes); // "File already exists. Overwrite ?"
        QVERIFY(rig.read({0, 1}));
        QCOMPARE(rig.windows, 2);
        QVERIFY2(messages->lastText().contains(QStringLiteral("kept on the recovery list")),
                 qPrintable(messages->lastText()));
        QCOMPARE(rig.file(kStem + QStringLiteral(".tmp")), keptTemp);
        QCOMPARE(rig.file(kStem + QStringLiteral(".qvl")), keptReport);
        QCOMPARE(rig.db->RecoveryCount(), 1);

        rig.resume(0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), held[0]);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wal")), held[1]);
        QCOMPARE(rig.file(kStem + QStringLiteral("_2.wms")), held[0]);
    }

    // A kept reading whose node has left the Sites Map is not continued: the run
    // says so before its window opens and reads nothing; the entry stays.
    void resumeOfAGoneNode()
    {
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 60000)}}, SimLine::Tcp));
        rig.readAbortedPast(20000, *messages);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        int index = -1;
        QVERIFY(rig.db->FindNode(QStringLiteral("Site1"), index));
        rig.db->Nodes().Delete(index);
        messages->clear();
        const int blocks = rig.requests(0x08);
        rig.resume(0);
        QCOMPARE(rig.windows, 1);
        QCOMPARE(rig.requests(0x08), blocks);
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("Cannot find node <Site1> on Sites Map list: the reading "
                                                               "is not continued. It stays on the recovery list.")});
        QCOMPARE(rig.db->RecoveryCount(), 1);
    }

    // Whatever ends a reading early gives the unit back the recorders the reading
    // switched off, while the line is open; when that fails the window says so.
    void recordersBackOnAfterAnEarlyEnd_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<bool>("back");
        QTest::newRow("abort, keep") << "keep" << QJsonArray{} << true;
        QTest::newRow("abort, discard") << "discard" << QJsonArray{} << true;
        QTest::newRow("abort, close box in a step") << "close" << QJsonArray{} << true;
        QTest::newRow("block lost three times")
            << "fail" << QJsonArray{fault(QStringLiteral("no_answer"), 8, -1, 3, 0)} << true;
        QTest::newRow("status fails")
            << "fail" << QJsonArray{skipFirst(fault(QStringLiteral("no_answer"), 2, -1, -1, 0))} << true;
        QTest::newRow("erase fails") << "erase" << QJsonArray{fault(QStringLiteral("no_answer"), 0x34, -1, -1, 0)}
                                     << true;
        QTest::newRow("the unit refuses, abort")
            << "keep" << QJsonArray{skipFirst(fault(QStringLiteral("no_answer"), 0x36, -1, -1, 0))} << false;
        QTest::newRow("the reading's own step fails")
            << "fail" << QJsonArray{skipFirst(fault(QStringLiteral("no_answer"), 0x36, -1, -1, 0))} << false;
    }
    void recordersBackOnAfterAnEarlyEnd()
    {
        QFETCH(QString, end);
        QFETCH(QJsonArray, faults);
        QFETCH(bool, back);
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 6000)}, {1, content(mtPWH, 1, 90000)}};
        faults.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("delay")}, {QStringLiteral("code"), 8},
                                  {QStringLiteral("ms"), 5}, {QStringLiteral("count"), 0}});
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp, faults));
        rig.source.RecorderOn = true;
        rig.source.ArchiveRecorder = {1, 1, 0, 0};
        rig.erase = end == QLatin1String("erase");
        const auto midway = [](TReadForm &f) { return f.Record()->ArchiveDone[0] && f.Record()->BytesRead > 20000; };
        if (end == QLatin1String("close"))
            rig.closeInStepWhen = midway;
        else if (end == QLatin1String("keep") || end == QLatin1String("discard"))
            rig.abortWhen = midway;
        const bool aborted = rig.abortWhen || rig.closeInStepWhen;
        if (aborted) {
            messages->push(mrYes);                                             // abort
            messages->push(end == QLatin1String("discard") ? mrNo : mrYes); // keep
        }
        rig.read({0, 1});
        const QString rows = rig.rows.join(QLatin1Char('\n'));
        const QList<QJsonObject> switches = rig.sim.requests(0x36, 2);
        QVERIFY2(switches.size() >= 2, qPrintable(rows));
        QCOMPARE(switches.first().value(QStringLiteral("mask")).toInt(), 0); // off for the reading
        if (back)
            QCOMPARE(switches.last().value(QStringLiteral("mask")).toInt(), 3); // both back on
        QVERIFY2(rows.contains(QStringLiteral("The unit's recorders could not be switched back on now: the next connection to the unit switches them on.")) != back,
                 qPrintable(rows));
        if (back)
            QVERIFY2(rows.contains(QStringLiteral("Enabling recorder... | done")), qPrintable(rows));
        if (aborted)
            QVERIFY2(rig.rows.contains(QStringLiteral("Operation aborted by user.")), qPrintable(rows));
        if (end == QLatin1String("close"))
            QVERIFY2(rig.closedItself, qPrintable(rows)); // the close box closes the window after its questions
        // The switch is tried twice at most after an early end (the reading's own
        // step three times, and then not again).
        QVERIFY2(switches.size() <= (end == QLatin1String("fail") && !back ? 4 : 3), qPrintable(rows));
    }

    // The transfer rate of a resumed archive counts only what this run read.
    void resumedRateCountsThisRun()
    {
        Rig rig;
        const QByteArray c = content(mtPWH, 0, 60000);
        QVERIFY(rig.start(mtPWH, {{0, c}}, SimLine::Tcp));
        rig.readAbortedPast(45000, *messages);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const int before = rig.db->Recoveries()[0]->BytesRead;
        QVERIFY(before > 45000);
        // Each block of the resumed run takes at least 40 ms.
        const QJsonObject slow{{QStringLiteral("kind"), QStringLiteral("delay")}, {QStringLiteral("code"), 8},
                               {QStringLiteral("ms"), 40}, {QStringLiteral("count"), 0}};
        QVERIFY(rig.startUnit(mtPWH, {{0, c}}, SimLine::Tcp, {slow}));
        rig.resume(0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), c);
        const int blocks = rig.requests(8);
        QVERIFY(blocks > 0);
        QVERIFY(!rig.rates.isEmpty());
        const double shown = rig.rates.last().section(QLatin1Char(' '), 0, 0).toDouble();
        // Bytes per millisecond = kBytes per second, one decimal shown: every rate
        // shown comes after a block's 40 ms at least, and this run reads no more
        // than what was left (counting the earlier run's bytes gives several times
        // more).
        const double ceiling = double(c.size() - before) / 40.0;
        QVERIFY2(shown <= ceiling + 0.05, qPrintable(QStringLiteral("%1 > %2").arg(shown).arg(ceiling)));
    }

    // Continuing an entry whose current archive changed on the unit. A run that
    // cannot go on (the archive now smaller or emptied, or the operator's No)
    // deletes nothing that was read: the entry stays as it was, with its partial
    // file byte for byte, and a row and the box say so.
    void recoveryCheck_data()
    {
        QTest::addColumn<int>("delta");   // unit size minus the entry's; -1000000: the archive emptied
        QTest::addColumn<int>("answer");  // to "changed. Continue ?"; 0: not asked
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("completed");
        const QString kept = QStringLiteral("The data read up to now are kept: the recovery stays on the list "
                                            "(\"Truncate and Repair\" makes an archive of them).");
        QTest::newRow("equal") << 0 << 0 << QString() << true;
        QTest::newRow("larger, Yes") << 100 << int(mrYes) << QString() << true;
        QTest::newRow("larger, No") << 100 << int(mrNo) << QString() << false;
        QTest::newRow("smaller") << -100 << 0
                                 << QStringLiteral("Operation aborted. The file to recovery has been modified.\nThe "
                                                   "recovery cannot be performed. ")
                + kept << false;
        QTest::newRow("zero") << kEmptied << 0
                              << QStringLiteral("Operation aborted. The file to recovery is empty.\n") + kept << false;
    }
    void recoveryCheck()
    {
        QFETCH(int, delta);
        QFETCH(int, answer);
        QFETCH(QString, error);
        QFETCH(bool, completed);
        Rig rig;
        const QByteArray c = content(mtPWH, 0, 60000);
        QVERIFY(rig.start(mtPWH, {{0, c}}, SimLine::Tcp));
        rig.readAbortedPast(10000, *messages);
        QVERIFY2(rig.db->RecoveryCount() == 1, qPrintable(rig.rows.join(QLatin1Char('\n')) + rig.files().join(QLatin1Char(' '))));
        if (delta == kEmptied)
            QVERIFY(rig.startUnit(mtPWH, {{0, QByteArray()}}, SimLine::Tcp));
        else
            rig.db->Recoveries()[0]->ArchiveSize -= delta;
        const TRecovDescr before = *rig.db->Recoveries()[0];
        const QByteArray partial = rig.file(kStem + QStringLiteral(".tmp"));
        QVERIFY(partial.size() >= 10000);
        clearMessageLog();
        if (answer)
            messages->push(answer);
        rig.resume(0);
        QCOMPARE(rig.db->RecoveryCount(), completed ? 0 : 1);
        QCOMPARE(QFile::exists(rig.folder() + kStem + QStringLiteral(".wms")), completed);
        if (completed) {
            QCOMPARE(rig.file(kStem + QStringLiteral(".wms")).size(), c.size());
            QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), c);
            QVERIFY(!QFile::exists(rig.folder() + kStem + QStringLiteral(".tmp")));
        } else {
            const TRecovDescr &after = *rig.db->Recoveries()[0];
            QCOMPARE(after.ReportFile, before.ReportFile);
            QCOMPARE(after.BytesRead, before.BytesRead);
            QCOMPARE(after.BlocksRead, before.BlocksRead);
            QCOMPARE(after.ArchiveSize, before.ArchiveSize);
            QCOMPARE(rig.file(kStem + QStringLiteral(".tmp")), partial);
            QVERIFY(QFileInfo(before.ReportFile).size() > 0);
            const QString rows = rig.rows.join(QLatin1Char('\n'));
            QVERIFY2(rows.contains(QStringLiteral("The archive cannot be read further. The data read up to now are "
                                                  "kept: the recovery stays on the list.")),
                     qPrintable(rows));
            QVERIFY2(!rows.contains(QStringLiteral("Operation completed successfully.")), qPrintable(rows));
        }
        if (!error.isEmpty()) {
            QCOMPARE(messageLog().size(), 1);
            QCOMPARE(messageLog().back().text, error);
        }
    }

    // Continuing an entry whose next archive the unit emptied before a byte of it
    // was read. When the entry's files hold an archive the unit erased after
    // reading it, the entry stays (with the words of a kept entry) and the run
    // ends as one that stopped; otherwise the entry goes, as the box says. Either
    // way the run completed nothing and does not say it did.
    void nextArchiveEmptiedBeforeItsFirstByte_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QString>("error");
        QTest::newRow("an erased archive is held")
            << true
            << QStringLiteral("Operation aborted. The file to recovery is empty.\nThe data read up to now are kept: the "
                              "recovery stays on the list (\"Truncate and Repair\" makes an archive of them).");
        QTest::newRow("nothing erased")
            << false
            << QStringLiteral("Operation aborted. The file to recovery is empty.\nThe recovery will be deleted from the "
                              "list.");
    }
    void nextArchiveEmptiedBeforeItsFirstByte()
    {
        QFETCH(bool, erase);
        QFETCH(QString, error);
        Rig rig;
        const QByteArray c0 = content(mtPWH, 0, 9000);
        QVERIFY(rig.start(mtPWH, {{0, c0}, {1, content(mtPWH, 1, 9000)}}, SimLine::Tcp));
        rig.erase = erase;
        rig.abortWhen = [](TReadForm &f) { return f.Record()->ArchiveDone[0] && f.ArchiveDescr()->CurrentArchive == 1; };
        messages->push(mrYes); // abort
        messages->push(mrYes); // keep
        rig.read({0, 1});
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->BytesRead, 0);
        QCOMPARE(rig.db->Recoveries()[0]->ArchiveSize, 9000);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), c0);
        QVERIFY(rig.startUnit(mtPWH, {{0, erase ? QByteArray() : c0}, {1, QByteArray()}}, SimLine::Tcp));
        clearMessageLog();
        rig.resume(0);
        QCOMPARE(messageLog().size(), 1);
        QCOMPARE(messageLog().back().text, error);
        QCOMPARE(rig.db->RecoveryCount(), erase ? 1 : 0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), c0);
        const QString rows = rig.rows.join(QLatin1Char('\n'));
        QVERIFY2(!rows.contains(QStringLiteral("Operation completed successfully.")), qPrintable(rows));
        QVERIFY2(rig.rows.endsWith(QStringLiteral("Operation aborted.")), qPrintable(rows));
        QCOMPARE(rows.contains(QStringLiteral("The archive cannot be read further. The data read up to now are kept")),
                 erase);
    }

    // An archive emptied on the unit while it is read: from the row that says
    // its data are kept on (a kill right after any row), the recovery list on the
    // disk names the reading with the archive cut and the bytes read, which its
    // partial file holds; whether the archive before was erased (its entry
    // listed, counting none of the cut archive) or not (no entry yet).
    void archiveEmptiedWhileReadIsOnTheDiskFirst_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::newRow("erase on") << true;
        QTest::newRow("erase off") << false;
    }
    void archiveEmptiedWhileReadIsOnTheDiskFirst()
    {
        QFETCH(bool, erase);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 9000)}, {1, content(mtPWH, 1, 30000)}}, SimLine::Tcp,
                          {fault(QStringLiteral("empty"), 0x08, 1, 1)}));
        rig.erase = erase;
        const QString key = rig.folder() + kStem + QStringLiteral(".qvl");
        const QString tmp = rig.folder() + kStem + QStringLiteral(".tmp");
        bool cutShown = false;
        QStringList lost;
        const auto look = [&](const QTreeWidget *list) {
            for (int i = 0; i < list->topLevelItemCount() && !cutShown; ++i)
                cutShown = list->topLevelItem(i)->text(0).contains(QStringLiteral("was emptied or cut while it was read"));
            if (!cutShown)
                return;
            TSiteDatabase disk(rig.home.path(), 1);
            disk.LoadRecoveryFile();
            int index = -1;
            if (!disk.FindRecovery(key, index) || !HoldsCutArchive(*disk.Recoveries()[index])
                || disk.Recoveries()[index]->BytesRead != QFileInfo(tmp).size())
                lost << list->topLevelItem(list->topLevelItemCount() - 1)->text(0);
        };
        bool hooked = false;
        rig.eachStep = [&](TReadForm &f) {
            if (hooked)
                return;
            hooked = true;
            const QTreeWidget *list = f.ListBuild;
            QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &f, [&look, list] { look(list); });
            QObject::connect(list->model(), &QAbstractItemModel::dataChanged, &f, [&look, list] { look(list); });
        };
        rig.read({0, 1});
        const QString rows = rig.rows.join(QLatin1Char('\n'));
        QVERIFY2(cutShown, qPrintable(rows));
        QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QVERIFY(rig.db->Recoveries()[0]->BytesRead > 0);
    }

    // Another unit on the line when an entry is continued: its file is not
    // continued with that unit's bytes; a box names the node and both serial
    // numbers (whole), or says that there is none to tell the units apart by, and
    // the entry and its file stay as they were.
    void recoveryRunWithAnotherUnit_data()
    {
        QTest::addColumn<QString>("serialX");
        QTest::addColumn<QString>("serialY");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("other serial number") << QStringLiteral("XS1001") << QStringLiteral("YS2002")
                                             << QStringList{QStringLiteral("<XS1001>"), QStringLiteral("<YS2002>")};
        QTest::newRow("alike in 15 characters")
            << QStringLiteral("LONGSERIAL12345-A") << QStringLiteral("LONGSERIAL12345-B")
            << QStringList{QStringLiteral("<LONGSERIAL12345-A>"), QStringLiteral("<LONGSERIAL12345-B>")};
        QTest::newRow("no serial numbers") << QStringLiteral(" ") << QStringLiteral(" ")
                                           << QStringList{QStringLiteral("gave no serial number")};
        // The identification answer starts with the line end: the firmware text
        // after it is no serial number.
        QTest::newRow("empty serial numbers") << QString() << QString()
                                              << QStringList{QStringLiteral("gave no serial number")};
    }
    void recoveryRunWithAnotherUnit()
    {
        QFETCH(QString, serialX);
        QFETCH(QString, serialY);
        QFETCH(QStringList, words);
        Rig rig;
        const QByteArray c = content(mtPWH, 0, 60000);
        const auto texts = [](const QString &serial) {
            return QJsonObject{{QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), serial}}}};
        };
        QVERIFY(rig.start(mtPWH, {{0, c}}, SimLine::Tcp, {}, texts(serialX)));
        rig.readAbortedPast(10000, *messages);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr before = *rig.db->Recoveries()[0];
        QCOMPARE(before.SerialNumber, serialX.left(15));
        const QByteArray partial = rig.file(kStem + QStringLiteral(".tmp"));
        QVERIFY(!partial.isEmpty());
        QVERIFY(rig.startUnit(mtPWH, {{0, content(mtPWH, 0, 60000)}}, SimLine::Tcp, {}, texts(serialY)));
        const int blocks = rig.requests(0x08);
        const int recorders = rig.requests(0x36);
        clearMessageLog();
        rig.resume(0);
        QCOMPARE(messageLog().size(), size_t(1));
        const QString box = messageLog().back().text;
        QVERIFY2(box.contains(QLatin1String("<Site1>")), qPrintable(box));
        for (const QString &word : words)
            QVERIFY2(box.contains(word), qPrintable(box));
        QCOMPARE(rig.requests(0x08), blocks);
        QCOMPARE(rig.requests(0x36), recorders);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr &after = *rig.db->Recoveries()[0];
        QCOMPARE(after.SerialNumber, before.SerialNumber);
        QCOMPARE(after.BytesRead, before.BytesRead);
        QCOMPARE(rig.file(kStem + QStringLiteral(".tmp")), partial);
        QVERIFY(!QFile::exists(rig.folder() + kStem + QStringLiteral(".wms")));
    }

    // A serial number with ";" (which the list keeps as ",") continues its own
    // entry after a restart.
    void recoveryRunAfterARestart()
    {
        Rig rig;
        const QByteArray c = content(mtPWH, 0, 60000);
        const QJsonObject texts{{QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("UNIT;X;1")}}}};
        QVERIFY(rig.start(mtPWH, {{0, c}}, SimLine::Tcp, {}, texts));
        rig.readAbortedPast(10000, *messages);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QVERIFY(rig.db->SaveRecoveryFile());
        // The next start: the list read back.
        rig.db = std::make_unique<TSiteDatabase>(rig.home.path(), 1, rig.home.path() + QStringLiteral("/bin/"));
        rig.db->AddNode(std::make_unique<TNodeDescr>(rig.node));
        rig.env.Db = rig.db.get();
        rig.db->LoadRecoveryFile();
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->SerialNumber, QStringLiteral("UNIT,X,1"));
        clearMessageLog();
        rig.resume(0);
        QCOMPARE(messageLog().size(), size_t(0));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), c);
    }

    // A write that fails part-way (the disk full) stops the reading with the
    // file's error; what was written stays on the list and a later run completes
    // the file.
    void writeFailsPartWay()
    {
        Rig rig;
        const QByteArray c = content(mtPWH, 0, 60000);
        QVERIFY(rig.start(mtPWH, {{0, c}}, SimLine::Tcp));
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const rlimit small{32768, old.rlim_max};
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        rig.read({0});
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        const QString rows = rig.rows.join(QLatin1Char('\n'));
        QVERIFY2(rows.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(rows));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr &entry = *rig.db->Recoveries()[0];
        QVERIFY(entry.BlocksRead > 0);
        QVERIFY(QFileInfo(rig.folder() + kStem + QStringLiteral(".tmp")).size() <= 32768);
        rig.resume(0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), c);
    }

    // The disk fills (a file size limit that the archives fit and the report does
    // not) before the first erase or as the report is written at the end: the
    // window does not close as after a success, no report (empty or cut) is left,
    // nothing is erased and the reading stays on the list. Once there is room the
    // recovery run writes the report again from the entry, completes the reading
    // and hands it to the loader.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::newRow("before the first erase") << true;
        QTest::newRow("as the report is written") << false;
    }
    void fullDisk()
    {
        QFETCH(bool, erase);
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtPWH, 0, 200)}, {1, content(mtPWH, 1, 240)}};
        QVERIFY(rig.start(mtPWH, held, SimLine::Tcp));
        const QString loader = rig.installStandIn(kLoaderProgramName);
        rig.kzb = true;
        rig.erase = erase;
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADVANCED");
            kzb.Password = QStringLiteral("00FF");
            return true;
        });
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const rlimit small{256, old.rlim_max};
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        bool limited = false;
        auto limit = [&] {
            if (!limited)
                limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
        };
        if (erase)
            limit();
        else
            rig.eachStep = [&](TReadForm &f) {
                if (f.ReadState == TReadForm::rsSwapArchives)
                    limit();
            };
        rig.read({0, 1});
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        rig.eachStep = {};
        QVERIFY(limited);
        const QString rows = rig.rows.join(QLatin1Char('\n'));
        QVERIFY2(!rig.closedItself, qPrintable(rows));
        QVERIFY2(!rows.contains(QStringLiteral("Operation completed successfully.")), qPrintable(rows));
        QVERIFY2(rows.contains(QStringLiteral("Cannot write the reading report ") + rig.folder() + kStem
                                     + QStringLiteral(".qvl: ") + QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(rows));
        const QString key = rig.folder() + kStem + QStringLiteral(".qvl");
        QVERIFY(!QFile::exists(key));
        for (const QString &name : rig.files())
            QVERIFY2(QFileInfo(rig.folder() + name).size() > 0, qPrintable(name));
        QCOMPARE(rig.requests(0x34), 0);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, key);
        QCOMPARE(standInCalls(loader, 0).size(), 0);

        // The recovery run.
        const TRecoveryFilesCheck check = CheckRecoveryFiles(*rig.db, key);
        QVERIFY(check.Usable);
        QVERIFY(check.ReportRebuilt);
        messages->clear();
        rig.resume(0);
        TArchiveForm::setLoginPrompt(nullptr);
        QCOMPARE(messages->texts(), QStringList()); // nothing to ask: what is left is read
        QVERIFY2(rig.rows.contains(QStringLiteral("Operation completed successfully.")),
                 qPrintable(rig.rows.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wms")), held[0]);
        QCOMPARE(rig.file(kStem + QStringLiteral(".wal")), held[1]);
        QVERIFY(rig.file(kStem + QStringLiteral(".qvl")).contains("\"" + kStem.toLatin1() + ".wal\" -> ok\r\n"));
        const QList<QJsonObject> calls = standInCalls(loader, 1);
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls.first().value(QStringLiteral("report")).toBool());
    }

    // The loader: started after the report was written; after a failure the
    // partial container goes to it. Older entries of the node go first.
    void loaderHandOff_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("complete") << false;
        QTest::newRow("failed on archive 3") << true;
    }
    void loaderHandOff()
    {
        QFETCH(bool, fails);
        Rig rig;
        const QMap<int, QByteArray> held{{0, content(mtVQM, 0, 5000)}, {3, content(mtVQM, 3, 30000)}};
        QJsonArray faults;
        if (fails)
            faults.append(fault(QStringLiteral("no_answer"), 8, 3, 2, 0));
        QVERIFY(rig.start(mtVQM, held, SimLine::Tcp, faults));
        const QString loader = rig.installStandIn(kLoaderProgramName);
        rig.installStandIn(kConverterProgramName);
        rig.kzb = true;
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADVANCED");
            kzb.Password = QStringLiteral("00FF");
            return true;
        });
        for (const QString &key : {QStringLiteral("old1.qvl"), QStringLiteral("old2.qvl")}) {
            auto older = std::make_unique<TRecovDescr>();
            older->NodeName = QStringLiteral("Site1");
            older->ReportFile = rig.folder() + key;
            rig.db->Recoveries().Add(std::move(older));
        }
        const bool read = rig.read({0, 3});
        TArchiveForm::setLoginPrompt(nullptr);
        QCOMPARE(read, !fails);
        QCOMPARE(rig.db->RecoveryCount(), fails ? 1 : 0);
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadRecoveryFile();
        QCOMPARE(reloaded.RecoveryCount(), fails ? 1 : 0);
        const QList<QJsonObject> calls = standInCalls(loader, 1);
        QCOMPARE(calls.size(), 1);
        // The loader finds what its job names already on the disk.
        QVERIFY(calls.first().value(QStringLiteral("report")).toBool());
        const QByteArray job = QByteArray::fromBase64(calls.first().value(QStringLiteral("job")).toString().toLatin1());
        QVERIFY(job.contains("Username=ADVANCED"));
        QVERIFY(job.contains("Password=00FF"));
        const QByteArray stem = rig.folder().toLatin1() + kStem.toLatin1();
        if (!fails) {
            QVERIFY(job.contains("Qvl Filename=" + stem + ".qvl"));
            return;
        }
        // The loader is given the partial container's own report, which names it.
        QVERIFY(job.contains("Qvl Filename=" + stem + "_2.qvl\r\n"));
        QVERIFY(rig.file(kStem + QStringLiteral("_2.qvl")).contains("\"" + kStem.toLatin1() + "_2.rpy\" -> ok\r\n"));
        // The partial container holds archive 0 as the unit has it.
        const QStringList partial = QDir(rig.folder()).entryList({kStem + QStringLiteral("_*.rpy")});
        QCOMPARE(partial, QStringList{kStem + QStringLiteral("_2.rpy")});
        QCOMPARE(rig.file(partial.first()), expectedContainer({0}, held));
    }

    // A loader that cannot be started at the end of the reading: the hand-off is
    // kept on the loader recovery list (and in its file) for the operator to run
    // again, and the window does not call the reading a success.
    void loaderNotStartedIsKeptForTheOperator()
    {
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}}, SimLine::Tcp));
        const QString loader = rig.installStandIn(kLoaderProgramName);
        rig.kzb = true;
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADVANCED");
            kzb.Password = QStringLiteral("00FF");
            return true;
        });
        // The loader goes away while the archives are read.
        rig.eachStep = [&loader](TReadForm &) { QFile::remove(loader); };
        const bool read = rig.read({0});
        TArchiveForm::setLoginPrompt(nullptr);
        QVERIFY(read);
        const QString all = rig.rows.join(QLatin1Char('\n'));
        QVERIFY2(rig.rows.contains(QStringLiteral("Execute KZB Loader command:  | fail")), qPrintable(all));
        QVERIFY2(rig.rows.contains(QStringLiteral("Added a new record to <Transfer to KZB> recovery list.")),
                 qPrintable(all));
        QVERIFY2(!rig.rows.contains(QStringLiteral("Operation completed successfully.")), qPrintable(all));
        QCOMPARE(rig.rows.last(), QStringLiteral("Archives read. The transfer to KZB failed."));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadKzbRecoveryFile();
        QCOMPARE(reloaded.KzbRecoveryCount(), 1);
        const TRecovKZBDescr &e = *reloaded.KzbRecoveries()[0];
        QCOMPARE(e.ReportFile, rig.folder() + kStem + QStringLiteral(".qvl"));
        QCOMPARE(e.NodeName, QStringLiteral("Site1"));
        QCOMPARE(e.Username, QStringLiteral("ADVANCED"));
        QVERIFY(QFileInfo(e.ReportFile).size() > 0);
    }

    // With the wait for the loader on, the reading's hand-off is settled by the
    // loader's answer, in a session's words: success is said; an error, or no
    // answer in the time allowed, puts the hand-off on the loader recovery list
    // (in its file), and the window does not call the reading a success.
    void loaderAnswerSettlesTheHandOff_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("success") << "mode=ack\nexit=1\n" << "Data transfer to KZB completed successfully." << 0;
        QTest::newRow("database locked")
            << "mode=ack\nexit=3\nmessage=Database locked by another job\n"
            << "Error on data transfer to KZB. Database locked by another job (ExitCode 3) Added a new record to "
               "<Transfer to KZB> recovery list."
            << 3;
        QTest::newRow("no answer") << "mode=none\n"
                                   << "Timeout on data transfer to KZB. Verify the correct data transfer to KZB. "
                                      "Added a new record to <Transfer to KZB> recovery list."
                                   << -1;
    }
    void loaderAnswerSettlesTheHandOff()
    {
        QFETCH(QString, conf);
        QFETCH(QString, line);
        QFETCH(int, exitCode);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}}, SimLine::Tcp));
        const QString loader = rig.installStandIn(kLoaderProgramName);
        QFile c(loader + QStringLiteral(".conf"));
        QVERIFY(c.open(QIODevice::WriteOnly) && c.write(conf.toLatin1()) == conf.size());
        c.close();
        rig.env.WaitForLoader = true;
        rig.env.LoaderTimeoutMinutes = exitCode == -1 ? 0 : 3;
        rig.kzb = true;
        const bool read = rig.readForTheLoader({0});
        QVERIFY(read);
        const QString all = rig.rows.join(QLatin1Char('\n'));
        QVERIFY2(rig.rows.contains(QStringLiteral("Execute KZB Loader command:  | done")), qPrintable(all));
        QVERIFY2(rig.rows.contains(line), qPrintable(all));
        QCOMPARE(rig.rows.contains(QStringLiteral("Operation completed successfully.")), exitCode == 0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadKzbRecoveryFile();
        QCOMPARE(reloaded.KzbRecoveryCount(), exitCode == 0 ? 0 : 1);
        if (exitCode != 0) {
            QCOMPARE(rig.rows.last(), QStringLiteral("Archives read. The transfer to KZB failed."));
            const TRecovKZBDescr &e = *reloaded.KzbRecoveries()[0];
            QCOMPARE(e.ReportFile, rig.folder() + kStem + QStringLiteral(".qvl"));
            QCOMPARE(e.ExitCode, exitCode);
        }
        // The job named its answer; an answer acted on is gone.
        const QList<QJsonObject> calls = standInCalls(loader, 1);
        QCOMPARE(calls.size(), 1);
        const QByteArray job = QByteArray::fromBase64(calls.first().value(QStringLiteral("job")).toString().toLatin1());
        QVERIFY2(job.contains("AcknowledgeFile=" + rig.home.path().toLatin1() + "/bin/"), job.constData());
        QCOMPARE(QDir(rig.home.path() + QStringLiteral("/bin/")).entryList({QStringLiteral("*.akf")}), QStringList());
    }

    // With the loader list full, a hand-off that fails leaves no loader entry: the
    // reading, erased on its unit, stays on the recovery list (and in its file)
    // with a row that says so, whether the loader refused it, did not answer in
    // time or did not start.
    void fullLoaderListKeepsTheErasedReading_data()
    {
        QTest::addColumn<QString>("conf"); // null: the loader goes away during the reading
        QTest::addColumn<QString>("line");
        QTest::newRow("loader error") << "mode=ack\nexit=3\nmessage=Database locked\n"
                                      << "Error on data transfer to KZB. Database locked (ExitCode 3)";
        QTest::newRow("loader time-out") << "mode=none\n"
                                         << "Timeout on data transfer to KZB. Verify the correct data transfer to KZB.";
        QTest::newRow("loader not started") << QString() << "Execute KZB Loader command:  | fail";
    }
    void fullLoaderListKeepsTheErasedReading()
    {
        QFETCH(QString, conf);
        QFETCH(QString, line);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}, {1, content(mtPWH, 1, 2000)}}, SimLine::Tcp));
        while (!rig.db->KzbRecoveries().IsFull())
            rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        const QString loader = rig.installStandIn(kLoaderProgramName);
        if (conf.isNull()) {
            rig.eachStep = [&loader](TReadForm &) { QFile::remove(loader); };
        } else {
            QVERIFY(twtest::writeFile(loader + QStringLiteral(".conf"), conf.toLatin1()));
            rig.env.WaitForLoader = true;
            rig.env.LoaderTimeoutMinutes = conf.contains(QLatin1String("mode=none")) ? 0 : 3;
        }
        rig.erase = true;
        rig.kzb = true;
        const bool read = rig.readForTheLoader({0, 1});
        QVERIFY(read);
        const QString all = rig.rows.join(QLatin1Char('\n'));
        QCOMPARE(rig.requests(0x34), 2);
        QVERIFY2(std::any_of(rig.rows.cbegin(), rig.rows.cend(), [&line](const QString &r) { return r.startsWith(line); }),
                 qPrintable(all));
        QVERIFY2(rig.rows.contains(QStringLiteral("Error on creating record into <Transfer to KZB> recovery list. "
                                                  "Structure full. | fail")),
                 qPrintable(all));
        QVERIFY2(rig.rows.contains(QStringLiteral("The reading stays on the recovery list: its transfer to KZB is on "
                                                  "no <Transfer to KZB> recovery list. | fail")),
                 qPrintable(all));
        QVERIFY2(!rig.rows.contains(QStringLiteral("Operation completed successfully.")), qPrintable(all));
        TSiteDatabase reloaded(rig.home.path(), 1);
        reloaded.LoadRecoveryFile();
        QCOMPARE(reloaded.RecoveryCount(), 1);
        const TRecovDescr &kept = *reloaded.Recoveries()[0];
        QCOMPARE(kept.ReportFile, rig.folder() + kStem + QStringLiteral(".qvl"));
        QVERIFY(kept.ArchiveDone[0] && kept.ArchiveDone[1]);
        QVERIFY(QFileInfo(rig.folder() + kStem + QStringLiteral(".wms")).size() > 0);
        QVERIFY(QFileInfo(rig.folder() + kStem + QStringLiteral(".wal")).size() > 0);
        EndGivenUpLoaders();
    }

    // The same reading kept because its loader answered only after the wait: a
    // Recovery of it from the list reads that answer first. A success ends the
    // reading without a second hand-off; an error lets it be handed on again.
    void recoveryReadsTheAnswerOfTheEarlierHandOff_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("calls");
        QTest::newRow("success") << 1
                                 << "was taken by the loader after its wait: it leaves the recovery list and is not "
                                    "handed on again."
                                 << 1;
        QTest::newRow("error") << 3 << "was refused by the loader after its wait: db full (ExitCode 3)." << 2;
    }
    void recoveryReadsTheAnswerOfTheEarlierHandOff()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(int, calls);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}}, SimLine::Tcp));
        while (!rig.db->KzbRecoveries().IsFull())
            rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        const QString loader = rig.installStandIn(kLoaderProgramName);
        QVERIFY(twtest::writeFile(loader + QStringLiteral(".conf"),
                                  QStringLiteral("mode=ack\nexit=%1\nmessage=db full\ndelay=1500\n").arg(exitCode).toLatin1()));
        rig.env.WaitForLoader = true;
        rig.env.LoaderTimeoutMinutes = 0;
        rig.erase = true;
        rig.kzb = true;
        const bool read = rig.readForTheLoader({0});
        QVERIFY(read);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const QString report = rig.db->Recoveries()[0]->ReportFile;
        const QString ack = rig.db->Recoveries()[0]->HandOffAck;
        QVERIFY(!ack.isEmpty());
        // The answer comes while no one waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ack) && !GivenUpLoaderRunning(ack), 20000);

        rig.db->KzbRecoveries().Clear();
        rig.rows.clear();
        rig.resume(0);
        const QString all = rig.rows.join(QLatin1Char('\n'));
        const QString expected = QStringLiteral("Reading <") + report + QStringLiteral("> of node <Site1> ") + line;
        QVERIFY2(std::any_of(rig.rows.cbegin(), rig.rows.cend(),
                             [&expected](const QString &r) { return r.startsWith(expected); }),
                 qPrintable(all));
        QCOMPARE(standInCalls(loader, calls).size(), calls);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QVERIFY(!QFileInfo::exists(ack));
        EndGivenUpLoaders();
    }

    // The program killed while the reading waits for the loader, the archive
    // erased on the unit (so the reading is on the recovery list): the wait is in
    // the scheduler's saved queue with its job, and the next start settles it as a
    // session's hand-off is. A success leaves the reading on no list (no recovery
    // run hands it over again); an error, or no answer yet, puts it on the loader
    // list alone.
    void killedInTheLoaderWait_data()
    {
        QTest::addColumn<bool>("answered"); // when the program was killed
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("line");
        QTest::newRow("success") << true << 1 << 0
                                 << "Data transfer to KZB of node <Site1> completed successfully while the program "
                                    "was not running: it is not handed off again.";
        QTest::newRow("error") << true << 3 << 1
                               << "Error on data transfer to KZB of node <Site1>, answered while the program was not "
                                  "running: db full (ExitCode 3) Added a new record to <Transfer to KZB> recovery list.";
        QTest::newRow("no answer yet") << false << 1 << 1
                                       << "Data transfer to KZB of node <Site1> not confirmed: the loader had not "
                                          "answered when the program ended. Added a new record to <Transfer to KZB> "
                                          "recovery list.";
    }
    void killedInTheLoaderWait()
    {
        QFETCH(bool, answered);
        QFETCH(int, exitCode);
        QFETCH(int, entries);
        QFETCH(QString, line);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}}, SimLine::Tcp));
        const QString loader = rig.installStandIn(kLoaderProgramName);
        const QByteArray conf = "mode=ack\nexit=" + QByteArray::number(exitCode) + "\nmessage=db full\ndelay=300\n";
        QVERIFY(twtest::writeFile(loader + QStringLiteral(".conf"), conf));
        rig.env.WaitForLoader = true;
        rig.env.LoaderTimeoutMinutes = 3;
        rig.kzb = true;
        rig.erase = true;
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADVANCED");
            kzb.Password = QStringLiteral("00FF");
            return true;
        });
        // The program's queue, saved as the main window saves it.
        const QString queueFile = rig.home.path() + QStringLiteral("/schedule_S1.dat");
        twtest::Copy program(*rig.db, 1);
        program.scheduler.QueueFile = queueFile;
        SetLoadersLeftHandler([&program] { program.scheduler.SaveQueue(); });
        // The kill: the files as they stand at that moment (the loader's answer
        // written or not yet), restored once the window has gone on.
        QMap<QString, QByteArray> killed;
        QString ack;
        QTimer kill;
        kill.setInterval(5);
        QObject::connect(&kill, &QTimer::timeout, [&] {
            const QList<TLoaderLeft> left = LoadersLeftRunning();
            if (!killed.isEmpty() || left.isEmpty() || (QFileInfo(left.first().AckPath).size() > 0) != answered)
                return;
            ack = left.first().AckPath;
            for (const QFileInfo &f : QDir(rig.home.path()).entryInfoList({QStringLiteral("*.dat")}, QDir::Files))
                killed.insert(f.filePath(), twtest::readFile(f.filePath()));
            if (answered)
                killed.insert(ack, twtest::readFile(ack));
        });
        kill.start();
        const bool read = rig.read({0});
        kill.stop();
        SetLoadersLeftHandler({});
        TArchiveForm::setLoginPrompt(nullptr);
        QVERIFY(read);
        QVERIFY2(!killed.isEmpty(), qPrintable(rig.rows.join(QLatin1Char('\n'))));
        for (const QFileInfo &f : QDir(rig.home.path()).entryInfoList({QStringLiteral("*.dat")}, QDir::Files))
            QVERIFY(QFile::remove(f.filePath()));
        QFile::remove(ack);
        for (auto it = killed.cbegin(); it != killed.cend(); ++it)
            QVERIFY(twtest::writeFile(it.key(), it.value()));

        // The next start.
        TSiteDatabase db(rig.home.path(), 1, rig.home.path() + QStringLiteral("/bin/"));
        db.LoadRecoveryFile();
        db.LoadKzbRecoveryFile();
        QCOMPARE(db.RecoveryCount(), 1);
        QCOMPARE(db.KzbRecoveryCount(), 0);
        twtest::Copy next(db, 1);
        next.scheduler.QueueFile = queueFile;
        next.scheduler.TakeUpSavedQueue();
        const QString log = next.hooks.texts().join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QStringLiteral("The manual reading of node <Site1> was interrupted when the program ended "
                                             "while the loader had it: its answer is read now.")),
                 qPrintable(log));
        QVERIFY2(log.contains(line), qPrintable(log));
        QVERIFY(!QFile::exists(ack) || !answered);
        TSiteDatabase saved(rig.home.path(), 1);
        saved.LoadRecoveryFile();
        saved.LoadKzbRecoveryFile();
        QCOMPARE(saved.RecoveryCount(), 0);
        QCOMPARE(saved.KzbRecoveryCount(), entries);
        QCOMPARE(standInCalls(loader, 1).size(), 1);
        // Settled once: a further start finds nothing to settle.
        twtest::Copy third(saved, 1);
        third.scheduler.QueueFile = queueFile;
        third.scheduler.TakeUpSavedQueue();
        QVERIFY(!third.hooks.texts().join(QLatin1Char('\n')).contains(QStringLiteral("manual reading")));
    }

    // Refusals change nothing.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("structure full") << "full" << "Structure full.";
        QTest::newRow("missing folder") << "folder" << "Invalid directory. Cannot create files for node <Site1>.";
        QTest::newRow("wizard cancelled") << "cancel" << "";
        QTest::newRow("disk full") << "disk" << "Insufficient disk space.";
        QTest::newRow("no archive selected") << "none" << "";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.start(mtPWH, {{0, content(mtPWH, 0, 3000)}}, SimLine::Tcp));
        if (kind == QLatin1String("full"))
            for (int i = 0; i < TSiteDatabase::MaxRecoveries; ++i) {
                auto e = std::make_unique<TRecovDescr>();
                e->ReportFile = QStringLiteral("/x/%1.qvl").arg(i);
                rig.db->Recoveries().Add(std::move(e));
            }
        if (kind == QLatin1String("folder"))
            rig.node.ArchivesPath = rig.home.path() + QStringLiteral("/missing");
        rig.cancelWizard = kind == QLatin1String("cancel");
        if (kind == QLatin1String("disk"))
            setFreeDiskSpaceOverride(10);
        const int before = rig.db->RecoveryCount();
        QVERIFY(rig.read(kind == QLatin1String("none") ? QList<int>{} : QList<int>{0}));
        QCOMPARE(rig.db->RecoveryCount(), before);
        QCOMPARE(rig.files(), QStringList());
        QCOMPARE(rig.requests(8), 0);
        if (!message.isEmpty())
            QCOMPARE(messageLog().back().text, message);
        QCOMPARE(rig.windows, kind == QLatin1String("disk") ? 1 : 0);
    }

    // --- The wizard ----------------------------------------------------------------

    void defaultName_data()
    {
        QTest::addColumn<TDateTime>("time");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("2014") << readTime() << "Site1_140305_0907.qvl";
        QTest::newRow("2099") << EncodeDate(2099, 12, 31) + EncodeTime(23, 59, 0, 0) << "Site1_991231_2359.qvl";
    }
    void defaultName()
    {
        QFETCH(TDateTime, time);
        QFETCH(QString, suffix);
        setNowOverride(time);
        TRecovDescr r;
        r.ReportFile = QStringLiteral("/data/Site1");
        TArchiveForm w;
        w.InitFromRecord(&r);
        QCOMPARE(w.EditName->text(), QStringLiteral("/data/") + suffix);
        QCOMPARE(r.ReportFile, w.EditName->text());
        QCOMPARE(r.ReadingTime, time);
    }

    // The files page names the folder of the reading's files: whole, or cut with
    // the whole of it in its tooltip, also when the folder's path is longer than
    // the window is wide.
    void filesPageShowsTheFolder_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("PWH") << int(mtPWH);
        QTest::newRow("TRS") << int(mtTRS);
        QTest::newRow("VQM") << int(mtVQM);
        QTest::newRow("FLK") << int(mtFLK);
    }
    void filesPageShowsTheFolder()
    {
        QFETCH(int, module);
        QTemporaryDir dir;
        const QString folder = dir.path()
            + QStringLiteral("/operator-with-a-rather-long-home-folder/Documents/Tarnwell/Archives/"
                             "Substation North Feeder Transformer Bay Readings/");
        QVERIFY(QDir().mkpath(folder));
        TRecovDescr r;
        r.ModuleType = module;
        r.ReportFile = folder + QStringLiteral("Site1");
        TArchiveForm w;
        w.InitFromRecord(&r);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.BtnNext->click();
        QCOMPARE(w.Tabs->currentIndex(), module + 1);
        QCoreApplication::processEvents();
        QVERIFY2(twtest::cutTexts(&w).isEmpty(), qPrintable(twtest::cutTexts(&w).join(QLatin1Char('\n'))));
        TElidedLabel *const paths[] = {w.LabelPathPwhVal, w.LabelPathTrsVal, w.LabelPathVqmVal, w.LabelPathFlkVal};
        TElidedLabel *path = paths[module];
        QCOMPARE(path->text(), folder);
        QVERIFY(path->width() < path->fontMetrics().horizontalAdvance(folder)); // the window is narrower
        QVERIFY(path->Elided());
        QCOMPARE(path->toolTip(), folder);
    }

    void nextGating()
    {
        TRecovDescr r;
        r.ModuleType = mtVQM;
        r.ReportFile = QStringLiteral("/data/Site1");
        TArchiveForm w;
        w.InitFromRecord(&r);
        QVERIFY(w.BtnNext->isEnabled());
        w.EditName->clear();
        QVERIFY(w.BtnNext->isHidden());
        w.EditName->setText(QStringLiteral("/data/x.qvl"));
        QVERIFY(!w.BtnNext->isHidden() && w.BtnNext->isEnabled());
        w.CBoxKzb->setChecked(true);
        QVERIFY(w.BtnLogin->isEnabled());
        QVERIFY(!w.BtnNext->isEnabled());
        TArchiveForm::setLoginPrompt([](QWidget *, TKzbDescr &kzb) {
            kzb.Username = QStringLiteral("ADMINISTRATOR");
            kzb.Password = QStringLiteral("A1B2");
            return true;
        });
        w.BtnLogin->click();
        TArchiveForm::setLoginPrompt(nullptr);
        QVERIFY(w.BtnNext->isEnabled());
    }

    // A loader that cannot run opens the missing-loader dialog; its choice is
    // taken, the wizard stays on the start page until Next again.
    void missingLoader()
    {
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("kzbloader.exe"));
        QVERIFY(twtest::writeFile(program, "#!/bin/sh\n"));
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TRecovDescr r;
        r.ModuleType = mtVQM;
        r.ReadArchive[0] = 1;
        r.ReportFile = dir.filePath(QStringLiteral("Site1"));
        r.Kzb.LoaderProgram = dir.filePath(QStringLiteral("missing/kzbloader.exe"));
        r.Kzb.Username = QStringLiteral("ADVANCED");
        r.Kzb.Password = QStringLiteral("00FF");
        TArchiveForm w;
        w.InitFromRecord(&r);
        w.CBoxKzb->setChecked(true);
        int prompts = 0;
        TArchiveForm::setMissingLoaderPrompt([&](QWidget *, QString &loader) {
            ++prompts;
            loader = program;
            return 1;
        });
        w.BtnNext->click();
        QCOMPARE(prompts, 1);
        QCOMPARE(r.Kzb.LoaderProgram, program);
        QVERIFY(w.BtnFinish->isHidden());
        w.BtnNext->click();
        TArchiveForm::setMissingLoaderPrompt(nullptr);
        QCOMPARE(prompts, 1);
        QVERIFY(!w.BtnFinish->isHidden());
    }

    // The files page and the record's file list at Finish.
    void fileLists_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("PWH 0 and 2") << int(mtPWH) << QList<int>{0, 2}
                                     << QStringList{"r.wms", "", "r.hms", ""};
        QTest::newRow("TRS 1") << int(mtTRS) << QList<int>{1} << QStringList{"", "r.wms"};
        QStringList vqm(14);
        vqm[0] = vqm[5] = QStringLiteral("r.rpy");
        QTest::newRow("VQM 0 and 5") << int(mtVQM) << QList<int>{0, 5} << vqm;
        QTest::newRow("FLK") << int(mtFLK) << QList<int>{0} << QStringList{"r.fms"};
    }
    void fileLists()
    {
        QFETCH(int, module);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        TRecovDescr r;
        r.ModuleType = module;
        for (int a : selected)
            r.ReadArchive[size_t(a)] = 1;
        TArchiveForm w;
        w.InitFromRecord(&r);
        w.EditName->setText(dir.path() + QStringLiteral("/r.qvl"));
        w.BtnNext->click();
        QVERIFY(!w.BtnFinish->isHidden());
        w.BtnFinish->click();
        QCOMPARE(w.result(), int(mrOk));
        QCOMPARE(r.ArchiveFiles, files);
        QCOMPARE(r.ReportFile, dir.path() + QStringLiteral("/r.qvl"));
    }

    // Existing files are replaced only after the question, and only once the
    // reading starts (Finish): Back keeps them. A kept reading's files (a reading's
    // ".tmp", a recovery entry's report, a hand-off the Transfer to KZB list
    // names) are never replaced: Yes is refused with a word that names the kept
    // reading.
    void existingFiles_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("listed"); // the list whose entry has r.qvl as its report
        QTest::addColumn<QString>("refusal"); // empty: Yes replaces the files
        QTest::newRow("selected archive") << "r.wal" << true << "" << "";
        QTest::newRow("archive not selected") << "r.hms" << false << "" << "";
        QTest::newRow("the report") << "r.qvl" << true << "" << "";
        QTest::newRow("older temporary file") << "r.tmp" << true << "" << "is taken by a reading kept in <";
        QTest::newRow("report of a recovery entry")
            << "r.qvl" << true << "recovery" << "is taken by the reading of node <Site1> kept on the recovery list";
        QTest::newRow("report on the Transfer to KZB list")
            << "r.qvl" << true << "loader"
            << "is taken by the reading of node <Site1> on the <Transfer to KZB> recovery list";
    }
    void existingFiles()
    {
        QFETCH(QString, existing);
        QFETCH(bool, asked);
        QFETCH(QString, listed);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(twtest::writeFile(dir.filePath(existing), "old"));
        TSiteDatabase db(dir.path(), 1);
        if (listed == QLatin1String("recovery")) {
            auto e = std::make_unique<TRecovDescr>();
            e->NodeName = QStringLiteral("Site1");
            e->ReportFile = dir.filePath(QStringLiteral("r.qvl"));
            db.AddRecovery(std::move(e));
        } else if (listed == QLatin1String("loader")) {
            auto e = std::make_unique<TRecovKZBDescr>();
            e->NodeName = QStringLiteral("Site1");
            e->ReportFile = dir.filePath(QStringLiteral("r.qvl"));
            db.AddKzbRecovery(std::move(e));
        }
        TRecovDescr r;
        r.ModuleType = mtPWH;
        r.ReadArchive[1] = 1;
        TArchiveForm w;
        w.InitFromRecord(&r, &db);
        w.EditName->setText(dir.filePath(QStringLiteral("r.qvl")));
        w.BtnNext->click(); // No: stays
        QCOMPARE(messageLog().size(), size_t(asked ? 1 : 0));
        QCOMPARE(w.BtnFinish->isHidden(), asked);
        QVERIFY(QFile::exists(dir.filePath(existing)));
        if (!asked)
            return;
        messages->push(mrYes);
        w.BtnNext->click();
        QVERIFY(QFile::exists(dir.filePath(existing)));
        if (!refusal.isEmpty()) {
            QCOMPARE(messageLog().size(), size_t(3));
            QVERIFY2(messageLog().back().text.contains(refusal), qPrintable(messageLog().back().text));
            QVERIFY(w.BtnFinish->isHidden());
            return;
        }
        QVERIFY(!w.BtnFinish->isHidden());
        w.BtnBack->click();
        QVERIFY(QFile::exists(dir.filePath(existing)));
        messages->push(mrYes);
        w.BtnNext->click(); // Back took the agreement back: asked again
        QCOMPARE(messageLog().size(), size_t(3));
        w.BtnFinish->click();
        QCOMPARE(w.result(), int(mrOk));
        QVERIFY(!QFile::exists(dir.filePath(existing)));
    }

    // The default name is the first that no earlier reading of the folder holds:
    // its files, or a recovery entry's report.
    void defaultNameIsFree()
    {
        QTemporaryDir dir;
        QVERIFY(twtest::writeFile(dir.filePath(kStem + QStringLiteral(".wal")), "old"));
        TSiteDatabase db(dir.path(), 1);
        auto e = std::make_unique<TRecovDescr>();
        e->ReportFile = dir.filePath(kStem + QStringLiteral("_2.qvl"));
        db.AddRecovery(std::move(e));
        TRecovDescr r;
        r.ModuleType = mtPWH;
        r.ReadArchive[1] = 1;
        r.ReportFile = dir.filePath(QStringLiteral("Site1"));
        TArchiveForm w;
        w.InitFromRecord(&r, &db);
        QCOMPARE(w.EditName->text(), dir.filePath(kStem + QStringLiteral("_3.qvl")));
        QCOMPARE(r.ReportFile, w.EditName->text());
        w.BtnNext->click();
        QVERIFY(messageLog().empty());
        QVERIFY(!w.BtnFinish->isHidden());
    }

    // The save dialog: a name with files in the way is taken only after Yes; No
    // offers the dialog again; a cancelled dialog keeps the name.
    void chooseName()
    {
        QTemporaryDir dir;
        QVERIFY(twtest::writeFile(dir.filePath(QStringLiteral("a.wal")), "old"));
        TRecovDescr r;
        r.ModuleType = mtPWH;
        r.ReadArchive[1] = 1;
        TArchiveForm w;
        w.InitFromRecord(&r);
        QStringList offered{dir.filePath(QStringLiteral("a.qvl")), dir.filePath(QStringLiteral("b.qvl"))};
        setFilePrompter([&](const QString &, const QString &) { return offered.isEmpty() ? QString() : offered.takeFirst(); });
        w.BtnNew->click();
        QCOMPARE(w.EditName->text(), dir.filePath(QStringLiteral("b.qvl")));
        QCOMPARE(messageLog().size(), size_t(1));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("a.wal"))));
        w.BtnNew->click();
        setFilePrompter(nullptr);
        QCOMPARE(w.EditName->text(), dir.filePath(QStringLiteral("b.qvl")));
    }

    // Enter goes forward as the page's default button does: Next on the start
    // page, from the name field, a box of it or Next itself after Back (never
    // Cancel, which the focus would fall on otherwise), then Finish on the files
    // page. Without a name there is no Next, and Enter keeps the start page.
    void enterGoesForward_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("the name") << "EditName";
        QTest::newRow("a box") << "CBoxReset";
        QTest::newRow("Next, after Back") << "BtnBack";
        QTest::newRow("no name") << "";
    }
    void enterGoesForward()
    {
        QFETCH(QString, from);
        QTemporaryDir dir;
        TRecovDescr r = pwhReading(dir);
        TArchiveForm w;
        w.InitFromRecord(&r);
        QVERIFY(showActive(w));
        if (from.isEmpty()) {
            w.EditName->clear();
            w.EditName->setFocus();
            QTest::keyClick(w.EditName, Qt::Key_Return);
            QVERIFY(w.isVisible());
            QCOMPARE(w.Tabs->currentIndex(), 0);
            return;
        }
        if (from == QLatin1String("BtnBack")) {
            QTest::mouseClick(w.BtnNext, Qt::LeftButton);
            QVERIFY(!w.BtnFinish->isHidden());
            QTest::mouseClick(w.BtnBack, Qt::LeftButton);
            QCOMPARE(w.Tabs->currentIndex(), 0);
            QCOMPARE(QApplication::focusWidget(), w.BtnNext);
        } else {
            w.findChild<QWidget *>(from)->setFocus();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(w.isVisible());
        QCOMPARE(w.Tabs->currentIndex(), int(mtPWH) + 1);
        QVERIFY(w.BtnFinish->isDefault());
        QCOMPARE(QApplication::focusWidget(), w.BtnFinish);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(mrOk));
        QCOMPARE(r.ArchiveFiles.value(0), QStringLiteral("Site1_140305_0907.wms"));
    }

    // Yes to "Overwrite ?", Back, then Next: the question comes again, and No
    // keeps the start page (Finish neither shown nor the way of Enter).
    void overwriteAskedAgainAfterBack()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("old.qvl"));
        QVERIFY(twtest::writeFile(existing, "old"));
        TRecovDescr r = pwhReading(dir);
        TArchiveForm w;
        w.InitFromRecord(&r);
        w.EditName->setText(existing);
        const QString question = QStringLiteral("File already exists. Overwrite ?");
        messages->push(mrYes);
        w.BtnNext->click();
        QCOMPARE(w.Tabs->currentIndex(), int(mtPWH) + 1);
        w.BtnBack->click();
        messages->push(mrNo);
        w.BtnNext->click();
        QCOMPARE(messageLog().size(), size_t(2));
        QCOMPARE(messageLog().back().text, question);
        QCOMPARE(w.Tabs->currentIndex(), 0);
        QVERIFY(w.BtnFinish->isHidden());
        QVERIFY(QFile::exists(existing));
    }

    // "New" on an existing file: one question, the program's; the file dialog
    // takes the file without its own.
    void newAsksOnceAboutAnExistingFile()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("old.qvl"));
        QVERIFY(twtest::writeFile(existing, "old"));
        TRecovDescr r = pwhReading(dir);
        TArchiveForm w;
        w.InitFromRecord(&r);
        int ownQuestions = 0;
        int dialogs = 0;
        QTimer driver;
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                ++ownQuestions;
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->accept();
            } else if (auto *fd = qobject_cast<QFileDialog *>(modal)) {
                if (fd->isVisible() && dialogs == 0) {
                    ++dialogs;
                    fd->selectFile(existing);
                    static_cast<QDialog *>(fd)->accept(); // as its Save button does
                }
            }
        });
        driver.start();
        messages->push(mrYes); // "File already exists. Overwrite ?"
        w.BtnNewClick();
        driver.stop();
        QCOMPARE(dialogs, 1);
        QCOMPARE(ownQuestions, 0);
        QCOMPARE(messageLog().size(), size_t(1));
        QCOMPARE(messageLog().back().text, QStringLiteral("File already exists. Overwrite ?"));
        QCOMPARE(w.EditName->text(), existing);
        QVERIFY(QFile::exists(existing)); // replaced only when the reading starts
    }

    void reportNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::newRow("plain") << "/data/a.qvl" << "/data/a.qvl";
        QTest::newRow("backslashes and dots") << "/data\\sub\\..\\a.qvl" << "/data/a.qvl";
        QTest::newRow("relative") << "a.qvl" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trailing separator") << "/data/" << "";
        QTest::newRow("dot") << "/data/." << "";
        QTest::newRow("dot dot") << "/data/.." << "";
        QTest::newRow("temporary name") << "/data/a.tmp" << "";
        QTest::newRow("archive's own name") << "/data/a.wms" << "";
    }
    void reportNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QTemporaryDir dir;
        text.replace(QStringLiteral("/data"), dir.path());
        clean.replace(QStringLiteral("/data"), dir.path());
        QDir().mkpath(dir.path() + QStringLiteral("/sub"));
        QString out;
        QCOMPARE(CleanReportName(text, mtPWH, out), !clean.isEmpty());
        QCOMPARE(out, clean);
    }

    void unsafeEntryRefused()
    {
        TRecovDescr e;
        e.ReportFile = QStringLiteral("/data/a.qvl");
        e.ArchiveFiles = QStringList{QStringLiteral("a.wms"), QString()};
        QVERIFY(RecoveryEntryNamesSafe(e));
        e.ArchiveFiles[1] = QStringLiteral("../etc/x");
        QVERIFY(!RecoveryEntryNamesSafe(e));
        e.ArchiveFiles[1].clear();
        e.ReportFile = QStringLiteral("a.qvl");
        QVERIFY(!RecoveryEntryNamesSafe(e));
    }

public:
    void setMessages(twtest::ScriptedMessages *m) { messages = m; }
};

int main(int argc, char *argv[])
{
    twtest::isolateEnvironment();
    QApplication app(argc, argv);
    tw::SetApplicationNames();
    twtest::isolatePortsAndBoxes();
    twtest::ScriptedMessages guard;
    TestReading tc;
    tc.setMessages(&guard);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_reading.moc"
