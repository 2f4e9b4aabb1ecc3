// The files of a reading: temporary files and their final names, the VQM
// container with its header, the events filter, both compactions and the block
// trace. The blocks are handed to the engine as if the unit had sent them.
#include "TestMain.h"

#include "EngineFixtures.h"
#include "model/Utils.h"
#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "model/MainSite.h"
#include "platform/DateTime.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

using namespace tw;
using namespace enginetest;

// Each slot builds a reading record with reading() in a fresh QTemporaryDir and a status buffer
// with setArchive(). It then calls the engine in the order the reader does: InitArchiveTransfer,
// OpenArchiveFile, BuildBlockRequest, then ProcessBlock for each answer put in place by receive(),
// then NextArchive. After each step it checks the files on disk and the fields of the record and
// descriptor. The clock, free-space and disk-limit overrides set by a slot are reset before it
// returns, so later slots see none of them.
class TestArchiveFiles : public QObject {
    Q_OBJECT

    QString folder(const QTemporaryDir &dir) { return dir.path(); }

    // Feeds one VQM archive in blocks of `chunk` bytes; true when the last block
    // completed it.
    static bool feedVqm(TRArchiveDescr &d, const QByteArray &data, quint32 count, int chunk)
    {
        // ProcessBlock counts refused blocks into this; it starts at 0, so any non-zero value
        // after a call means that block was refused.
        int bad = 0;
        bool complete = false;
        // `at` moves by `chunk` and the loop stops as soon as a block completes the archive. For
        // example, 100 bytes fed in chunks of 30 give blocks at 0, 30, 60 and 90, and mid() makes
        // the last one 10 bytes.
        for (int at = 0; at < data.size() && !complete; at += chunk) {
            // The echoed block number and archive are taken from the descriptor's current request,
            // so the echo checks always accept these answers; the total size and record count are
            // the same in every block.
            const QByteArray answer = vqmAnswer(data.mid(at, chunk), quint32(data.size()), count,
                                                quint32(d.Reading->BlocksRead), qint16(d.CurrentArchive));
            receive(d, answer);
            // True only once the bytes received reach the archive's size, which is what ends the
            // loop early.
            complete = ProcessBlock(d, bad);
            // Without the echo, data the same as the block before are set aside
            // and the block asked again: the same data then are the block's.
            if (bad != 0) {
                // The same answer is sent a second time, as the unit would send it after the block
                // was asked for again.
                receive(d, answer);
                complete = ProcessBlock(d, bad);
            }
            // Refused twice: the feed gives up instead of looping on a block the engine will not
            // take.
            if (bad != 0)
                return false;
        }
        return complete;
    }

private Q_SLOTS:
    void pwhArchivesAndEmptyArchive()
    {
        QTemporaryDir dir;
        // Positions 0 and 2 of a PWH unit are selected; the status then gives archive 0 10000
        // bytes in 50 records and archive 2 none.
        TRecovDescr rec = reading(dir.path(), mtPWH, {0, 2});
        QByteArray status(kStatusSize, '\0');
        setArchive(status, mtPWH, 0, 10000, 50);
        setArchive(status, mtPWH, 2, 0, 0);
        TRArchiveDescr d;
        QVERIFY(InitArchiveTransfer(d, rec, status));
        QCOMPARE(d.CurrentArchive, 0);
        QCOMPARE(d.BytesTotal, quint64(10000));
        // The temporary name uses the stem reading() gives the record, with ".tmp"; the final
        // names below keep that stem and change only the extension.
        QCOMPARE(d.TempFileName, dir.path() + QStringLiteral("/N_240101_1200.tmp"));

        QVERIFY(OpenArchiveFile(d));
        QCOMPARE(d.ArchiveCaption, QStringLiteral("Reading Wattmeter Measures :"));
        QCOMPARE(rec.ArchiveSize, 10000);
        // The PWH request is 6 bytes: code 0x08, one archive byte, then the block number as a
        // little-endian 32-bit value at offset 2.
        BuildBlockRequest(d);
        QCOMPARE(d.BlockRequestLength, 6);
        QCOMPARE(quint8(d.TxBlock[0]), quint8(0x08));
        QCOMPARE(quint8(d.TxBlock[1]), quint8(7));
        QByteArray all;
        int bad = 0;
        // Blocks of 4000, 4000 and 2000 bytes add up to the 10000 reported. ProcessBlock returns
        // true only on the third block, and the request is rebuilt for the next block number each
        // time.
        for (int block = 0; block < 3; ++block) {
            QCOMPARE(getU32(d.TxBlock, 2), quint32(block));
            const QByteArray data(block < 2 ? 4000 : 2000, char('a' + block));
            all += data;
            receive(d, blockAnswer(0x09, data));
            QCOMPARE(ProcessBlock(d, bad), block == 2);
        }
        QCOMPARE(rec.BytesRead, 10000);
        QCOMPARE(d.BytesDone, quint64(10000));
        // False because archive 2 is still to go. The temporary file has already taken its ".wms"
        // name, the archive is marked done, and BlocksRead is reset for the next archive.
        QVERIFY(!NextArchive(d));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("N_240101_1200.wms"))), all);
        QCOMPARE(rec.ArchiveDone[0], quint8(1));
        QCOMPARE(d.CurrentArchive, 2);
        QCOMPARE(rec.BlocksRead, 0);

        // An archive without records: no file, but done.
        QVERIFY(!OpenArchiveFile(d));
        QCOMPARE(d.ArchiveCaption, QStringLiteral("Reading Harmonics Measures :"));
        // The empty archive is marked done without a file, and this ends the reading.
        QVERIFY(NextArchive(d));
        QCOMPARE(rec.ArchiveDone[2], quint8(1));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("N_240101_1200.hms"))));
        QVERIFY(!QFile::exists(d.TempFileName));
    }

    // Each row gives the exact request bytes and the largest answer accepted. With the size field,
    // the VQM row's limit is the 6000-byte block size plus 17; the other rows get 8017.
    void blockRequests_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("archive");
        QTest::addColumn<bool>("backCompatibility");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("answerMax");
        const QByteArray block5 = u32(5);
        QTest::newRow("TRS 0") << int(mtTRS) << 0 << false << QByteArray("\x08", 1) + block5 << 8017;
        QTest::newRow("TRS 1") << int(mtTRS) << 1 << false << QByteArray("\x30", 1) + block5 << 8017;
        QTest::newRow("FLK") << int(mtFLK) << 0 << false << QByteArray("\x08", 1) + block5 << 8017;
        QTest::newRow("VQM size") << int(mtVQM) << 4 << false << QByteArray("\x08", 1) + block5 + u16(4) + u16(6000)
                                  << 6017;
        // With BackCompatibility the VQM request drops the trailing 16-bit block size, and the
        // answer limit goes back to 8017.
        QTest::newRow("VQM old") << int(mtVQM) << 4 << true << QByteArray("\x08", 1) + block5 + u16(4) << 8017;
    }
    void blockRequests()
    {
        QFETCH(int, module);
        QFETCH(int, archive);
        QFETCH(bool, backCompatibility);
        QFETCH(QByteArray, request);
        QFETCH(int, answerMax);
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), module, {archive});
        // Block 5, so the four bytes after the code must read 5.
        rec.BlocksRead = 5;
        TRArchiveDescr d;
        d.Settings.BackCompatibility = backCompatibility;
        d.Settings.DataBlockSize = 6000;
        d.Settings.FeatureBits = 0;
        QVERIFY(InitArchiveTransfer(d, rec, QByteArray(kStatusSize, '\0')));
        // Set after init, so the request is built for the row's archive whatever position
        // InitArchiveTransfer chose from the all-zero status.
        d.CurrentArchive = archive;
        BuildBlockRequest(d);
        QCOMPARE(d.TxBlock.left(d.BlockRequestLength), request);
        QCOMPARE(d.BlockAnswerMax, answerMax);
    }

    // A configured block size of 60000 is capped. The size field at offset 7 of the VQM request
    // holds kMaxDataBlockSize, and the answer limit plus 2 still fits kBlockBufferSize.
    void blockSizeFitsTheBuffers()
    {
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), mtVQM, {0});
        TRArchiveDescr d;
        d.Settings.DataBlockSize = 60000;
        d.Settings.FeatureBits = 0;
        QVERIFY(InitArchiveTransfer(d, rec, QByteArray(kStatusSize, '\0')));
        BuildBlockRequest(d);
        QVERIFY(d.BlockAnswerMax + 2 <= kBlockBufferSize);
        QCOMPARE(int(qFromLittleEndian<quint16>(d.TxBlock.constData() + 7)), kMaxDataBlockSize);
    }

    // A block whose length is not positive or runs past the answer is counted and
    // asked for again: nothing is written, the request stays. A whole answer
    // without data (or a VQM answer with a smaller size) shows the archive gone:
    // refused at once, nothing counted.
    void badBlockLengths_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("cut");
        // "cut" marks the answers refused at once. These leave `bad` unchanged and set
        // AnswerRefused; the other rows add one to `bad` and keep the same request.
        QTest::newRow("PWH zero") << int(mtPWH) << blockAnswer(0x09, QByteArray()) << true;
        // The two bytes after the code form a length that the row treats as negative.
        QTest::newRow("PWH negative") << int(mtPWH) << QByteArray("\x09\xff\xff", 3) << false;
        QTest::newRow("PWH too long") << int(mtPWH) << blockAnswer(0x09, QByteArray(100, 'x')).left(50) << false;
        // Only the code byte arrives, with no length field.
        QTest::newRow("PWH short answer") << int(mtPWH) << QByteArray("\x09", 1) << false;
        QTest::newRow("VQM zero") << int(mtVQM) << vqmAnswer(QByteArray(), 1000, 1, 0, 0) << false;
        // The VQM answer reports a total of 100 bytes against the 1000 in the status, which is
        // read as the archive having gone.
        QTest::newRow("VQM smaller size") << int(mtVQM) << vqmAnswer(QByteArray(), 100, 1, 0, 0) << true;
        QTest::newRow("VQM too long") << int(mtVQM) << vqmAnswer(QByteArray(100, 'x'), 1000, 1, 0, 0).left(60) << false;
    }
    void badBlockLengths()
    {
        QFETCH(int, module);
        QFETCH(QByteArray, answer);
        QFETCH(bool, cut);
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), module, {0});
        QByteArray status(kStatusSize, '\0');
        setArchive(status, module, 0, 1000, 10);
        TRArchiveDescr d;
        // The instance number chooses the block trace file these refusals may write to.
        d.Settings.InstanceNumber = 7;
        QVERIFY(InitArchiveTransfer(d, rec, status));
        QVERIFY(OpenArchiveFile(d));
        BuildBlockRequest(d);
        const QByteArray request = d.TxBlock.left(d.BlockRequestLength);
        // Starting at 3 shows whether ProcessBlock added one (4) or left the count alone (3).
        int bad = 3;
        receive(d, answer);
        QVERIFY(!ProcessBlock(d, bad));
        QCOMPARE(bad, cut ? 3 : 4);
        QCOMPARE(bool(d.AnswerRefused), cut);
        QCOMPARE(rec.BytesRead, 0);
        QCOMPARE(rec.BlocksRead, 0);
        // Nothing of the block reaches the file. A VQM stream holds only the container header
        // written at open; any other stream is empty.
        QCOMPARE(d.ArchiveStream->size(), module == mtVQM ? kContainerHeaderSize : 0);
        // The request is not rebuilt, so the same block is asked for again.
        QCOMPARE(d.TxBlock.left(d.BlockRequestLength), request);
        QVERIFY(!d.FileFailed);
    }

    // With the echo checks on, a block of another archive or another number is
    // asked for again as the current block, with its block size kept; with
    // BackCompatibility on the echo is not looked at.
    void vqmEcho_data()
    {
        QTest::addColumn<bool>("backCompatibility");
        QTest::addColumn<int>("echoArchive");
        QTest::addColumn<int>("echoBlock");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("trace");
        QTest::newRow("good") << false << 4 << 2 << true << QString();
        QTest::newRow("other archive") << false << 3 << 2 << false
                                       << QStringLiteral("GetDB Samplings ReceivedType: 3 , FileType requested: 4, Node: Node (SN1)");
        QTest::newRow("other block") << false << 4 << 1 << false
                                     << QStringLiteral("GetDB Samplings ReceivedBlock: 1 , Block requested: 2, Node: Node (SN1)");
        QTest::newRow("old unit") << true << 3 << 9 << true << QString();
    }
    void vqmEcho()
    {
        QFETCH(bool, backCompatibility);
        QFETCH(int, echoArchive);
        QFETCH(int, echoBlock);
        QFETCH(bool, accepted);
        QFETCH(QString, trace);
        QTemporaryDir dir;
        // One VQM archive at position 4, 5000 bytes in 10 records, read in 1000-byte blocks with
        // the size field on, since FeatureBits is 0 and BackCompatibility is off.
        TRecovDescr rec = reading(dir.path(), mtVQM, {4});
        QByteArray status(kStatusSize, '\0');
        setArchive(status, mtVQM, 4, 5000, 10);
        TRArchiveDescr d;
        d.Settings.BackCompatibility = backCompatibility;
        d.Settings.FeatureBits = 0;
        d.Settings.DataBlockSize = 1000;
        d.Settings.InstanceNumber = 3;
        int reconnects = 0;
        // The hook counts its calls. A refused echo must reconnect once; an accepted one must not
        // reconnect at all.
        d.ReconnectSocket = [&] { return ++reconnects, true; };
        QVERIFY(InitArchiveTransfer(d, rec, status));
        QCOMPARE(d.CurrentArchive, 4);
        QVERIFY(OpenArchiveFile(d));
        // Two blocks counted already, so the block requested is 2, which the "good" row echoes.
        rec.BlocksRead = 2;
        BuildBlockRequest(d);
        // A stale request (as after the previous good block) is put right.
        qToLittleEndian<quint32>(77, d.TxBlock.data() + 1);
        const QString traceFile = BlockTraceFileName(3, false);
        // Removed so that the file read below holds only lines written by this block.
        QFile::remove(traceFile);
        int bad = 0;
        receive(d, vqmAnswer(QByteArray(1000, 'v'), 5000, 10, quint32(echoBlock), qint16(echoArchive)));
        QVERIFY(!ProcessBlock(d, bad));
        QCOMPARE(bad, accepted ? 0 : 1);
        QCOMPARE(reconnects, accepted ? 0 : 1);
        QCOMPARE(rec.BytesRead, accepted ? 1000 : 0);
        // An accepted block moves the count from 2 to 3. A refused one keeps it at 2, so the
        // request goes out for block 2 again.
        QCOMPARE(rec.BlocksRead, accepted ? 3 : 2);
        QCOMPARE(getU32(d.TxBlock, 1), quint32(rec.BlocksRead));
        QCOMPARE(int(qFromLittleEndian<quint16>(d.TxBlock.constData() + 5)), 4);
        // 9 bytes are the code, a 32-bit block number, a 16-bit archive and a 16-bit size; 7 bytes
        // lack the size.
        QCOMPARE(d.BlockRequestLength, backCompatibility ? 7 : 9);
        if (!backCompatibility)
            QCOMPARE(int(qFromLittleEndian<quint16>(d.TxBlock.constData() + 7)), 1000);
        const QString written = QString::fromLatin1(readFile(traceFile));
        if (trace.isEmpty()) {
            QVERIFY(written.isEmpty());
        } else {
            // Each trace line starts on a new line and ends with " :" followed by the text; the
            // time stamp sits between the two, as traceFileMovedAside shows.
            QVERIFY2(written.startsWith(QLatin1Char('\n')) && written.endsWith(QStringLiteral(" :") + trace), qPrintable(written));
        }
    }

    // Events first: the Events archive starts the container at 56, the next
    // archive follows it; the size and count fields get the last reported values;
    // the filter leaves out the archives without events; the container takes its
    // ".rpy" name at the end.
    void containerEventsFirst()
    {
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), mtVQM, {0, 1, 5});
        // In smart mode, positions 0 and 1 are read only if the events archive holds events that
        // call for them.
        rec.SmartMode = 1;
        rec.ReadIfEvents[0] = 1;
        rec.ReadIfEvents[1] = 1;
        // Events are given as pairs of a kind and a code. Position 1 is skipped below, so none of
        // these calls for it.
        const QByteArray events = eventsArchive({{1, 2}, {16, 3}, {1, 90}});
        QByteArray voltage = vqmArchiveData(0, 30, 20, 'v');
        // The first field is set to a wrong value here. The final file must show the size that was
        // received, which proves the field is rewritten.
        putU32(voltage, 0, 1); // the unit's own field is rewritten at the end
        QByteArray status(kStatusSize, '\0');
        setArchive(status, mtVQM, 5, quint32(events.size()), 3);
        setArchive(status, mtVQM, 0, quint32(voltage.size()), 30);
        setArchive(status, mtVQM, 1, 100, 30);
        TRArchiveDescr d;
        QVERIFY(InitArchiveTransfer(d, rec, status));
        // The container starts as its header alone: 56 zero bytes, one 32-bit start offset per
        // archive position, which is 14 slots.
        QCOMPARE(readFile(d.TempFileName), QByteArray(56, '\0'));
        // The events archive (position 5) comes first, even though positions 0 and 1 are selected
        // too.
        QCOMPARE(d.CurrentArchive, 5);

        QVERIFY(OpenArchiveFile(d));
        QCOMPARE(d.ContainerHeader[5], 56u);
        // The events archive is fed in 30-byte blocks.
        QVERIFY(feedVqm(d, events, 3, 30));
        QVERIFY(!NextArchive(d));
        QCOMPARE(d.CurrentArchive, 0);
        // The filter works from the events just written: position 1 is set aside, while position 0
        // stays to be read.
        QCOMPARE(d.ArchiveSkipped[1], quint8(1)); // no frequency event
        QCOMPARE(d.ArchiveSkipped[0], quint8(0));

        QVERIFY(OpenArchiveFile(d));
        // Position 0 starts right after the events archive.
        QCOMPARE(d.ContainerHeader[0], quint32(56 + events.size()));
        // The answers report 31 records against the 30 in the status. The final file below holds
        // 31, the last reported value.
        QVERIFY(feedVqm(d, voltage, 31, 200));
        QCOMPARE(d.ArchiveSizes[0], quint32(voltage.size()));
        // The total still counts the 100 bytes of the skipped position 1, because it was summed at
        // init.
        QCOMPARE(d.BytesTotal, quint64(events.size() + voltage.size() + 100));
        QVERIFY(!NextArchive(d));
        QCOMPARE(d.CurrentArchive, 1);
        QVERIFY(QFile::exists(d.TempFileName));
        // Position 1 is skipped without a request. As the last archive it finishes the reading,
        // and the temporary file is renamed to ".rpy".
        QVERIFY(NextArchive(d)); // the skipped archive ends the reading
        QVERIFY(!QFile::exists(d.TempFileName));

        const QByteArray file = readFile(dir.filePath(QStringLiteral("N_240101_1200.rpy")));
        QCOMPARE(file.size(), 56 + events.size() + voltage.size());
        QCOMPARE(getU32(file, 5 * 4), 56u);
        QCOMPARE(getU32(file, 0), quint32(56 + events.size()));
        // Position 1 has no data in the container, so its slot stays 0.
        QCOMPARE(getU32(file, 4), 0u);
        QCOMPARE(getU32(file, 56 + events.size()), quint32(voltage.size()));
        QCOMPARE(getU32(file, 56 + events.size() + 4), 31u);
        // ContainerBytes holds each archive's byte count in the container, which is what the
        // compactions use later.
        QCOMPARE(rec.ContainerBytes[5], qint32(events.size()));
        QCOMPARE(rec.ContainerBytes[0], qint32(voltage.size()));
        QCOMPARE(rec.ArchiveDone[1], quint8(1));
    }

    // Archive 7 has one leading byte before its size and count fields. Its data sits at 56, the
    // size at 57 and the count at 61, instead of at the archive's first two 32-bit fields as for
    // position 0. The count gets the answer's 5, not the status's 4.
    void waveformsFieldsOneByteLater()
    {
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), mtVQM, {7});
        const QByteArray data = vqmArchiveData(7, 4, 10, 'w');
        QByteArray status(kStatusSize, '\0');
        setArchive(status, mtVQM, 7, quint32(data.size()), 4);
        TRArchiveDescr d;
        QVERIFY(InitArchiveTransfer(d, rec, status));
        QVERIFY(OpenArchiveFile(d));
        int bad = 0;
        receive(d, vqmAnswer(data, quint32(data.size()) + 0, 5, 0, 7));
        QVERIFY(ProcessBlock(d, bad));
        QVERIFY(NextArchive(d));
        const QByteArray file = readFile(dir.filePath(QStringLiteral("N_240101_1200.rpy")));
        QCOMPARE(getU32(file, 7 * 4), 56u);
        QCOMPARE(file.at(56), 'w');
        QCOMPARE(getU32(file, 57), quint32(data.size()));
        QCOMPARE(getU32(file, 61), 5u);
    }

    void eventsMask_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<quint32>("mask");
        const QByteArray head(56, '\0');
        // Each row is a container whose header is followed by an events archive. EventsArchiveMask
        // reads the file by name and returns the mask expected.
        QTest::newRow("2 90 300") << head + eventsArchive({{1, 2}, {1, 90}, {1, 300}}) << 65u;
        QTest::newRow("all kinds") << head + eventsArchive({{1, 0}, {1, 3}, {1, 4}, {1, 6}, {1, 50}, {1, 100}, {1, 200}})
                                   << 351u;
        // Events of kind 16 alone give an empty mask.
        QTest::newRow("kind 16 only") << head + eventsArchive({{16, 2}, {16, 90}}) << 0u;
        QTest::newRow("no events") << head + eventsArchive({}) << 0u;
        // Cut to 56 + 8 + 30 bytes, partway through the archive. Like a header with no archive,
        // this gives 0xFFFFFFFF.
        QTest::newRow("cut short") << (head + eventsArchive({{1, 2}, {1, 90}})).left(56 + 8 + 30) << 0xFFFFFFFFu;
        QTest::newRow("no archive") << head << 0xFFFFFFFFu;
    }
    void eventsMask()
    {
        QFETCH(QByteArray, file);
        QFETCH(quint32, mask);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("c.tmp"));
        QVERIFY(writeFile(name, file));
        QCOMPARE(EventsArchiveMask(name), mask);
        // A missing file gives 0xFFFFFFFF as well.
        QCOMPARE(EventsArchiveMask(dir.filePath(QStringLiteral("missing.tmp"))), 0xFFFFFFFFu);
    }

    void compactArchiveFile()
    {
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), mtVQM, {0, 3, 5});
        const QByteArray a5 = vqmArchiveData(5, 2, 24, 'e');
        const QByteArray a0 = vqmArchiveData(0, 3, 10, 'v');
        QByteArray file(56, '\0');
        // Five stray 'g' bytes lie between the two archives; compaction must drop them.
        file += a5 + QByteArray(5, 'g') + a0;
        TRArchiveDescr d;
        d.Reading = &rec;
        d.ContainerHeader[5] = 56;
        // Position 3 has a start offset but ContainerBytes 0, so it has no data to keep.
        d.ContainerHeader[3] = 56 + quint32(a5.size()); // started, but no data
        d.ContainerHeader[0] = 56 + quint32(a5.size()) + 5;
        rec.ContainerBytes[5] = qint32(a5.size());
        rec.ContainerBytes[0] = qint32(a0.size());
        const QString rpy = dir.filePath(QStringLiteral("N_240101_1200.rpy"));
        QVERIFY(writeFile(rpy, file));
        QString error;
        // Only the ".tmp" name is passed; the ".rpy" beside it is rewritten in place.
        QVERIFY(CompactArchiveFile(dir.filePath(QStringLiteral("N_240101_1200.tmp")), d, &error));
        const QByteArray out = readFile(rpy);
        QCOMPARE(out.size(), 56 + a5.size() + a0.size());
        // Archives are placed in ascending order of position: position 0 at 56, then position 5 at
        // 56 + a0.size(). Position 3's slot is cleared.
        QCOMPARE(getU32(out, 0), 56u); // ascending positions
        QCOMPARE(getU32(out, 5 * 4), quint32(56 + a0.size()));
        QCOMPARE(getU32(out, 3 * 4), 0u);
        QCOMPARE(out.mid(56, a0.size()), a0);
        QCOMPARE(out.mid(56 + a0.size()), a5);
        // Only the ".rpy" is left in the folder; no temporary file is kept.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);

        // A length that runs past the file: nothing moves.
        rec.ContainerBytes[0] = qint32(a0.size()) + 1000;
        QVERIFY(writeFile(rpy, file));
        // Position 0's length now runs past the end of the file. The call fails with an error
        // naming the file as damaged, and every byte stays as it was.
        QVERIFY(!CompactArchiveFile(rpy, d, &error));
        QVERIFY(error.contains(QStringLiteral("damaged")));
        QCOMPARE(readFile(rpy), file);
    }

    // A disk that fills while a container is rewritten: the compacted ".rpy" of a
    // finished reading, or the partial container moved out of a reading's ".tmp".
    // The rewrite fails with the system's reason and every file stays as it was,
    // with no cut or temporary file beside it.
    void containerRewritesOnAFullDisk_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::newRow("compacted container") << false;
        QTest::newRow("partial container") << true;
    }
    void containerRewritesOnAFullDisk()
    {
        QFETCH(bool, partial);
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), mtVQM, {0, 5, 7, 8});
        const QByteArray a5 = vqmArchiveData(5, 200, 48, 'e');
        const QByteArray a7 = vqmArchiveData(7, 300, 10, 'w');
        QByteArray file(56, '\0');
        putU32(file, 5 * 4, 56);
        putU32(file, 7 * 4, 56 + quint32(a5.size()));
        // After the two finished archives, position 8 has only its first 20 bytes: an archive
        // still being read.
        file += a5 + a7 + vqmArchiveData(8, 4, 10, 'c').left(20);
        const QString stem = dir.filePath(QStringLiteral("N_240101_1200"));
        const QString name = stem + (partial ? QStringLiteral(".tmp") : QStringLiteral(".rpy"));
        QVERIFY(writeFile(name, file));
        TRArchiveDescr d;
        d.Reading = &rec;
        d.ContainerHeader[5] = 56;
        d.ContainerHeader[7] = 56 + quint32(a5.size());
        rec.ContainerBytes[5] = qint32(a5.size());
        rec.ContainerBytes[7] = qint32(a7.size());
        const TRecovDescr before = rec;
        QString error;
        bool done = true;
        // The lambda runs under an 8192-byte file-size limit from onANearlyFullDisk, which is
        // smaller than the 200-record archives. The QVERIFY checks the helper's own result.
        QVERIFY(twtest::onANearlyFullDisk(8192, [&] {
            // The partial case passes the "_2.tmp" name of the container it would create; the
            // other case compacts the finished ".rpy" through its ".tmp" name.
            done = partial ? CompactSessionArchiveFile(stem + QStringLiteral("_2.tmp"), rec, &error)
                           : CompactArchiveFile(stem + QStringLiteral(".tmp"), d, &error);
        }));
        QVERIFY(!done);
        // The reason passed on is the system's text for EFBIG, which is what a write past the
        // file-size limit fails with.
        QVERIFY2(error.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(name).fileName()});
        QCOMPARE(readFile(name), file);
        // On failure the record is not touched, so no archive is shown as done or as moved.
        QCOMPARE(rec.ArchiveDone, before.ArchiveDone);
        QCOMPARE(rec.ReadArchive, before.ReadArchive);
    }

    // The partial hand-off of a VQM entry on a nearly full disk. Whichever write
    // fails (the new container's report, the container, the entry's rewritten
    // temporary file), nothing is left half done: no new file, the temporary file
    // byte for byte, the entry as it was, pointing at all its bytes. With room
    // again the hand-off is made, and its report names the container it holds.
    void partialContainerOnAFullDisk_data()
    {
        QTest::addColumn<int>("records"); // of the archive that moves
        QTest::addColumn<int>("rest");    // bytes of the next archive already read
        QTest::addColumn<qint64>("limit");
        // Each limit lets the earlier writes through and stops one particular write. 200 bytes is
        // too small for the new report; 2048 bytes takes the report but not 200 records of archive
        // 5; 2048 bytes also cannot hold the 4000 bytes of archive 8 in the rewritten temporary
        // file.
        QTest::newRow("the report does not fit") << 2 << 20 << qint64(200);
        QTest::newRow("the container does not fit") << 200 << 20 << qint64(2048);
        QTest::newRow("the temporary file does not fit") << 2 << 4000 << qint64(2048);
    }
    void partialContainerOnAFullDisk()
    {
        QFETCH(int, records);
        QFETCH(int, rest);
        QFETCH(qint64, limit);
        QTemporaryDir dir;
        TSiteDatabase db(dir.filePath(QStringLiteral("prog")), 1);
        auto entry = std::make_unique<TRecovDescr>(reading(dir.path(), mtVQM, {5, 8}));
        const QByteArray a5 = vqmArchiveData(5, records, 32, 'e');
        const QByteArray a8 = vqmArchiveData(8, 200, 32, 'c').left(rest);
        // Archive 5 is finished. Archive 8 has one block of `rest` bytes, and all bytes read
        // belong to it.
        entry->ArchiveDone[5] = 1;
        entry->ContainerBytes[5] = qint32(a5.size());
        entry->ContainerBytes[8] = rest;
        entry->BytesRead = rest;
        entry->BlocksRead = 1;
        QByteArray file(56, '\0');
        putU32(file, 5 * 4, 56); // the partial archive has no start in the header yet
        file += a5 + a8;
        const QString stem = dir.filePath(QStringLiteral("N_240101_1200"));
        QVERIFY(writeFile(stem + QStringLiteral(".tmp"), file));
        // The reading's existing report must also survive every failed attempt unchanged.
        QVERIFY(writeFile(stem + QStringLiteral(".qvl"), "report"));
        // Copied before the move, since `entry` is empty once the database owns the record.
        const TRecovDescr before = *entry;
        QVERIFY(db.AddRecovery(std::move(entry)));
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);

        QString report, error;
        bool made = true;
        // `report` is filled only on success, so it must still be empty after the limited call.
        QVERIFY(twtest::onANearlyFullDisk(limit, [&] { made = BuildPartialContainer(db, stem, report, &error); }));
        QVERIFY(!made);
        QVERIFY(report.isEmpty());
        QVERIFY2(error.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
        QCOMPARE(readFile(stem + QStringLiteral(".tmp")), file);
        QCOMPARE(readFile(stem + QStringLiteral(".qvl")), QByteArray("report"));
        // The entry stays in the database, with its archive flags and container byte counts as
        // they were.
        QCOMPARE(db.RecoveryCount(), 1);
        const TRecovDescr &after = *db.Recoveries()[0];
        QCOMPARE(after.ReadArchive, before.ReadArchive);
        QCOMPARE(after.ArchiveDone, before.ArchiveDone);
        QCOMPARE(after.ContainerBytes, before.ContainerBytes);

        // Without the limit the same call succeeds, writing a "_2" report and container beside the
        // stem.
        QVERIFY2(BuildPartialContainer(db, stem, report, &error), qPrintable(error));
        QCOMPARE(report, stem + QStringLiteral("_2.qvl"));
        QVERIFY(readFile(report).contains("Repository = \"N_240101_1200_2.rpy\" -> ok\r\n"));
        QCOMPARE(readFile(stem + QStringLiteral("_2.rpy")).mid(56), a5);
        // The entry's temporary file keeps a zeroed header followed by the bytes of archive 8 read
        // so far.
        QCOMPARE(readFile(stem + QStringLiteral(".tmp")), QByteArray(56, '\0') + a8);
        // Archive 5 has left the entry, and archive 8 is still to be read.
        QCOMPARE(db.Recoveries()[0]->ReadArchive[5], quint8(0));
        QCOMPARE(db.Recoveries()[0]->ReadArchive[8], quint8(1));
    }

    void compactSessionArchiveFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("consistent") << QString();
        QTest::newRow("header only") << QStringLiteral("header only");
        QTest::newRow("no archive") << QStringLiteral("no archive");
        QTest::newRow("start past end") << QStringLiteral("start past end");
        QTest::newRow("size field past end") << QStringLiteral("size field past end");
        QTest::newRow("final exists") << QStringLiteral("final exists");
    }
    void compactSessionArchiveFile()
    {
        QFETCH(QString, fault);
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), mtVQM, {0, 5, 7, 8});
        const QByteArray a5 = vqmArchiveData(5, 2, 24, 'e');
        const QByteArray a7 = vqmArchiveData(7, 3, 10, 'w');
        const QByteArray rest = vqmArchiveData(8, 4, 10, 'c').left(20); // the next archive, part-way
        QByteArray file(56, '\0');
        putU32(file, 5 * 4, 56);
        putU32(file, 7 * 4, 56 + quint32(a5.size()));
        file += a5 + a7 + rest;
        // Each fault breaks one thing. The file becomes the header alone, the header plus a
        // partial archive, position 0's start beyond the end of the file, or archive 7's size
        // field (one byte after its start) reaching past the end.
        if (fault == QStringLiteral("header only"))
            file = QByteArray(56, '\0');
        else if (fault == QStringLiteral("no archive"))
            file = QByteArray(56, '\0') + rest;
        else if (fault == QStringLiteral("start past end"))
            putU32(file, 0, quint32(file.size()) + 10);
        else if (fault == QStringLiteral("size field past end"))
            putU32(file, 57 + a5.size(), quint32(file.size()));
        const QString tmp = dir.filePath(QStringLiteral("N_240101_1200.tmp"));
        QVERIFY(writeFile(tmp, file));
        const QString target = dir.filePath(QStringLiteral("N_240101_1200_x.rpy"));
        if (fault == QStringLiteral("final exists"))
            QVERIFY(writeFile(target, "keep"));
        const TRecovDescr before = rec;

        QString error;
        // The "_x" name gives the target "_x.rpy". In the "final exists" row that file already
        // holds "keep" and must not be replaced.
        const bool done = CompactSessionArchiveFile(dir.filePath(QStringLiteral("N_240101_1200_x.tmp")), rec, &error);
        if (!fault.isEmpty()) {
            QVERIFY(!done);
            // The header alone is the container as a reading starts it: nothing
            // to move, and no word that calls it damaged.
            QCOMPARE(error.isEmpty(), fault == QStringLiteral("header only"));
            QCOMPARE(readFile(tmp), file);
            QCOMPARE(rec.ArchiveDone, before.ArchiveDone);
            QCOMPARE(rec.ReadArchive, before.ReadArchive);
            QCOMPARE(QFile::exists(target), fault == QStringLiteral("final exists"));
            // The folder keeps only the temporary file, plus the existing target in the "final
            // exists" row.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), QFile::exists(target) ? 2 : 1);
            return;
        }
        QVERIFY2(done, qPrintable(error));
        const QByteArray out = readFile(target);
        // The new container holds the two finished archives, 5 and 7, at their offsets. Position
        // 8's partial bytes stay in the temporary file, which is cut back to a zeroed header
        // followed by them.
        QCOMPARE(out.size(), 56 + a5.size() + a7.size());
        QCOMPARE(getU32(out, 5 * 4), 56u);
        QCOMPARE(getU32(out, 7 * 4), quint32(56 + a5.size()));
        QCOMPARE(out.mid(56), a5 + a7);
        QCOMPARE(readFile(tmp), QByteArray(56, '\0') + rest);
        QCOMPARE(rec.ArchiveDone[5], quint8(1));
        QCOMPARE(rec.ArchiveDone[7], quint8(1));
        // The moved archives count as done and are no longer to be read; position 8 is still to be
        // read.
        QCOMPARE(rec.ReadArchive[5], quint8(0));
        QCOMPARE(rec.ReadArchive[8], quint8(1));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // A final name that exists is never overwritten: the archive takes the first
    // free name with a suffix, and the record (so the report) names it.
    void renameNeverOverwrites_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("finalFile");
        QTest::newRow("FLK archive") << int(mtFLK) << QStringLiteral("N_240101_1200.fms");
        QTest::newRow("VQM container") << int(mtVQM) << QStringLiteral("N_240101_1200.rpy");
    }
    void renameNeverOverwrites()
    {
        QFETCH(int, module);
        QFETCH(QString, finalFile);
        const bool vqm = module == mtVQM;
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), module, {0});
        const QByteArray data = vqm ? vqmArchiveData(0, 3, 100, 'f') : QByteArray(300, 'f');
        QByteArray status(kStatusSize, '\0');
        setArchive(status, module, 0, quint32(data.size()), 3);
        const QString final = dir.filePath(finalFile);
        QVERIFY(writeFile(final, "older reading"));
        // Both the plain name and "_2" exist, so the reading must take "_3".
        const QString second = QString(final).replace(QStringLiteral("_1200."), QStringLiteral("_1200_2."));
        QVERIFY(writeFile(second, "another older reading"));
        const QString third = QString(final).replace(QStringLiteral("_1200."), QStringLiteral("_1200_3."));
        TRArchiveDescr d;
        QVERIFY(InitArchiveTransfer(d, rec, status));
        QVERIFY(OpenArchiveFile(d));
        BuildBlockRequest(d);
        int bad = 0;
        receive(d, vqm ? vqmAnswer(data, quint32(data.size()), 3, 0, 0) : blockAnswer(0x09, data));
        QVERIFY(ProcessBlock(d, bad));
        QVERIFY(NextArchive(d));
        QVERIFY(!d.FileFailed);
        QCOMPARE(readFile(final), QByteArray("older reading"));
        QCOMPARE(readFile(second), QByteArray("another older reading"));
        // For VQM the container's header has position 0 at 56 and the data after it; other modules
        // get the bare bytes.
        QCOMPARE(readFile(third), vqm ? QByteArray(56, '\0').replace(0, 4, u32(56)) + data : data);
        QVERIFY(!QFileInfo::exists(d.TempFileName));
        // The record keeps the name actually used, so the report can name the "_3" file.
        QCOMPARE(rec.ArchiveFiles.value(0), QFileInfo(third).fileName());
        QCOMPARE(rec.ArchiveDone[0], quint8(1));
    }

    // A reading starts only when the disk has more room than the archives need
    // (summed in 64 bits, without a cap); otherwise nothing is written, not even
    // the container.
    void diskSpaceCheckedFirst_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("second"); // archive 1, read when not 0
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("starts");
        // A reading needs strictly more free space than its total: 10001 bytes for a 10000-byte
        // archive starts, and 10000 does not.
        QTest::newRow("PWH just enough") << int(mtPWH) << 10000u << 0u << qint64(10001) << true;
        QTest::newRow("PWH full") << int(mtPWH) << 10000u << 0u << qint64(10000) << false;
        QTest::newRow("VQM just enough") << int(mtVQM) << 10000u << 0u << qint64(10001) << true;
        QTest::newRow("VQM full") << int(mtVQM) << 10000u << 0u << qint64(0) << false;
        // 0xFFFFFF00 + 0x200 is 0x100000100. Wrapped to 32 bits that would be only 0x100, so 1000
        // free bytes must be refused, and 0x100000101 (one byte over the 64-bit sum) must start.
        QTest::newRow("sum past 32 bits") << int(mtPWH) << 0xFFFFFF00u << 0x200u << qint64(1000) << false;
        QTest::newRow("sum past 32 bits, room") << int(mtPWH) << 0xFFFFFF00u << 0x200u << qint64(0x100000101) << true;
        // A single archive of 0x90000000 bytes against 2 GiB free must also be refused.
        QTest::newRow("past 2 GiB") << int(mtPWH) << 0x90000000u << 0u << qint64(0x80000000) << false;
    }
    void diskSpaceCheckedFirst()
    {
        QFETCH(int, module);
        QFETCH(quint32, first);
        QFETCH(quint32, second);
        QFETCH(qint64, free);
        QFETCH(bool, starts);
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), module, second ? QList<int>{0, 1} : QList<int>{0});
        QByteArray status(kStatusSize, '\0');
        setArchive(status, module, 0, first, 50);
        setArchive(status, module, 1, second, 50);
        TRArchiveDescr d;
        // The override is reset to -1 right after the call, so later slots see the real disk
        // again.
        setFreeDiskSpaceOverride(free);
        const bool ok = InitArchiveTransfer(d, rec, status);
        setFreeDiskSpaceOverride(-1);
        QCOMPARE(ok, starts);
        // The total is summed even when the reading is refused.
        QCOMPARE(d.BytesTotal, quint64(first) + second);
        QCOMPARE(d.DiskFull != 0, !starts);
        // Only a VQM reading writes its container at init, and only when it starts.
        QCOMPARE(QFile::exists(d.TempFileName), starts && module == mtVQM);
        if (!starts)
            QCOMPARE(d.ArchiveCaption, QStringLiteral("Insufficient disk space."));
    }

    // Resuming cuts the temporary file to the bytes counted; a file that lacks
    // counted bytes starts the archive again.
    void resumeCutsTheFile_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("counted");
        QTest::addColumn<int>("fileBytes");
        QTest::addColumn<int>("keptBytes");
        QTest::addColumn<int>("blocksRead");
        QTest::addColumn<int>("records"); // in the unit's archive now
        // Each row gives the bytes counted in the record, the temporary file's size, and the size
        // and BlocksRead expected after opening. PWH longer: a 150-byte file is cut to the 100
        // counted and keeps 2 blocks. PWH shorter: 60 bytes lack counted bytes, so the file is
        // emptied and the block count goes back to 0.
        QTest::newRow("PWH longer") << int(mtPWH) << 100 << 150 << 100 << 2 << 10;
        QTest::newRow("PWH exact") << int(mtPWH) << 100 << 100 << 100 << 2 << 10;
        QTest::newRow("PWH shorter") << int(mtPWH) << 100 << 60 << 0 << 0 << 10;
        QTest::newRow("PWH first block not counted") << int(mtPWH) << 0 << 50 << 0 << 0 << 10;
        // VQM sizes include the 56-byte header. The longer case cuts 56 + 140 to 56 + 100.
        QTest::newRow("VQM longer") << int(mtVQM) << 100 << 56 + 140 << 56 + 100 << 2 << 10;
        QTest::newRow("VQM shorter") << int(mtVQM) << 100 << 56 + 60 << 56 + 60 << 0 << 10;
        QTest::newRow("VQM first block not counted") << int(mtVQM) << 0 << 56 + 50 << 56 << 0 << 10;
        // The unit now reports no records, so OpenArchiveFile returns false and the file is left
        // as it is.
        QTest::newRow("VQM emptied since") << int(mtVQM) << 100 << 56 + 100 << 56 + 100 << 2 << 0;
    }
    void resumeCutsTheFile()
    {
        QFETCH(int, module);
        QFETCH(int, counted);
        QFETCH(int, fileBytes);
        QFETCH(int, keptBytes);
        QFETCH(int, blocksRead);
        QFETCH(int, records);
        QTemporaryDir dir;
        TRecovDescr rec = reading(dir.path(), module, {0});
        rec.BytesRead = counted;
        // Two blocks counted whenever any bytes were counted, none otherwise.
        rec.BlocksRead = counted > 0 ? 2 : 0;
        rec.ContainerBytes[0] = module == mtVQM ? counted : 0;
        QByteArray status(kStatusSize, '\0');
        setArchive(status, module, 0, records > 0 ? 1000 : 0, records);
        const QString tmp = dir.filePath(QStringLiteral("N_240101_1200.tmp"));
        QVERIFY(writeFile(tmp, QByteArray(fileBytes, 'r')));
        TRArchiveDescr d;
        // Resume makes InitArchiveTransfer keep the existing temporary file and the counts in the
        // record.
        d.Resume = 1;
        QVERIFY(InitArchiveTransfer(d, rec, status));
        // Taken from the record before any cut made at open.
        QCOMPARE(d.BytesDone, quint64(counted));
        QCOMPARE(OpenArchiveFile(d), records > 0);
        QCOMPARE(int(QFileInfo(tmp).size()), keptBytes);
        QCOMPARE(rec.BlocksRead, blocksRead);
        QCOMPARE(d.ArchiveStream->pos(), qint64(keptBytes));
        if (module == mtVQM)
            QCOMPARE(d.ContainerHeader[0], quint32(keptBytes - rec.BytesRead));
    }

    void traceFileMovedAside()
    {
        // A fixed clock, so the time stamp in each trace line is known in advance.
        setNowOverride(EncodeDate(2024, 3, 4) + EncodeTime(5, 6, 7, 0));
        const QString current = BlockTraceFileName(9, false);
        const QString previous = BlockTraceFileName(9, true);
        QCOMPARE(QFileInfo(current).fileName(), QStringLiteral("GETDB_C_S9.TXT"));
        QCOMPARE(QFileInfo(previous).fileName(), QStringLiteral("GETDB_P_S9.TXT"));
        // Trace files live in the program's documents folder; "C" is the current file and "P" the
        // previous one, for each instance.
        QCOMPARE(QFileInfo(current).absolutePath() + QLatin1Char('/'), GetProgramDocumentsFolder());
        const QString line = QStringLiteral("GetDB Samplings ReadData byte: 0, Node: Undefined");
        // A reading without a node is traced as "Undefined".
        QCOMPARE(BlockTraceNode(nullptr), QStringLiteral("Undefined"));
        const QByteArray written = QByteArray("\n04/03/2024 05:06:07 :") + line.toLatin1();
        QDir().mkpath(QFileInfo(current).absolutePath());
        QVERIFY(writeFile(previous, "old"));
        // The current file is filled so that one more line brings it exactly to kTraceFileLimit.
        QVERIFY(writeFile(current, QByteArray(int(kTraceFileLimit) - written.size(), 'x')));
        WriteBlockTrace(9, line);
        QCOMPARE(QFileInfo(current).size(), kTraceFileLimit); // 100000 bytes: kept
        QVERIFY(readFile(current).endsWith(written));
        // The file already at the limit takes the line and is then moved over the previous file,
        // whose "old" content is gone; no current file remains.
        WriteBlockTrace(9, line);
        QVERIFY(!QFile::exists(current));
        QCOMPARE(QFileInfo(previous).size(), kTraceFileLimit + written.size());
        // The next line starts a new current file holding only that line.
        WriteBlockTrace(9, line);
        QCOMPARE(readFile(current), written);
        // Clears the clock override so later slots see the real time.
        setNowOverride(0);
    }
};

TW_TEST_MAIN(TestArchiveFiles)
#include "tst_archivefiles.moc"
