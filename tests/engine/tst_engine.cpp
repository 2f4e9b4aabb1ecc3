// Whole readings against the instrument simulator, over loopback TCP and over a
// pseudo-terminal: the files they leave, the requests the unit saw, bad blocks,
// retries, resume, recorders and erasing.
#include "TestMain.h"

#include "EngineFixtures.h"
#include "SimHarness.h"
#include "UnitRelay.h"
#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "link/Read.h"
#include "link/RecorderFlags.h"
#include "link/RecorderNotes.h"
#include "link/RecorderRestore.h"
#include "link/VeskComm.h"
#include "setups/SetupFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>

using namespace tw;
using namespace enginetest;

Q_DECLARE_METATYPE(enginetest::SimLine)

namespace {

const char *kModuleNames[] = {"PWH", "TRS", "VQM", "FLK"};

QByteArray pattern(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    QRandomGenerator gen(seed);
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

// The content of an archive of `records` records of `size` bytes (a VQM archive
// starts with its size and record count).
QByteArray archiveContent(int module, int archive, int size, quint32 seed)
{
    if (module != mtVQM)
        return pattern(size, seed);
    if (size == 0)
        return QByteArray();
    const int recordSize = archive == kEventsArchive ? kEventRecordSize : 32;
    const int records = std::max(1, size / recordSize);
    QByteArray data = vqmArchiveData(archive, records, recordSize, 0);
    const int lead = archive == kWaveformsArchive ? 9 : 8;
    data.replace(lead, data.size() - lead, pattern(int(data.size()) - lead, seed));
    return data;
}

int recordsOf(int module, int archive, const QByteArray &content)
{
    if (content.isEmpty())
        return 0;
    if (module != mtVQM)
        return 10;
    return int(getU32(content, archive == kWaveformsArchive ? 5 : 4));
}

struct UnitSpec {
    int module = mtPWH;
    QMap<int, QByteArray> archives; // position -> content
    QJsonObject options;
    QJsonArray faults;
    QJsonObject extra;
};

QJsonObject describe(SimUnit &sim, const UnitSpec &spec)
{
    QJsonObject config = spec.extra;
    config[QStringLiteral("model")] = QLatin1String(kModuleNames[spec.module]);
    QJsonArray archives;
    for (int i = 0; i < ArchivePositionCount(spec.module); ++i) {
        const QByteArray content = spec.archives.value(i);
        const QString file = sim.writeFile(QStringLiteral("archive%1.bin").arg(i), content);
        archives.append(QJsonObject{{QStringLiteral("file"), file},
                                    {QStringLiteral("records"), recordsOf(spec.module, i, content)}});
    }
    config[QStringLiteral("archives")] = archives;
    if (!spec.options.isEmpty())
        config[QStringLiteral("options")] = spec.options;
    if (!spec.faults.isEmpty())
        config[QStringLiteral("faults")] = spec.faults;
    return config;
}

QJsonObject fault(const QString &kind, int archive, int block, int count)
{
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("code"), 8},
                       {QStringLiteral("archive"), archive},
                       {QStringLiteral("block"), block},
                       {QStringLiteral("count"), count}};
}

QList<int> blockArchives(const SimUnit &sim)
{
    QList<int> order;
    for (const QJsonObject &r : sim.requests()) {
        const int code = r.value(QStringLiteral("code")).toInt();
        if ((code == 0x08 || code == 0x30) && (order.isEmpty() || order.last() != r.value(QStringLiteral("archive")).toInt()))
            order << r.value(QStringLiteral("archive")).toInt();
    }
    return order;
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

    // Starts the simulator and opens the line to it.
    bool startUnit(SimUnit &sim, SimLink &line, const UnitSpec &spec, SimLine kind)
    {
        if (!startUnit(sim, line, spec, kind, 0, 8))
            return false;
        line.link.TimeScale = 0.02; // a lost answer costs 640 ms, not 32 s
        return true;
    }
    // On a pseudo-terminal paced at `paceBaud` and opened at the baud-rate index:
    // the line's own waits, for answers that take their time on the wire.
    bool startUnit(SimUnit &sim, SimLink &line, const UnitSpec &spec, SimLine kind, int paceBaud, int baudIndex)
    {
        QString error;
        if (!sim.start(describe(sim, spec), kind, paceBaud, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (!line.open(sim, baudIndex) || !line.readUnit(&error)) {
            qWarning("no line to the simulator: %s", qPrintable(error));
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void wholeReading_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("sizes"); // per archive; -1: not selected
        QTest::addColumn<SimLine>("line");
        for (SimLine line : {SimLine::Tcp, SimLine::Pty}) {
            const char *l = line == SimLine::Tcp ? "tcp" : "pty";
            QTest::addRow("PWH %s", l) << int(mtPWH) << QList<int>{20000, 0, 9000, 1} << line;
            QTest::addRow("TRS %s", l) << int(mtTRS) << QList<int>{-1, 17000} << line;
            QTest::addRow("FLK %s", l) << int(mtFLK) << QList<int>{25000} << line;
            QTest::addRow("VQM %s", l) << int(mtVQM) << QList<int>{9000, -1, 0, 3000, -1, 2400, -1, 17000, -1, 500}
                                       << line;
        }
        QTest::newRow("TRS both tcp") << int(mtTRS) << QList<int>{5000, 0} << SimLine::Tcp;
    }
    void wholeReading()
    {
        QFETCH(int, module);
        QFETCH(QList<int>, sizes);
        QFETCH(SimLine, line);
        UnitSpec spec;
        spec.module = module;
        for (int i = 0; i < sizes.size(); ++i)
            spec.archives[i] = archiveContent(module, i, std::max(sizes[i], 1000), quint32(i + 1));
        for (int i = 0; i < sizes.size(); ++i)
            if (sizes[i] == 0)
                spec.archives[i].clear();
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, line));

        QTemporaryDir out;
        SimReading r;
        QList<int> selected;
        for (int i = 0; i < sizes.size(); ++i)
            if (sizes[i] >= 0)
                selected << i;
        r.record = reading(out.path(), module, selected);
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));

        QStringList files = QDir(out.path()).entryList(QDir::Files);
        QVERIFY(!files.contains(QStringLiteral("N_240101_1200.tmp")));
        for (int a : selected)
            QCOMPARE(r.record.ArchiveDone[size_t(a)], quint8(1));
        if (module == mtVQM) {
            QCOMPARE(files, QStringList{QStringLiteral("N_240101_1200.rpy")});
            QCOMPARE(readFile(out.filePath(files.first())), expectedContainer(selected, spec.archives));
        } else {
            int expectedFiles = 0;
            for (int a : selected) {
                const QString name = out.path() + QLatin1Char('/') + r.record.ArchiveFiles.value(a);
                if (spec.archives.value(a).isEmpty()) {
                    // Given empty: done with no file, and the record names none.
                    QVERIFY(r.record.ArchiveFiles.value(a).isEmpty());
                } else {
                    ++expectedFiles;
                    QCOMPARE(readFile(name), spec.archives.value(a));
                }
            }
            QCOMPARE(files.size(), expectedFiles);
        }
        int empty = 0;
        for (int a : selected)
            empty += spec.archives.value(a).isEmpty() ? 1 : 0;
        QCOMPARE(r.count(TArchiveReader::evArchiveEmpty), empty);
        QCOMPARE(r.count(TArchiveReader::evBlockRejected), 0);
        if (module == mtTRS && r.record.ReadArchive[1] && !spec.archives.value(1).isEmpty()) {
            QVERIFY(!sim.requests(0x30).isEmpty());
            for (const QJsonObject &q : sim.requests(0x08))
                QCOMPARE(q.value(QStringLiteral("archive")).toInt(), 0);
        }
        QCOMPARE(r.descr.BytesDone, r.descr.BytesTotal);
    }

    // A block with a wrong block or archive echo is asked for again, with its
    // block size kept; the archive still comes in whole.
    void wrongEchoAskedAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("wrong block") << QStringLiteral("wrong_block");
        QTest::newRow("wrong archive") << QStringLiteral("wrong_archive");
    }
    void wrongEchoAskedAgain()
    {
        QFETCH(QString, kind);
        UnitSpec spec;
        spec.module = mtVQM;
        spec.archives[3] = archiveContent(mtVQM, 3, 20000, 7);
        spec.faults.append(fault(kind, 3, 1, 1));
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtVQM, {3});
        TTransferSettings settings;
        settings.DataBlockSize = 6000;
        QVERIFY(r.init(link, settings));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(r.count(TArchiveReader::evBlockRejected), 1);
        QCOMPARE(readFile(out.filePath(QStringLiteral("N_240101_1200.rpy"))), expectedContainer({3}, spec.archives));
        QList<qint64> blocks;
        for (const QJsonObject &q : sim.requests(0x08)) {
            blocks << q.value(QStringLiteral("block")).toInteger();
            QCOMPARE(q.value(QStringLiteral("block_size")).toInt(), 6000);
            QCOMPARE(q.value(QStringLiteral("archive")).toInt(), 3);
        }
        QCOMPARE(blocks, (QList<qint64>{0, 1, 1, 2, 3}));
        QCOMPARE(link.reconnects, 1);
        QVERIFY(QFile::exists(BlockTraceFileName(1, false)));
    }

    // More than 10 bad blocks in a row end the reading with -22; the data read so
    // far stay in the temporary file.
    void tooManyBadBlocks_data()
    {
        QTest::addColumn<SimLine>("line");
        QTest::newRow("tcp") << SimLine::Tcp;
        QTest::newRow("pty") << SimLine::Pty;
    }
    void tooManyBadBlocks()
    {
        QFETCH(SimLine, line);
        UnitSpec spec;
        spec.module = mtVQM;
        spec.archives[0] = archiveContent(mtVQM, 0, 20000, 3);
        spec.faults.append(fault(QStringLiteral("wrong_block"), 0, 1, 0));
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, line));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtVQM, {0});
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY(!r.run());
        QCOMPARE(r.reader->FailedState(), TArchiveReader::stReadBlock);
        QCOMPARE(r.count(TArchiveReader::evBlockRejected), kMaxBadBlocks);
        QCOMPARE(r.descr.Request.Error, -22);
        QCOMPARE(r.descr.ArchiveCaption,
                 QStringLiteral("Error reading archives. Error on received data block (wrong sequence number)."));
        const int first = sim.requests(0x08).first().value(QStringLiteral("data_length")).toInt();
        QVERIFY(first > 0);
        QCOMPARE(r.record.BlocksRead, 1);
        QCOMPARE(r.record.BytesRead, first);
        QCOMPARE(QFileInfo(r.descr.TempFileName).size(), 56 + first);
        QVERIFY(!r.descr.ArchiveStream);
    }

    // Block answers that answer another request end the reading with the link's
    // word for them once the tries are spent, never with a text of the system's.
    void garbageBlockAnswers()
    {
        UnitSpec spec;
        spec.module = mtVQM;
        spec.archives[0] = archiveContent(mtVQM, 0, 20000, 3);
        QJsonObject garbage = fault(QStringLiteral("wrong_code"), 0, 1, 0);
        garbage.insert(QStringLiteral("value"), 0x5A);
        spec.faults.append(garbage);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtVQM, {0});
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY(!r.run());
        QCOMPARE(r.descr.ArchiveCaption, QStringLiteral("Error reading archives. Wrong Answer."));
        QCOMPARE(r.record.BlocksRead, 1);
    }

    // The status gives an archive 12008 bytes; the block answers say otherwise
    // (VQM: another size) or bring more (PWH): the archive stops with a word, and
    // nothing past the status's size is written.
    void sizesPastTheStatus_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("kept"); // the bytes the reading keeps
        QTest::addColumn<QString>("word");
        QTest::newRow("VQM other size") << int(mtVQM) << 0
                                        << QStringLiteral("a size of 20000 bytes in its answer, not the 12008 bytes");
        QTest::newRow("PWH more data") << int(mtPWH) << 8000 << QStringLiteral("more than the 12008 bytes");
    }
    void sizesPastTheStatus()
    {
        QFETCH(int, module);
        QFETCH(int, kept);
        QFETCH(QString, word);
        UnitSpec spec;
        spec.module = module;
        spec.archives[0] = archiveContent(module, 0, 20000, 5);
        if (module == mtVQM)
            putU32(spec.archives[0], 0, 20000); // the unit's own size field stays true
        spec.archives[0].resize(20000);
        const int at = sizeOffset(module, 0);
        spec.extra[QStringLiteral("status")] = QJsonObject{
            {QStringLiteral("bytes"), QJsonObject{{QString::number(at), 0xE8}, {QString::number(at + 1), 0x2E},
                                                  {QString::number(at + 2), 0}, {QString::number(at + 3), 0}}}};
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {0});
        QVERIFY(r.init(link, TTransferSettings{}));
        QCOMPARE(r.descr.ArchiveSizes[0], 12008u);
        QVERIFY(!r.run());
        QCOMPARE(r.reader->FailedState(), TArchiveReader::stReadBlock);
        QVERIFY2(r.descr.ArchiveCaption.startsWith(QLatin1String("Error reading archives. "))
                     && r.descr.ArchiveCaption.contains(word),
                 qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(r.record.BytesRead, kept);
        QCOMPARE(QFileInfo(r.descr.TempFileName).size(), qint64(kept + (module == mtVQM ? 56 : 0)));
        QCOMPARE(sim.requests(0x08).size(), kept / 8000 + 1);
    }

    // A status read by the reading that gives more than its caller's had room
    // for is checked against the free space again before anything is read.
    void freeSpaceCheckedAgain()
    {
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 20000, 6);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        // The caller's status (read earlier) gave the archive 100 bytes.
        qToLittleEndian<quint32>(100u, link.link.UnitStatus.Data + sizeOffset(mtPWH, 0));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtPWH, {0});
        setFreeDiskSpaceOverride(5000);
        const bool started = r.init(link, TTransferSettings{});
        const bool completed = started && r.run();
        setFreeDiskSpaceOverride(-1);
        QVERIFY(started);
        QVERIFY(!completed);
        QCOMPARE(r.reader->FailedState(), TArchiveReader::stReadStatus);
        QCOMPARE(r.descr.ArchiveCaption, QStringLiteral("Insufficient disk space."));
        QCOMPARE(r.descr.DiskFull, quint8(1));
        QCOMPARE(sim.requests(0x08).size(), 0);
    }

    // Abort while a step waits for a block that never comes: the wait ends at once,
    // the reading ends with the abort's text, and a step begun inside the wait did
    // nothing.
    void abortWhileABlockWaits_data()
    {
        QTest::addColumn<SimLine>("line");
        QTest::newRow("tcp") << SimLine::Tcp;
        QTest::newRow("pty") << SimLine::Pty;
    }
    void abortWhileABlockWaits()
    {
        QFETCH(SimLine, line);
        UnitSpec spec;
        spec.module = mtVQM;
        spec.archives[0] = archiveContent(mtVQM, 0, 20000, 3);
        spec.faults.append(fault(QStringLiteral("no_answer"), 0, 1, 0));
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, line));
        link.link.TimeScale = 1.0;
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtVQM, {0});
        QVERIFY(r.init(link, TTransferSettings{}));

        QList<TArchiveReader::TEvent> inside;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Waiting for block 1, which never comes.
            if (!link.link.Waiting() || r.record.BlocksRead < 1 || !inside.isEmpty())
                return;
            inside << r.reader->Step();
            r.reader->Abort();
        });
        poll.start();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!r.run());
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(inside, QList<TArchiveReader::TEvent>{TArchiveReader::evBusy});
        QCOMPARE(r.reader->State(), TArchiveReader::stFailed);
        QCOMPARE(r.descr.ArchiveCaption, QStringLiteral("Aborted."));
        QCOMPARE(r.record.BlocksRead, 1); // the first block is kept
        QVERIFY(!r.descr.ArchiveStream);
        QCOMPARE(r.reader->Step(), TArchiveReader::evIdle);
    }

    void backCompatibility_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void backCompatibility()
    {
        QFETCH(bool, on);
        UnitSpec spec;
        spec.module = mtVQM;
        spec.archives[4] = archiveContent(mtVQM, 4, 12000, 5);
        spec.faults.append(fault(QStringLiteral("wrong_archive"), 4, 0, 1));
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtVQM, {4});
        TTransferSettings settings;
        settings.BackCompatibility = on;
        QVERIFY(r.init(link, settings));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(r.count(TArchiveReader::evBlockRejected), on ? 0 : 1);
        for (const QJsonObject &q : sim.requests(0x08)) {
            QCOMPARE(q.contains(QStringLiteral("block_size")), !on);
            QCOMPARE(q.value(QStringLiteral("length")).toInt(), on ? 7 : 9);
        }
        QCOMPARE(readFile(out.filePath(QStringLiteral("N_240101_1200.rpy"))), expectedContainer({4}, spec.archives));
    }

    // Events first: the Events archive is read first; the archives flagged to be
    // read only with events are left out when the events do not concern them; the
    // compaction keeps only what holds data. Left-out archives are erased like
    // read ones.
    void smartOrderAndSkips()
    {
        UnitSpec spec;
        spec.module = mtVQM;
        for (int a : {0, 1, 4})
            spec.archives[a] = archiveContent(mtVQM, a, 3000, quint32(a + 10));
        QByteArray events = eventsArchive({{1, 2}, {16, 4}, {1, 300}});
        spec.archives[5] = events;
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtVQM, {0, 1, 4, 5});
        r.record.SmartMode = 1;
        r.record.EraseAfterRead = 1;
        for (int a : {0, 1, 4})
            r.record.ReadIfEvents[size_t(a)] = 1;
        QVERIFY(r.init(link, TTransferSettings{}));
        QCOMPARE(r.descr.CurrentArchive, 5);
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(blockArchives(sim), (QList<int>{5, 0}));
        QCOMPARE(r.count(TArchiveReader::evArchiveSkipped), 2);
        QCOMPARE(r.descr.ArchiveSkipped[1], quint8(1));
        QCOMPARE(r.descr.ArchiveSkipped[4], quint8(1));
        for (int a : {0, 1, 4, 5})
            QCOMPARE(r.record.ArchiveDone[size_t(a)], quint8(1));
        QList<qint64> erased;
        for (const QJsonObject &q : sim.requests(0x34))
            erased << q.value(QStringLiteral("mask")).toInteger();
        QCOMPARE(erased, (QList<qint64>{1 << 5, 1 << 0, 1 << 1, 1 << 4}));

        const QString rpy = out.filePath(QStringLiteral("N_240101_1200.rpy"));
        QCOMPARE(readFile(rpy), expectedContainer({5, 0}, spec.archives));
        QString error;
        QVERIFY2(r.reader->CompactContainer(&error), qPrintable(error));
        QCOMPARE(readFile(rpy), expectedContainer({0, 5}, spec.archives));
    }

    // A reading that stops at a block that never comes keeps what it has; a later
    // reading resumes at that block and the archive ends up whole.
    void resume()
    {
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[1] = archiveContent(mtPWH, 1, 36000, 21);
        UnitSpec faulty = spec;
        faulty.faults.append(fault(QStringLiteral("no_answer"), 1, 2, 0));
        QTemporaryDir out;
        TRecovDescr record = reading(out.path(), mtPWH, {1});
        {
            SimUnit sim;
            SimLink link;
            QVERIFY(startUnit(sim, link, faulty, SimLine::Tcp));
            SimReading r;
            r.record = record;
            QVERIFY(r.init(link, TTransferSettings{}));
            QVERIFY(!r.run());
            QCOMPARE(r.reader->FailedState(), TArchiveReader::stRetryBlock);
            QCOMPARE(r.count(TArchiveReader::evBlockAskedAgain), 2);
            QCOMPARE(r.descr.ArchiveCaption, QStringLiteral("Error reading archives. Timeout on data socket."));
            QCOMPARE(sim.requests(0x08, 2 + 3).size(), 2 + 3);
            record = r.record;
        }
        QCOMPARE(record.BlocksRead, 2);
        QCOMPARE(record.BytesRead, 16000);
        const QString tmp = out.filePath(QStringLiteral("N_240101_1200.tmp"));
        QCOMPARE(QFileInfo(tmp).size(), 16000);
        {
            // Bytes written after the last count are dropped first.
            QFile f(tmp);
            QVERIFY(f.open(QIODevice::Append));
            f.write("stray");
        }
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        SimReading r;
        r.record = record;
        QVERIFY(r.init(link, TTransferSettings{}, true));
        QCOMPARE(r.descr.BytesDone, quint64(16000));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(sim.requests(0x08).first().value(QStringLiteral("block")).toInteger(), 2);
        QCOMPARE(readFile(out.filePath(QStringLiteral("N_240101_1200.wal"))), spec.archives[1]);
        QVERIFY(!QFile::exists(tmp));
    }

    // A VQM reading continued after its archives were read and erased goes on in
    // its own container, whatever name that has now: a finished one is handed on
    // as it is (its archives all done: nothing is read, no new container), the
    // same with an archive left that is then read into it. A container that is
    // nowhere stops the reading before anything is written, its record unchanged.
    void resumedContainerIsTheReadingsOwn_data()
    {
        QTest::addColumn<QList<int>>("doneBefore"); // archives read by the first reading
        QTest::addColumn<bool>("removed");          // the finished container deleted meanwhile
        QTest::newRow("all done, finished") << QList<int>{0, 3, 5} << false;
        QTest::newRow("one left, finished") << QList<int>{0, 3} << false;
        QTest::newRow("all done, container gone") << QList<int>{0, 3, 5} << true;
    }
    void resumedContainerIsTheReadingsOwn()
    {
        QFETCH(QList<int>, doneBefore);
        QFETCH(bool, removed);
        UnitSpec spec;
        spec.module = mtVQM;
        for (int a : {0, 3, 5})
            spec.archives[a] = archiveContent(mtVQM, a, 3000 + 500 * a, quint32(a + 7));
        QTemporaryDir out;
        const QString rpy = out.filePath(QStringLiteral("N_240101_1200.rpy"));
        TRecovDescr record = reading(out.path(), mtVQM, doneBefore);
        record.EraseAfterRead = 1;
        {
            SimUnit sim;
            SimLink link;
            QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
            SimReading r;
            r.record = record;
            QVERIFY(r.init(link, TTransferSettings{}));
            QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
            record = r.record;
        }
        QCOMPARE(readFile(rpy), expectedContainer(doneBefore, spec.archives));
        if (removed)
            QVERIFY(QFile::remove(rpy));
        // The rest of the reading: every archive selected, those erased done.
        for (int a : {0, 3, 5})
            record.ReadArchive[size_t(a)] = 1;
        record.ArchiveFiles[5] = record.ArchiveFiles[0];
        const TRecovDescr before = record;
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        SimReading r;
        r.record = record;
        const bool started = r.init(link, TTransferSettings{}, true);
        QCOMPARE(started, !removed);
        if (removed) {
            QCOMPARE(r.descr.ArchiveCaption,
                     QStringLiteral("The container of reading <%1> cannot be found (neither <%2> nor a finished file "
                                    "it names is there): the reading is not continued, and it stays on the list as "
                                    "it is.")
                         .arg(record.ReportFile, out.filePath(QStringLiteral("N_240101_1200.tmp"))));
            QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
            QCOMPARE(r.record.ArchiveFiles, before.ArchiveFiles);
            return;
        }
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("N_240101_1200.rpy")});
        QCOMPARE(r.record.ArchiveFiles, before.ArchiveFiles);
        QCOMPARE(readFile(rpy), expectedContainer({0, 3, 5}, spec.archives));
        QCOMPARE(sim.requests(0x08).isEmpty(), doneBefore.size() == 3);
    }

    // Between two attempts the archive being read changed on the unit. Grown, it
    // is continued; emptied, or smaller than when its first bytes were read
    // (below or past them), it cannot be: the resumed reading stops at it with a
    // word before asking for a block, the partial file stays byte for byte, the
    // archive is not done and gets no final file, and the record keeps that it
    // was cut: grown again after that, it is not continued either.
    void resumedArchiveChangedOnTheUnit_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("size"); // the archive's size at the second attempt
        QTest::addColumn<bool>("cutBefore");
        QTest::addColumn<bool>("continued");
        QTest::newRow("PWH grown") << int(mtPWH) << 44000 << false << true;
        QTest::newRow("PWH emptied") << int(mtPWH) << 0 << false << false;
        QTest::newRow("PWH below the part read") << int(mtPWH) << 9000 << false << false;
        QTest::newRow("PWH smaller, past the part read") << int(mtPWH) << 30000 << false << false;
        QTest::newRow("VQM emptied") << int(mtVQM) << 0 << false << false;
        QTest::newRow("VQM below the part read") << int(mtVQM) << 9000 << false << false;
        QTest::newRow("PWH grown after a cut") << int(mtPWH) << 44000 << true << false;
    }
    void resumedArchiveChangedOnTheUnit()
    {
        QFETCH(int, module);
        QFETCH(int, size);
        QFETCH(bool, cutBefore);
        QFETCH(bool, continued);
        const int archive = 1;
        UnitSpec spec;
        spec.module = module;
        spec.archives[0] = archiveContent(module, 0, 5000, 20);
        spec.archives[archive] = archiveContent(module, archive, 36000, 21);
        UnitSpec faulty = spec;
        QJsonObject lost = fault(QStringLiteral("no_answer"), archive, 2, 0);
        faulty.faults.append(lost);
        QTemporaryDir out;
        TRecovDescr record = reading(out.path(), module, {0, archive});
        {
            SimUnit sim;
            SimLink link;
            QVERIFY(startUnit(sim, link, faulty, SimLine::Tcp));
            SimReading r;
            r.record = record;
            QVERIFY(r.init(link, TTransferSettings{}));
            QVERIFY(!r.run());
            record = r.record;
        }
        QCOMPARE(record.BytesRead, 16000);
        const QString tmp = out.filePath(QStringLiteral("N_240101_1200.tmp"));
        const QByteArray partial = readFile(tmp);
        const QStringList before = QDir(out.path()).entryList(QDir::Files);

        record.ArchiveCut = cutBefore ? 1 : 0;
        UnitSpec changed = spec;
        changed.archives[archive] = archiveContent(module, archive, size, 21);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, changed, SimLine::Tcp));
        SimReading r;
        r.record = record;
        QVERIFY(r.init(link, TTransferSettings{}, true));
        if (continued) {
            QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
            QCOMPARE(readFile(out.filePath(QStringLiteral("N_240101_1200.wal"))), changed.archives[archive]);
            return;
        }
        QVERIFY(!r.run());
        QCOMPARE(r.reader->FailedState(), TArchiveReader::stOpenArchive);
        const quint32 now = r.descr.ArchiveSizes[archive];
        QCOMPARE(now == 0, size == 0);
        const QString kept = QStringLiteral(" the archive changed on the unit and is not continued. The data read up "
                                            "to now are kept: the recovery stays on the list.");
        QCOMPARE(r.descr.ArchiveCaption,
                 (cutBefore ? QStringLiteral("Error reading archives. The unit gave <%1> fewer bytes at an earlier "
                                             "attempt than it had when its first 16000 bytes were read:")
                                  .arg(ArchiveLabel(module, archive))
                            : QStringLiteral("Error reading archives. The unit now gives <%1> %2 bytes, fewer than the "
                                             "%3 bytes it had when its first 16000 bytes were read:")
                                  .arg(ArchiveLabel(module, archive))
                                  .arg(now)
                                  .arg(record.ArchiveSize))
                     + kept);
        QCOMPARE(r.record.ArchiveCut, quint8(1));
        QVERIFY(sim.requests(0x08).isEmpty());
        QCOMPARE(readFile(tmp), partial);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), before);
        QCOMPARE(r.record.ArchiveDone[archive], quint8(0));
        QCOMPARE(r.record.BytesRead, 16000);
        QCOMPARE(r.record.BlocksRead, record.BlocksRead);
    }

    // The recorders of the archives read stop for the reading, the others go on;
    // afterwards every recorder that ran at the first or the latest start is on.
    void recorders_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("recorderOn");
        QTest::addColumn<int>("firstRecorderOn");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QList<qint64>>("masks");
        QTest::newRow("PWH on") << int(mtPWH) << 1 << 1 << true << QList<qint64>{8, 15};
        QTest::newRow("PWH off at start, on first") << int(mtPWH) << 0 << 1 << true << QList<qint64>{15};
        QTest::newRow("PWH declined") << int(mtPWH) << 0 << 1 << false << QList<qint64>{};
        QTest::newRow("PWH never on") << int(mtPWH) << 0 << 0 << true << QList<qint64>{};
        QTest::newRow("VQM") << int(mtVQM) << 1 << 1 << true << QList<qint64>{};
    }
    void recorders()
    {
        QFETCH(int, module);
        QFETCH(int, recorderOn);
        QFETCH(int, firstRecorderOn);
        QFETCH(bool, confirm);
        QFETCH(QList<qint64>, masks);
        UnitSpec spec;
        spec.module = module;
        spec.archives[0] = archiveContent(module, 0, 2000, 1);
        spec.archives[1] = archiveContent(module, 1, 2000, 2);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {0, 1});
        r.record.RecorderOn = quint8(recorderOn);
        r.record.FirstRecorderOn = quint8(firstRecorderOn);
        r.record.ArchiveRecorder = {1, 1, 0, 1};
        r.record.FirstArchiveRecorder = {1, 1, 1, 0};
        QVERIFY(r.init(link, TTransferSettings{}));
        int asked = 0;
        TArchiveReader::TOptions options;
        options.ConfirmEnableRecorder = [&] { return ++asked, confirm; };
        r.reader = std::make_unique<TArchiveReader>(r.descr, options);
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QList<qint64> seen;
        for (const QJsonObject &q : sim.requests(0x36)) {
            seen << q.value(QStringLiteral("mask")).toInteger();
            QCOMPARE(q.value(QStringLiteral("mode")).toInt(-1) == -1 || q.value(QStringLiteral("mode")).toInt() == SetupTypeToMode(module), true);
        }
        QCOMPARE(seen, masks);
        QCOMPARE(asked, module != mtVQM && recorderOn != firstRecorderOn ? 1 : 0);
        QCOMPARE(r.events.first(), masks.size() == 2 ? TArchiveReader::evRecorderSwitched : TArchiveReader::evRecorderUnchanged);
    }

    // A reading killed after switching the recorders off leaves only its note on
    // the disk (the reader below is dropped mid-archive, as a kill leaves it). The
    // next connection to the unit switches them back on, whatever node (or the
    // quick connection) reaches it, or, when that did not happen, the next reading
    // counts them as on and switches them on at its end.
    void recordersNotedOutliveAKill_data()
    {
        QTest::addColumn<bool>("nextReading");
        QTest::addColumn<QString>("nextNode");
        QTest::newRow("next connection") << false << QStringLiteral("Cabin Z");
        QTest::newRow("next connection, the node renamed") << false << QStringLiteral("Cabin Y");
        QTest::newRow("quick connection") << false << QuickNodeName();
        QTest::newRow("next reading") << true << QStringLiteral("Cabin Z");
        QTest::newRow("next reading, the node renamed") << true << QStringLiteral("Cabin Y");
    }
    void recordersNotedOutliveAKill()
    {
        QFETCH(bool, nextReading);
        QFETCH(QString, nextNode);
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 20000, 1);
        spec.archives[1] = archiveContent(mtPWH, 1, 2000, 2);
        SimUnit sim;
        QTemporaryDir out;
        const QString serial = [&] {
            SimLink link;
            if (!startUnit(sim, link, spec, SimLine::Tcp))
                return QString();
            const QString serial = QString::fromLatin1(link.link.UnitTexts.SerialNumber);
            SimReading r;
            r.record = reading(out.path(), mtPWH, {0, 1});
            r.record.SerialNumber = serial;
            r.record.NodeName = QStringLiteral("Cabin Z");
            r.record.RecorderOn = r.record.FirstRecorderOn = 1;
            r.record.ArchiveRecorder = r.record.FirstArchiveRecorder = {1, 1, 1, 1};
            if (!r.init(link, TTransferSettings{}))
                return QString();
            // Recorders off, the status, the first block asked for and stored: killed.
            while (r.reader->Step() != TArchiveReader::evBlockStored && !r.reader->Finished()) {
            }
            return r.reader->Finished() ? QString() : serial;
        }();
        QVERIFY(!serial.isEmpty());
        QCOMPARE(sim.requests(0x36).last().value(QStringLiteral("mask")).toInteger(), 12);
        QCOMPARE(FindRecorderNotes(serial, QStringLiteral("cabin z")).Notes.size(), 1);

        SimLink link;
        QVERIFY(link.open(sim) && link.readUnit());
        link.link.TimeScale = 0.02;
        if (nextReading) {
            // The status shows them off: the reading counts the noted ones as on.
            SimReading r;
            r.record = reading(out.path(), mtPWH, {1});
            r.record.SerialNumber = serial;
            r.record.NodeName = nextNode;
            r.record.ArchiveRecorder = r.record.FirstArchiveRecorder = {0, 0, 1, 1};
            r.record.RecorderOn = r.record.FirstRecorderOn = 1;
            QVERIFY(r.init(link, TTransferSettings{}));
            QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        } else {
            QList<TNotedRecordersLine> lines;
            QCOMPARE(RestoreNotedRecorders(link.link, nextNode, lines), TNotedRecorders::Restored);
            QCOMPARE(lines.size(), 1);
            QCOMPARE(lines[0].Text, QStringLiteral("Recorders of %1 (serial number %2) switched back on: an earlier "
                                                   "reading had left them off.").arg(nextNode, serial));
            QVERIFY(!lines[0].Error);
            // Nothing more to do at the connection after.
            QCOMPARE(RestoreNotedRecorders(link.link, nextNode, lines), TNotedRecorders::None);
            QVERIFY(lines.isEmpty());
        }
        QCOMPARE(sim.requests(0x36).last().value(QStringLiteral("mask")).toInteger(), 15);
        QVERIFY(FindRecorderNotes(serial, QStringLiteral("Cabin Z")).Notes.isEmpty());
        QCOMPARE(QDir(GetProgramDocumentsFolder()).entryList({QStringLiteral("recorders_*")}), QStringList());
        QString error;
        QVERIFY(ReadStatus(link.link, error));
        TRecorderFlags flags;
        DecodeRecorderFlags(link.link.UnitStatus, link.link.UnitModel, flags);
        QVERIFY(flags.RecorderOn);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(flags.ArchiveRecorder[i], quint8(1));
    }

    // A unit replaced at its node after a reading of it was cut with its
    // recorders off (or one that answers there with another serial number): the
    // unit now answering switches nothing of the old one's, and a line names the
    // unit that stays off and how it comes back on; its note stays for it. The
    // same node reached by the old unit again switches them on.
    void recordersOfAReplacedUnitAreNamed()
    {
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 20000, 1);
        QTemporaryDir out;
        const QString node = QStringLiteral("Cabin R");
        SimUnit old;
        spec.extra.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("OLD-0001")}});
        const bool cut = [&] {
            SimLink link;
            if (!startUnit(old, link, spec, SimLine::Tcp))
                return false;
            SimReading r;
            r.record = reading(out.path(), mtPWH, {0});
            r.record.SerialNumber = QStringLiteral("OLD-0001");
            r.record.NodeName = node;
            r.record.RecorderOn = r.record.FirstRecorderOn = 1;
            r.record.ArchiveRecorder = r.record.FirstArchiveRecorder = {1, 1, 1, 1};
            if (!r.init(link, TTransferSettings{}))
                return false;
            while (r.reader->Step() != TArchiveReader::evBlockStored && !r.reader->Finished()) {
            }
            return !r.reader->Finished();
        }();
        QVERIFY(cut);
        const QString noteFile = FindRecorderNotes(QStringLiteral("OLD-0001"), node).Notes.value(0).File;
        QVERIFY(QFileInfo::exists(noteFile));
        const auto cleanUp = qScopeGuard([&] { QFile::remove(noteFile); });

        SimUnit replacement;
        SimLink link;
        spec.extra.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("NEW-0002")}});
        QVERIFY(startUnit(replacement, link, spec, SimLine::Tcp));
        QList<TNotedRecordersLine> lines;
        QCOMPARE(RestoreNotedRecorders(link.link, node, lines), TNotedRecorders::None);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].Text, QStringLiteral("The recorders of the unit with the serial number OLD-0001 stay off: a "
                                               "reading at %1 left them off, and another unit answers there now. They are "
                                               "switched back on at the next connection to that unit (read %1 when it "
                                               "is back).").arg(node));
        QVERIFY(lines[0].Error);
        QCOMPARE(replacement.requests(0x36).size(), 0);
        QVERIFY(QFileInfo::exists(noteFile));
        // Another node's connection says nothing of it.
        QCOMPARE(RestoreNotedRecorders(link.link, QStringLiteral("Cabin S"), lines), TNotedRecorders::None);
        QVERIFY(lines.isEmpty());

        SimLink back;
        QVERIFY(back.open(old) && back.readUnit());
        back.link.TimeScale = 0.02;
        QCOMPARE(RestoreNotedRecorders(back.link, node, lines), TNotedRecorders::Restored);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!QFileInfo::exists(noteFile));
    }

    // A note that cannot be read, or that names no recorder or recorders the
    // module does not have, switches nothing at the connection: a line names it,
    // and it is kept aside for the operator, out of the way of the next reading.
    void notesThatSwitchNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // %1: the unit's serial number
        QTest::newRow("mask 0") << QByteArray("{\"serial\":\"%1\",\"node\":\"Cabin Z\",\"module\":0,\"mask\":0}");
        QTest::newRow("archives the module does not have")
            << QByteArray("{\"serial\":\"%1\",\"node\":\"Cabin Z\",\"module\":0,\"mask\":48}");
        QTest::newRow("cut short") << QByteArray("{\"serial\":\"%1\",\"node\":\"Cab");
        QTest::newRow("a mask that is no number")
            << QByteArray("{\"serial\":\"%1\",\"node\":\"Cabin Z\",\"module\":0,\"mask\":\"15\"}");
    }
    void notesThatSwitchNothing()
    {
        QFETCH(QByteArray, content);
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 2000, 1);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        const QString serial = QString::fromLatin1(link.link.UnitTexts.SerialNumber);
        QVERIFY(!serial.isEmpty());
        const QString file = RecorderNoteFile(serial, mtPWH, QStringLiteral("Cabin Z"));
        const QByteArray bytes = QString::fromUtf8(content).arg(serial).toUtf8();
        const auto cleanUp = qScopeGuard([&] { QFile::remove(file + QStringLiteral(".kept")); });
        QVERIFY(QDir().mkpath(GetProgramDocumentsFolder()));
        QVERIFY(writeFile(file, bytes));
        QList<TNotedRecordersLine> lines;
        QCOMPARE(RestoreNotedRecorders(link.link, QStringLiteral("Cabin Z"), lines), TNotedRecorders::Failed);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].Error);
        QVERIFY2(lines[0].Text.contains(QDir::toNativeSeparators(file))
                     && lines[0].Text.endsWith(QStringLiteral("It is kept as %1.").arg(QDir::toNativeSeparators(file + QStringLiteral(".kept")))),
                 qPrintable(lines[0].Text));
        QCOMPARE(sim.requests(0x36).size(), 0);
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(readFile(file + QStringLiteral(".kept")), bytes);

        // The next reading switches off only what it reads, and back on after.
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtPWH, {0});
        r.record.SerialNumber = serial;
        r.record.NodeName = QStringLiteral("Cabin Z");
        r.record.RecorderOn = r.record.FirstRecorderOn = 1;
        r.record.ArchiveRecorder = r.record.FirstArchiveRecorder = {1, 1, 0, 0};
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QList<qint64> masks;
        for (const QJsonObject &q : sim.requests(0x36))
            masks << q.value(QStringLiteral("mask")).toInteger();
        QCOMPARE(masks, (QList<qint64>{2, 3}));
        QCOMPARE(readFile(file + QStringLiteral(".kept")), bytes);
    }

    // A note an older version of the program kept by node name is still
    // honoured, by whatever path the unit is reached. One it kept for a unit
    // whose serial number is longer than 15 characters holds the first 15: it is
    // the unit's where the unit is reached as its node, and left alone elsewhere.
    void noteKeptByNodeIsHonoured_data()
    {
        QTest::addColumn<QString>("serial"); // the unit's
        QTest::addColumn<QString>("noted");  // the note's
        QTest::addColumn<QString>("reached");
        QTest::addColumn<bool>("honoured");
        QTest::newRow("whole serial number, any node") << "VS2K004711" << "VS2K004711" << QuickNodeName() << true;
        QTest::newRow("first 15 characters, its node")
            << "LONGSERIAL12345-A" << "LONGSERIAL12345" << "cabin z" << true;
        QTest::newRow("first 15 characters, another node")
            << "LONGSERIAL12345-A" << "LONGSERIAL12345" << QuickNodeName() << false;
    }
    void noteKeptByNodeIsHonoured()
    {
        QFETCH(QString, serial);
        QFETCH(QString, noted);
        QFETCH(QString, reached);
        QFETCH(bool, honoured);
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 2000, 1);
        spec.extra.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), serial}});
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QCOMPARE(UnitSerialNumber(link.link), serial);
        const QByteArray key = QCryptographicHash::hash((noted + QStringLiteral("\nCABIN Z")).toUtf8(),
                                                        QCryptographicHash::Sha1).toHex().left(16);
        const QString file = GetProgramDocumentsFolder() + QStringLiteral("recorders_") + QString::fromLatin1(key)
            + QStringLiteral(".dat");
        const auto cleanUp = qScopeGuard([&] { QFile::remove(file); });
        QVERIFY(QDir().mkpath(GetProgramDocumentsFolder()));
        const QByteArray bytes =
            QStringLiteral("{\"serial\":\"%1\",\"node\":\"Cabin Z\",\"module\":0,\"mask\":12}").arg(noted).toUtf8();
        QVERIFY(writeFile(file, bytes));
        QList<TNotedRecordersLine> lines;
        QCOMPARE(RestoreNotedRecorders(link.link, reached, lines),
                 honoured ? TNotedRecorders::Restored : TNotedRecorders::None);
        QCOMPARE(lines.size(), honoured ? 1 : 0);
        QCOMPARE(sim.requests(0x36).size(), honoured ? 1 : 0);
        // The noted recorders (2 and 3) with those on (0 to 2).
        if (honoured)
            QCOMPARE(sim.requests(0x36).last().value(QStringLiteral("mask")).toInteger(), 15);
        QCOMPARE(QFileInfo::exists(file), !honoured);
    }

    // A unit whose serial number identifies none (none, or blanks and control
    // characters only) has its note by node: such a unit on another node does
    // not take it up, the one reached as the note's node does. Also a note an
    // earlier build kept under such a serial number. The note may be another
    // such unit's: it only switches recorders on, and the unit's own recording
    // (archives 0 to 2) goes on.
    void notesOfUnitsWithoutSerialNumber_data()
    {
        QTest::addColumn<QString>("noted");  // the serial number the note was left with
        QTest::addColumn<QString>("serial"); // the unit's that answers
        QTest::addColumn<bool>("bySerial");  // kept under the serial number, as an earlier build did
        QTest::newRow("blanks") << "    " << "    " << false;
        QTest::newRow("control characters") << "\t\x01" << " " << false;
        QTest::newRow("none, then blanks") << "" << "  " << false;
        QTest::newRow("blanks, kept under them") << "    " << "    " << true;
    }
    void notesOfUnitsWithoutSerialNumber()
    {
        QFETCH(QString, noted);
        QFETCH(QString, serial);
        QFETCH(bool, bySerial);
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 2000, 1);
        spec.extra.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), serial}});
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QString file = RecorderNoteFile(noted, mtPWH, QStringLiteral("Cabin A"));
        if (bySerial) {
            const QByteArray key = QCryptographicHash::hash((QStringLiteral("unit\n") + noted + QStringLiteral("\n0")).toUtf8(),
                                                            QCryptographicHash::Sha1).toHex().left(16);
            file = GetProgramDocumentsFolder() + QStringLiteral("recorders_") + QString::fromLatin1(key)
                + QStringLiteral(".dat");
            QVERIFY(QDir().mkpath(GetProgramDocumentsFolder()));
            QJsonObject o{{QStringLiteral("serial"), noted}, {QStringLiteral("node"), QStringLiteral("Cabin A")},
                          {QStringLiteral("module"), 0}, {QStringLiteral("mask"), 12}};
            QVERIFY(writeFile(file, QJsonDocument(o).toJson(QJsonDocument::Compact)));
        } else {
            QVERIFY(NoteRecordersOff({noted, QStringLiteral("Cabin A"), mtPWH, 12, QString()}));
        }
        const auto cleanUp = qScopeGuard([&] { QFile::remove(file); });
        QVERIFY(QFileInfo::exists(file));
        QList<TNotedRecordersLine> lines;
        QCOMPARE(RestoreNotedRecorders(link.link, QStringLiteral("Cabin B"), lines), TNotedRecorders::None);
        QVERIFY(lines.isEmpty());
        QCOMPARE(sim.requests(0x36).size(), 0);
        QVERIFY(FindRecorderNotes(serial, QStringLiteral("Cabin B")).Notes.isEmpty());
        QCOMPARE(RestoreNotedRecorders(link.link, QStringLiteral("cabin a"), lines), TNotedRecorders::Restored);
        QCOMPARE(sim.requests(0x36).size(), 1);
        QCOMPARE(sim.requests(0x36).last().value(QStringLiteral("mask")).toInteger(), 15);
        QVERIFY(!QFileInfo::exists(file));
        QString error;
        QVERIFY(ReadStatus(link.link, error));
        TRecorderFlags flags;
        DecodeRecorderFlags(link.link.UnitStatus, link.link.UnitModel, flags);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(flags.ArchiveRecorder[i], quint8(1));
    }

    // Each try has a deadline for its whole answer: a unit that sends a byte now and
    // then, never letting a wait for data run out, cannot hold the line longer.
    void tricklingAnswerEndsAtItsDeadline_data()
    {
        QTest::addColumn<SimLine>("line");
        QTest::newRow("tcp") << SimLine::Tcp;
        QTest::newRow("pty") << SimLine::Pty;
    }
    void tricklingAnswerEndsAtItsDeadline()
    {
        QFETCH(SimLine, line);
        UnitSpec spec;
        spec.module = mtPWH;
        // The status answer (121 bytes) a byte every 100 ms: 12 s in all.
        spec.faults.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("trickle")},
                                       {QStringLiteral("code"), 2},
                                       {QStringLiteral("ms"), 100},
                                       {QStringLiteral("skip"), 1},
                                       {QStringLiteral("count"), 0}});
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, line));
        // Waits of 320 ms, each ended by the next byte long before.
        link.link.TimeScale = 0.01;
        QElapsedTimer elapsed;
        elapsed.start();
        QString error;
        QVERIFY(!ReadStatus(link.link, error));
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!error.isEmpty());
    }

    void eraseAfterRead()
    {
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 9000, 1);
        spec.archives[2] = archiveContent(mtPWH, 2, 100, 2);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Pty));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtPWH, {0, 2, 3});
        r.record.EraseAfterRead = 1;
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(r.count(TArchiveReader::evArchiveErased), 2); // not the empty one
        QList<qint64> masks;
        for (const QJsonObject &q : sim.requests(0x34))
            masks << q.value(QStringLiteral("mask")).toInteger();
        QCOMPARE(masks, (QList<qint64>{1, 4}));
        QString error;
        QVERIFY(ReadStatus(link.link, error));
        QCOMPARE(link.link.UnitStatus.U32(19), 0u);
        QCOMPARE(link.link.UnitStatus.U32(39), 0u);
    }

    // PWH, TRS and FLK block answers carry no block number. A line that repeats a
    // block answer 60-150 ms later (answers to later requests behind it), or a
    // unit that answers a request with the answer to the one before first: each
    // block is filed once, in its place, and the archive is erased whole.
    void answersOutOfTurn_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<SimLine>("line");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("ms");
        for (SimLine line : {SimLine::Tcp, SimLine::Pty}) {
            const char *l = line == SimLine::Tcp ? "tcp" : "pty";
            for (int module : {int(mtPWH), int(mtTRS)}) {
                const char *m = kModuleNames[module];
                QTest::addRow("%s %s repeated 3rd answer", m, l) << module << line << QStringLiteral("repeat") << 2
                                                                 << (line == SimLine::Tcp ? 60 : 150);
                QTest::addRow("%s %s 4th asked, 3rd answered first", m, l)
                    << module << line << QStringLiteral("previous") << 3 << 0;
                QTest::addRow("%s %s repeated last answer", m, l) << module << line << QStringLiteral("repeat") << 6 << 100;
            }
        }
    }
    void answersOutOfTurn()
    {
        QFETCH(int, module);
        QFETCH(SimLine, line);
        QFETCH(QString, kind);
        QFETCH(int, block);
        QFETCH(int, ms);
        UnitSpec spec;
        spec.module = module;
        spec.archives[0] = archiveContent(module, 0, 6500, 31); // 7 blocks of 1000 bytes
        spec.extra[QStringLiteral("block_size")] = 1000;
        QJsonObject f = fault(kind, 0, block, 1);
        f.insert(QStringLiteral("ms"), ms);
        spec.faults.append(f);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, line));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {0});
        r.record.EraseAfterRead = 1;
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(readFile(out.filePath(r.record.ArchiveFiles.value(0))), spec.archives[0]);
        QCOMPARE(sim.requests(rqEraseArchives).size(), 1);
        QCOMPARE(r.count(TArchiveReader::evArchiveErased), 1);
    }

    // A slow line (9600 baud) that delivers block answers again 300 ms later: the
    // quiet before a block is asked again is measured against one answer's time
    // on the wire, so nothing a copy brings is taken as the next block. Three
    // copies of one answer; every answer repeated (PWH, TRS, and VQM with and
    // without the block echo); an early answer and a repeated last answer on VQM.
    // Each archive is read whole, in its order, and erased once.
    void slowLineRepeats_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("backCompatibility");
        QTest::addColumn<QString>("spec"); // kind:key=value,...
        for (int module : {int(mtPWH), int(mtTRS)}) {
            const char *m = kModuleNames[module];
            QTest::addRow("%s three copies of one answer", m) << module << false
                                                              << QStringLiteral("repeat:block=1,ms=300,copies=2");
            QTest::addRow("%s every answer repeated", m) << module << false << QStringLiteral("repeat:ms=300,count=0");
        }
        for (bool back : {false, true}) {
            const char *e = back ? "without echo" : "with echo";
            QTest::addRow("VQM %s, three copies of one answer", e) << int(mtVQM) << back
                                                                    << QStringLiteral("repeat:block=1,ms=300,copies=2");
            QTest::addRow("VQM %s, 3rd asked, 2nd answered first", e) << int(mtVQM) << back
                                                                       << QStringLiteral("previous:block=2");
            QTest::addRow("VQM %s, last answer repeated", e) << int(mtVQM) << back
                                                              << QStringLiteral("repeat:block=2,ms=300");
        }
    }
    void slowLineRepeats()
    {
        QFETCH(int, module);
        QFETCH(bool, backCompatibility);
        QFETCH(QString, spec);
        UnitSpec unit;
        unit.module = module;
        const int archive = module == mtVQM ? 4 : 0;
        unit.archives[archive] = archiveContent(module, archive, 750, 47); // 3 blocks of 300 bytes
        unit.extra[QStringLiteral("block_size")] = 300;
        QJsonObject f{{QStringLiteral("kind"), spec.section(QLatin1Char(':'), 0, 0)},
                      {QStringLiteral("code"), 8},
                      {QStringLiteral("archive"), archive}};
        for (const QString &item : spec.section(QLatin1Char(':'), 1).split(QLatin1Char(',')))
            f.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1).toInt());
        unit.faults.append(f);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, unit, SimLine::Pty, 9600, 3));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {archive});
        r.record.EraseAfterRead = 1;
        TTransferSettings settings;
        settings.BackCompatibility = backCompatibility;
        settings.DataBlockSize = 300;
        QVERIFY(r.init(link, settings));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        const QByteArray file = readFile(out.filePath(r.record.ArchiveFiles.value(archive)));
        QCOMPARE(file, module == mtVQM ? expectedContainer({archive}, unit.archives) : unit.archives[archive]);
        QCOMPARE(sim.requests(rqEraseArchives).size(), 1);
        QCOMPARE(r.count(TArchiveReader::evArchiveErased), 1);
    }

    // Bytes filed after an answer was set aside count as read only once the
    // archive is whole: a reading that stops before keeps what came before it,
    // and a resume reads on from there.
    void setAsideBytesNotCountedAtAStop_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("backCompatibility");
        QTest::newRow("PWH") << int(mtPWH) << false;
        QTest::newRow("TRS") << int(mtTRS) << false;
        QTest::newRow("VQM with echo") << int(mtVQM) << false;
        QTest::newRow("VQM without echo") << int(mtVQM) << true;
    }
    void setAsideBytesNotCountedAtAStop()
    {
        QFETCH(int, module);
        QFETCH(bool, backCompatibility);
        const int archive = module == mtVQM ? 4 : 0;
        UnitSpec spec;
        spec.module = module;
        spec.archives[archive] = archiveContent(module, archive, 6500, 71);
        spec.extra[QStringLiteral("block_size")] = 1000;
        // Block 1's answer again before block 2's (VQM with the echo: block 2
        // asked, block 1 answered first); block 4 never answered.
        UnitSpec faulty = spec;
        const bool echo = module == mtVQM && !backCompatibility;
        QJsonObject repeat = fault(echo ? QStringLiteral("previous") : QStringLiteral("repeat"), archive, echo ? 2 : 1, 1);
        repeat.insert(QStringLiteral("ms"), 60);
        faulty.faults.append(repeat);
        faulty.faults.append(fault(QStringLiteral("no_answer"), archive, 4, 0));
        TTransferSettings settings;
        settings.BackCompatibility = backCompatibility;
        settings.DataBlockSize = 1000;
        QTemporaryDir out;
        TRecovDescr record = reading(out.path(), module, {archive});
        record.EraseAfterRead = 1;
        {
            SimUnit sim;
            SimLink link;
            QVERIFY(startUnit(sim, link, faulty, SimLine::Tcp));
            SimReading r;
            r.record = record;
            QVERIFY(r.init(link, settings));
            r.descr.ReconnectSocket = {};
            QVERIFY(!r.run());
            QVERIFY(sim.requests(rqEraseArchives).isEmpty());
            record = r.record;
            // Blocks 0 and 1 came before the answer set aside; 2 and 3 after it.
            QCOMPARE(record.BytesRead, 2000);
            QCOMPARE(record.BlocksRead, 2);
            const QByteArray kept = readFile(r.descr.TempFileName);
            if (module == mtVQM) {
                QCOMPARE(record.ContainerBytes[size_t(archive)], 2000);
                QCOMPARE(kept.mid(kContainerHeaderSize), spec.archives[archive].left(2000));
            } else {
                QCOMPARE(kept, spec.archives[archive].left(2000));
            }
        }
        // The resume reads on after those bytes, on a sound line.
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        SimReading r;
        r.record = record;
        QVERIFY(r.init(link, settings, true));
        QVERIFY2(r.run(), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(sim.requests(0x08).first().value(QStringLiteral("block")).toInteger(), 2);
        const QByteArray file = readFile(out.filePath(r.record.ArchiveFiles.value(archive)));
        QCOMPARE(file, module == mtVQM ? expectedContainer({archive}, spec.archives) : spec.archives[archive]);
    }

    // A status whose record count has its top bit set beside a size: no count a
    // unit can mean. The attempt fails with a line, nothing is read or erased;
    // it is never taken as an empty archive.
    void recordCountThatCannotBeRight_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<quint32>("count");
        for (int module : {int(mtPWH), int(mtVQM)})
            for (quint32 count : {0xFFFFFFFFu, 0x80000000u})
                QTest::addRow("%s 0x%X", kModuleNames[module], count) << module << count;
    }
    void recordCountThatCannotBeRight()
    {
        QFETCH(int, module);
        QFETCH(quint32, count);
        const int archive = module == mtVQM ? 4 : 0;
        UnitSpec spec;
        spec.module = module;
        spec.archives[archive] = archiveContent(module, archive, 6400, 9);
        QJsonObject bytes;
        const int at = sizeOffset(module, archive) + 4;
        for (int i = 0; i < 4; ++i)
            bytes.insert(QString::number(at + i), int((count >> (8 * i)) & 0xFF));
        spec.extra[QStringLiteral("status")] = QJsonObject{{QStringLiteral("bytes"), bytes}};
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {archive});
        r.record.EraseAfterRead = 1;
        QVERIFY(r.init(link, TTransferSettings{}));
        QVERIFY(!r.run());
        QCOMPARE(r.reader->FailedState(), TArchiveReader::stReadStatus);
        QVERIFY(r.descr.AnswerRefused);
        const QString said = QStringLiteral("record count of 0x") + QString::number(count, 16).toUpper();
        QVERIFY2(r.descr.ArchiveCaption.contains(said), qPrintable(r.descr.ArchiveCaption));
        QVERIFY(sim.requests(0x08).isEmpty());
        QVERIFY(sim.requests(rqEraseArchives).isEmpty());
        QCOMPARE(r.count(TArchiveReader::evArchiveEmpty), 0);
    }

    // A line that delivers an old block answer late, behind the answers to later
    // requests: nothing tells which block the answers that follow hold. The
    // archive is not erased and nothing of it is kept: the next attempt reads it
    // from its start.
    void lateAnswerLeavesArchiveUntold()
    {
        UnitSpec spec;
        spec.module = mtPWH;
        spec.archives[0] = archiveContent(mtPWH, 0, 6500, 61);
        spec.extra[QStringLiteral("block_size")] = 1000;
        SimUnit sim;
        QString error;
        QVERIFY2(sim.start(describe(sim, spec), SimLine::Tcp, 0, &error), qPrintable(error));
        twtest::UnitRelay relay;
        QVERIFY(relay.listen(QStringLiteral("127.0.0.1"), 0));
        relay.setTarget(QStringLiteral("127.0.0.1"), sim.port());
        relay.strayAt(0x08, 2, 2); // block 1's answer again, behind block 3's
        SimLink link;
        link.link.LinkMode = lmLanSocket;
        link.link.LinkNodeId = 1;
        link.link.ClientSocket->connectToHost(QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(link.link.ClientSocket->waitForConnected(5000));
        link.link.OnLine = true;
        QVERIFY2(link.readUnit(&error), qPrintable(error));
        link.link.TimeScale = 0.02;
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), mtPWH, {0});
        r.record.EraseAfterRead = 1;
        QVERIFY(r.init(link, TTransferSettings{}));
        r.descr.ReconnectSocket = {};
        QVERIFY(!r.run());
        QVERIFY(relay.strayed());
        QVERIFY(r.descr.AnswerRefused);
        QVERIFY2(r.descr.ArchiveCaption.contains(QLatin1String("came twice or out of turn")),
                 qPrintable(r.descr.ArchiveCaption));
        QVERIFY(sim.requests(rqEraseArchives).isEmpty());
        QCOMPARE(r.record.BytesRead, 0);
        QCOMPARE(r.record.BlocksRead, 0);
        QCOMPARE(QFileInfo(r.descr.TempFileName).size(), 0);
    }

    // An archive that the unit empties while it is read: the reading stops at
    // the first answer that shows it, with a word; nothing is asked again, and
    // what was read stays as the only copy (the record says the archive was cut).
    void archiveEmptiedWhileRead_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("PWH") << int(mtPWH);
        QTest::newRow("VQM") << int(mtVQM);
    }
    void archiveEmptiedWhileRead()
    {
        QFETCH(int, module);
        UnitSpec spec;
        spec.module = module;
        spec.archives[0] = archiveContent(module, 0, 30000, 41);
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {0});
        QVERIFY(r.init(link, TTransferSettings{}));
        // Another program erases the archive once its first block is in.
        SimLink other;
        QVERIFY(other.open(sim));
        other.link.TimeScale = 0.02;
        while (!r.reader->Finished() && r.count(TArchiveReader::evBlockStored) == 0)
            r.events << r.reader->Step();
        QVERIFY(!r.reader->Finished());
        TRecovDescr eraser = reading(out.path(), module, {0});
        TRArchiveDescr erase;
        InitSetupTransfer(erase, eraser);
        erase.Line = &other.link;
        erase.ArchiveCount = ArchivePositionCount(module);
        QVERIFY(EraseCurrentArchive(erase));

        QVERIFY(!r.run());
        QCOMPARE(r.reader->FailedState(), TArchiveReader::stReadBlock);
        QVERIFY2(r.descr.ArchiveCaption.contains(QLatin1String("no longer holds")), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(r.count(TArchiveReader::evBlockRejected), 0);
        QCOMPARE(link.reconnects, 0);
        QCOMPARE(r.record.ArchiveCut, quint8(1));
        QVERIFY(r.record.BytesRead > 0);
        QCOMPARE(QFileInfo(r.descr.TempFileName).size(), qint64(r.record.BytesRead + (module == mtVQM ? 56 : 0)));
        QCOMPARE(readFile(r.descr.TempFileName).right(r.record.BytesRead), spec.archives[0].left(r.record.BytesRead));
    }

    // The file an archive went into is gone or replaced before the unit is told to
    // erase it: the unit keeps the archive and the reading does not succeed.
    void fileGoneBeforeErase_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("whileRead"); // removed while read, or just before the erase
        QTest::newRow("VQM container removed while read") << int(mtVQM) << true;
        QTest::newRow("VQM container removed before the erase") << int(mtVQM) << false;
        QTest::newRow("PWH temporary file removed while read") << int(mtPWH) << true;
        QTest::newRow("PWH archive file removed before the erase") << int(mtPWH) << false;
    }
    void fileGoneBeforeErase()
    {
        QFETCH(int, module);
        QFETCH(bool, whileRead);
        UnitSpec spec;
        spec.module = module;
        spec.archives[0] = archiveContent(module, 0, 12008, 51);
        spec.archives[1] = archiveContent(module, 1, 3000, 52);
        spec.extra[QStringLiteral("block_size")] = 4000;
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SimReading r;
        r.record = reading(out.path(), module, {0, 1});
        r.record.EraseAfterRead = 1;
        QVERIFY(r.init(link, TTransferSettings{}));
        TArchiveReader::TOptions options;
        if (!whileRead)
            options.BeforeErase = [&r](QString &) {
                const QString name = r.descr.SecuredFile;
                // Another file under the name: not the archive's.
                QFile::remove(name);
                return writeFile(name, QByteArray(int(r.descr.SecuredSize), 'x'));
            };
        r.reader = std::make_unique<TArchiveReader>(r.descr, options);
        while (whileRead && !r.reader->Finished() && r.count(TArchiveReader::evBlockStored) == 0)
            r.events << r.reader->Step();
        if (whileRead)
            QVERIFY(QFile::remove(r.descr.TempFileName));

        QVERIFY(!r.run());
        QCOMPARE(r.count(TArchiveReader::evArchiveErased), 0);
        QCOMPARE(r.count(TArchiveReader::evEraseFailed), 1);
        QVERIFY(sim.requests(rqEraseArchives).isEmpty());
        QVERIFY(r.descr.FileFailed);
        QVERIFY2(r.descr.ArchiveCaption.contains(QLatin1String("the archive is not erased on the unit"))
                     || r.descr.ArchiveCaption.contains(QLatin1String("Cannot rename")),
                 qPrintable(r.descr.ArchiveCaption));
        QString error;
        QVERIFY(ReadStatus(link.link, error));
        QCOMPARE(link.link.UnitStatus.U32(sizeOffset(module, 0)), quint32(spec.archives[0].size()));
    }

    // A setup file goes to the unit as the image of its type (PWH with its extra
    // block; VQM with the node's name); a file of another type is refused.
    void setupSending_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("fileType");
        QTest::newRow("PWH") << int(mtPWH) << int(mtPWH);
        QTest::newRow("TRS") << int(mtTRS) << int(mtTRS);
        QTest::newRow("VQM") << int(mtVQM) << int(mtVQM);
        QTest::newRow("FLK") << int(mtFLK) << int(mtFLK);
        QTest::newRow("TRS file to PWH") << int(mtPWH) << int(mtTRS);
        QTest::newRow("PWH file to VQM") << int(mtVQM) << int(mtPWH);
    }
    void setupSending()
    {
        QFETCH(int, module);
        QFETCH(int, fileType);
        UnitSpec spec;
        spec.module = module;
        SimUnit sim;
        SimLink link;
        QVERIFY(startUnit(sim, link, spec, SimLine::Tcp));
        QTemporaryDir out;
        SetupRecord setup;
        QVERIFY(MakeDefaultSetupRecord(fileType, setup));
        const QString file = out.filePath(QStringLiteral("unit.cfg"));
        QVERIFY(WriteSetupFile(file, setup, SetupOrigin::Editor));

        SimReading r;
        r.record = reading(out.path(), module, {});
        r.record.NodeName = QStringLiteral("Substation North 7"); // longer than the field
        QVERIFY(r.init(link, TTransferSettings{}));
        r.descr.SetupFileName = file;
        if (fileType != module) {
            QVERIFY(!LoadSetupForSend(r.descr));
            QCOMPARE(r.descr.ArchiveCaption, QStringLiteral("Invalid Setup type."));
            QVERIFY(!r.descr.SetupRecord);
            QVERIFY(sim.requests(0x04).isEmpty());
            return;
        }
        QVERIFY2(LoadSetupForSend(r.descr), qPrintable(r.descr.ArchiveCaption));
        QVERIFY2(SendSetupImage(r.descr), qPrintable(r.descr.ArchiveCaption));
        QCOMPARE(SendSetupExtra(r.descr), module == mtPWH);
        const QList<QJsonObject> images = sim.requests(0x04);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().value(QStringLiteral("length")).toInt(), 1121);
        const QList<QJsonObject> extras = sim.requests(0x24);
        QCOMPARE(extras.size(), module == mtPWH ? 1 : 0);
        if (module == mtPWH)
            QCOMPARE(extras.first().value(QStringLiteral("length")).toInt(), 102);
        if (module == mtVQM) {
            // The unit gives the image back with the node's name in it.
            TLinkRequest q;
            link.link.TxBuffer[0] = 0x06;
            q.TxBuf = link.link.TxBuffer;
            q.TxLen = 1;
            q.RxBuf = link.link.RxBuffer;
            q.RxLen = 1121;
            QVERIFY(VeskComm_Transaction(link.link, 0, q));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(link.link.RxBuffer) + 1 + 569, 16),
                     QByteArray("Substation North"));
        }

        // A unit that does not answer: the text says what failed.
        sim.stop();
        link.link.TimeScale = 0.01;
        QVERIFY(!SendSetupImage(r.descr));
        QVERIFY2(r.descr.ArchiveCaption.startsWith(QStringLiteral("Error sending setup. ")), qPrintable(r.descr.ArchiveCaption));
    }
};

TW_TEST_MAIN(TestEngine)
#include "tst_engine.moc"
