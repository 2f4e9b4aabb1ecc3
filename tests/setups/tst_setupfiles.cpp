/*
 * Writes sample PWH, TRS, VQM and FLK setup records to files in a temporary directory and reads
 * them back. The tests check file sizes and byte images, the two-digit years that TRS and VQM
 * files store, and the checksums chosen by origin. They also check how the readers handle wrong
 * headers and short, long or older files. Table rows compare the Editor and Transfer readers
 * through the SetupReader column. Failures must return a status and text and leave the record as
 * it was given. Checksum words are cleared before records are compared, because writing sets them.
 */
#include "TestMain.h"

#include "SetupSamples.h"
#include "model/Utils.h"
#include "platform/StringTable.h"
#include "setups/StringIds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tw;
using twtest::readAll;
using twtest::writeRaw;
using twtest::byteAt;
using twtest::wordAt;

// Lets QTest data columns and QFETCH carry a SetupReader value.
Q_DECLARE_METATYPE(tw::SetupReader)

namespace {

// Sample record for a module type; any type other than PWH, TRS or VQM, unknown ones included,
// gives the FLK sample.
SetupRecord sampleOf(int moduleType)
{
    switch (moduleType) {
    case mtPWH:
        return twtest::samplePwh();
    case mtTRS:
        return twtest::sampleTrs();
    case mtVQM:
        return twtest::sampleVqm();
    default:
        return twtest::sampleFlk();
    }
}

// The record with its checksum words cleared (they are written with the file).
QByteArray withoutChecksums(const SetupRecord &record)
{
    // The lambda takes the record by value, so the checksums are cleared on a copy and the
    // caller's record is untouched; PWH and FLK records come back unchanged.
    return std::visit(
        [](auto r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, TTRSSetup>) {
                r.template set<TTRSSetup::Checksum1>(0);
                r.template set<TTRSSetup::Checksum2>(0);
            } else if constexpr (std::is_same_v<T, TVQMSetup>) {
                r.template set<TVQMSetup::Checksum>(0);
            }
            return r.toByteArray();
        },
        record);
}

} // namespace

class TestSetupFiles : public QObject {
    Q_OBJECT
private:
    // Every file a test writes lives in this directory, which goes away with the test object.
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void roundTripThroughFile_data()
    {
        QTest::addColumn<int>("moduleType");
        QTest::addColumn<tw::SetupReader>("reader");
        QTest::addColumn<int>("size");
        // The sizes are the record sizes, so a file holds exactly its record and nothing more; FLK
        // has only a Transfer row.
        QTest::newRow("pwh editor") << int(mtPWH) << SetupReader::Editor << 797;
        QTest::newRow("pwh transfer") << int(mtPWH) << SetupReader::Transfer << 797;
        QTest::newRow("trs editor") << int(mtTRS) << SetupReader::Editor << 386;
        QTest::newRow("trs transfer") << int(mtTRS) << SetupReader::Transfer << 386;
        QTest::newRow("vqm editor") << int(mtVQM) << SetupReader::Editor << 735;
        QTest::newRow("vqm transfer") << int(mtVQM) << SetupReader::Transfer << 735;
        QTest::newRow("flk transfer") << int(mtFLK) << SetupReader::Transfer << 91;
    }
    void roundTripThroughFile()
    {
        QFETCH(int, moduleType);
        QFETCH(tw::SetupReader, reader);
        QFETCH(int, size);
        const SetupRecord original = sampleOf(moduleType);
        const QString file = path(QStringLiteral("round.cfg"));
        // A file written with Editor origin must match SetupFileImage byte for byte, so that image
        // is exactly what WriteSetupFile puts on disk.
        QVERIFY(WriteSetupFile(file, original, SetupOrigin::Editor));
        const QByteArray bytes = readAll(file);
        QCOMPARE(bytes.size(), size);
        QCOMPARE(bytes, SetupFileImage(original, SetupOrigin::Editor));

        SetupRecord back;
        // Read back with the row's reader, the record must have the same module type and,
        // checksums aside, the same bytes; saved again, it must give the same file.
        const SetupFileResult result = ReadSetupFile(file, moduleType, back, reader);
        QVERIFY2(result.ok(), qPrintable(result.errorText));
        QCOMPARE(SetupRecordModuleType(back), moduleType);
        QCOMPARE(withoutChecksums(back), withoutChecksums(original));
        // Saved again, the file comes out the same.
        QCOMPARE(SetupFileImage(back, SetupOrigin::Editor), bytes);
    }

    void yearsAreTwoDigitOnlyInTheFile()
    {
        TTRSSetup trs = twtest::sampleTrs(); // 2094 .. 1995
        QVERIFY(WriteSetupFile(path(QStringLiteral("trs.cfg")), trs, SetupOrigin::Editor));
        const QByteArray t = readAll(path(QStringLiteral("trs.cfg")));
        // The TRS dates 2094 and 1995 land in the file as 94 and 95 at offsets 326 and 334, while
        // the record itself keeps four-digit years.
        QCOMPARE(wordAt(t, 326), quint16(94));
        QCOMPARE(wordAt(t, 334), quint16(95));
        QCOMPARE(trs.get<TTRSSetup::StartDate>().year, quint16(2094)); // the record keeps its years
        TTRSSetup trsBack;
        // Reading maps them back: 94 becomes 2094 and 95 becomes 1995, so the file's two-digit
        // values split between the two centuries between 94 and 95.
        QVERIFY(ReadSetupFile(path(QStringLiteral("trs.cfg")), trsBack, SetupReader::Editor));
        QCOMPARE(trsBack.get<TTRSSetup::StartDate>(), (TSetupDate{2094, 20, 6}));
        QCOMPARE(trsBack.get<TTRSSetup::StopDate>(), (TSetupDate{1995, 21, 6}));

        TVQMSetup vqm = twtest::sampleVqm(); // 2030 .. 1999
        QVERIFY(WriteSetupFile(path(QStringLiteral("vqm.cfg")), vqm, SetupOrigin::Editor));
        const QByteArray v = readAll(path(QStringLiteral("vqm.cfg")));
        // The VQM start 2030 and stop 1999 are stored as 30 and 99 at offsets 72 and 80.
        QCOMPARE(wordAt(v, 72), quint16(30));
        QCOMPARE(wordAt(v, 80), quint16(99));
        QCOMPARE(vqm.get<TVQMSetup::StartDate>().year, quint16(2030));

        // PWH files hold calendar years.
        QVERIFY(WriteSetupFile(path(QStringLiteral("pwh.cfg")), twtest::samplePwh(), SetupOrigin::Editor));
        // A PWH file stores the full year, 2012, at offset 293.
        QCOMPARE(wordAt(readAll(path(QStringLiteral("pwh.cfg"))), 293), quint16(2012));
    }

    void twoDigitYearsReadFromFile_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("year");
        QTest::newRow("94") << 94 << 10 << 2094;
        QTest::newRow("95") << 95 << 10 << 1995;
        QTest::newRow("no limit, 0") << 0 << 255 << 2000; // converted too, without effect
    }
    void twoDigitYearsReadFromFile()
    {
        QFETCH(int, stored);
        QFETCH(int, day);
        QFETCH(int, year);
        QByteArray bytes = TTRSSetup::Defaults().toByteArray();
        // The start and stop years at 326 and 334 both get the row's stored value, and offset 328
        // gets the row's day, which is 255 in the last row.
        bytes[326] = static_cast<char>(stored);
        bytes[328] = static_cast<char>(day);
        bytes[334] = static_cast<char>(stored);
        QVERIFY(writeRaw(path(QStringLiteral("years.cfg")), bytes));
        TTRSSetup r;
        QVERIFY(ReadSetupFile(path(QStringLiteral("years.cfg")), r, SetupReader::Editor));
        QCOMPARE(int(r.get<TTRSSetup::StartDate>().year), year);
        QCOMPARE(int(r.get<TTRSSetup::StopDate>().year), year);
    }

    void checksumsByOrigin()
    {
        const TTRSSetup trs = twtest::sampleTrs();
        QVERIFY(WriteSetupFile(path(QStringLiteral("e.cfg")), trs, SetupOrigin::Editor));
        QVERIFY(WriteSetupFile(path(QStringLiteral("u.cfg")), trs, SetupOrigin::Unit));
        const QByteArray e = readAll(path(QStringLiteral("e.cfg")));
        const QByteArray u = readAll(path(QStringLiteral("u.cfg")));
        const auto *ed = reinterpret_cast<const Byte *>(e.constData());
        const auto *ud = reinterpret_cast<const Byte *>(u.constData());
        // Computed over the file's bytes (two-digit years), the second over the first.
        QCOMPARE(wordAt(e, 348), quint16(RecordChecksum(ed, 342)));
        QCOMPARE(wordAt(e, 384), quint16(RecordChecksum(ed, 382)));
        // Unit origin uses SetupChecksum over the same two ranges, and the byte after each of its
        // checksum words is zero.
        QCOMPARE(wordAt(u, 348), quint16(SetupChecksum(ud, 342)));
        QCOMPARE(wordAt(u, 384), quint16(SetupChecksum(ud, 382)));
        QCOMPARE(byteAt(u, 349), quint8(0));
        QCOMPARE(byteAt(u, 385), quint8(0));
        // Both origins write the same first 348 bytes; only the checksum words differ.
        QCOMPARE(e.left(348), u.left(348));

        TVQMSetup vqm = twtest::sampleVqm();
        vqm.set<TVQMSetup::Checksum>(0xCAFE); // as a unit sent it
        QVERIFY(WriteSetupFile(path(QStringLiteral("ve.cfg")), vqm, SetupOrigin::Editor));
        QVERIFY(WriteSetupFile(path(QStringLiteral("vu.cfg")), vqm, SetupOrigin::Unit));
        const QByteArray ve = readAll(path(QStringLiteral("ve.cfg")));
        // Editor origin recomputes the VQM checksum over the first 731 bytes and stores it at 733,
        // while Unit origin writes the 0xCAFE that the record carries.
        QCOMPARE(wordAt(ve, 733), quint16(RecordChecksum(reinterpret_cast<const Byte *>(ve.constData()), 731)));
        QCOMPARE(wordAt(readAll(path(QStringLiteral("vu.cfg"))), 733), quint16(0xCAFE));
    }

    void wrongHeaderIsRefused_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<int>("readAs");
        QTest::addColumn<tw::SetupReader>("reader");
        QTest::addColumn<QString>("message");
        const QString format = QStringLiteral("Invalid Setup file format.");
        const QString type = QStringLiteral("Invalid Setup type.");
        // For the same kind of mismatch, the Editor reader reports a format error and the Transfer
        // reader a type error.
        QTest::newRow("trs as pwh, editor") << int(mtTRS) << int(mtPWH) << SetupReader::Editor << format;
        QTest::newRow("trs as vqm, editor") << int(mtTRS) << int(mtVQM) << SetupReader::Editor << format;
        QTest::newRow("pwh as trs, editor") << int(mtPWH) << int(mtTRS) << SetupReader::Editor << format;
        QTest::newRow("trs as pwh, transfer") << int(mtTRS) << int(mtPWH) << SetupReader::Transfer << type;
        QTest::newRow("vqm as flk, transfer") << int(mtVQM) << int(mtFLK) << SetupReader::Transfer << type;
        QTest::newRow("flk as vqm, transfer") << int(mtFLK) << int(mtVQM) << SetupReader::Transfer << type;
        QTest::newRow("trs as vqm, transfer") << int(mtTRS) << int(mtVQM) << SetupReader::Transfer << type;
    }
    void wrongHeaderIsRefused()
    {
        QFETCH(int, fileType);
        QFETCH(int, readAs);
        QFETCH(tw::SetupReader, reader);
        QFETCH(QString, message);
        QVERIFY(WriteSetupFile(path(QStringLiteral("other.cfg")), sampleOf(fileType), SetupOrigin::Editor));
        // The target is a sample of the type being read, so an untouched record can be told apart
        // from one overwritten by the file.
        SetupRecord record = sampleOf(readAs);
        const QByteArray before = withoutChecksums(record);
        const SetupFileResult result = ReadSetupFile(path(QStringLiteral("other.cfg")), readAs, record, reader);
        QVERIFY(!result);
        QCOMPARE(result.status, SetupFileStatus::WrongHeader);
        QCOMPARE(result.errorText, message);
        QCOMPARE(withoutChecksums(record), before); // left as it was
    }

    void shortAndLongFilesAreClamped()
    {
        // A PWH file of 100 bytes with its header: the rest of the record is zero.
        const QByteArray full = twtest::samplePwh().toByteArray();
        // Only 100 of the 797 PWH bytes are written. The record starts from Defaults yet ends with
        // 697 zero bytes, so the missing tail is zero-filled rather than kept.
        QVERIFY(writeRaw(path(QStringLiteral("short.cfg")), full.left(100)));
        TPWHSetup shortRecord = TPWHSetup::Defaults();
        QVERIFY(ReadSetupFile(path(QStringLiteral("short.cfg")), shortRecord, SetupReader::Editor));
        QCOMPARE(shortRecord.toByteArray(), full.left(100) + QByteArray(697, '\0'));

        // Bytes beyond the record are ignored.
        QVERIFY(writeRaw(path(QStringLiteral("long.cfg")), full + QByteArray(300, '\x55')));
        TPWHSetup longRecord;
        QVERIFY(ReadSetupFile(path(QStringLiteral("long.cfg")), longRecord, SetupReader::Transfer));
        QCOMPARE(longRecord.toByteArray(), full);

        const QByteArray flk = twtest::sampleFlk().toByteArray();
        // Reading 50 FLK bytes gives a 91-byte record that ends in 41 zeros.
        QVERIFY(writeRaw(path(QStringLiteral("flk.cfg")), flk.left(50)));
        TFLKSetup flkRecord;
        QVERIFY(ReadSetupFile(path(QStringLiteral("flk.cfg")), flkRecord, SetupReader::Transfer));
        QCOMPARE(flkRecord.toByteArray(), flk.left(50) + QByteArray(41, '\0'));

        // A file that ends inside its header text is not recognised.
        QVERIFY(writeRaw(path(QStringLiteral("cut.cfg")), full.left(20)));
        QCOMPARE(ReadSetupFile(path(QStringLiteral("cut.cfg")), shortRecord, SetupReader::Editor).status,
                 SetupFileStatus::WrongHeader);
    }

    void olderVqmFilesByReader()
    {
        // A 500-byte file of an older VQM: header, then data, then its checksum.
        QByteArray old = TVQMSetup::Defaults().toByteArray().left(359) + twtest::patternBytes(139);
        old += twtest::bytesOf({0x21, 0x43});
        QCOMPARE(old.size(), 500);
        QVERIFY(writeRaw(path(QStringLiteral("old.cfg")), old));

        TVQMSetup editor;
        // The Editor reader gives current harmonic limit 1 the value 1.0, sets the checksum to 0
        // and zeroes everything from offset 531 to the end, 204 bytes.
        QVERIFY(ReadSetupFile(path(QStringLiteral("old.cfg")), editor, SetupReader::Editor));
        QCOMPARE(editor.get<TVQMSetup::CurrentHarmonicLimits>(1), 1.0f);
        QCOMPARE(editor.get<TVQMSetup::Checksum>(), quint16(0));
        QCOMPARE(editor.toByteArray().mid(531), QByteArray(204, '\0'));

        TVQMSetup transfer;
        // The Transfer reader leaves that limit at 0.0 and takes the file's last two bytes, 0x21
        // then 0x43, as the checksum 0x4321.
        QVERIFY(ReadSetupFile(path(QStringLiteral("old.cfg")), transfer, SetupReader::Transfer));
        QCOMPARE(transfer.get<TVQMSetup::CurrentHarmonicLimits>(1), 0.0f);
        QCOMPARE(transfer.get<TVQMSetup::Checksum>(), quint16(0x4321));
        // Both readers take the older record's first 359 bytes alike.
        QCOMPARE(transfer.toByteArray().left(359), editor.toByteArray().left(359));
        // The Transfer reader also zeroes the 202 bytes from 531 up to the checksum word at 733.
        QCOMPARE(transfer.toByteArray().mid(531, 202), QByteArray(202, '\0'));
    }

    void failuresLeaveTheRecordAlone()
    {
        TPWHSetup record = twtest::samplePwh();
        const QByteArray before = record.toByteArray();
        const QString missing = path(QStringLiteral("missing.cfg"));
        // A missing file gives CannotOpen, with the file name quoted in the text, and the record
        // keeps its bytes.
        const SetupFileResult open = ReadSetupFile(missing, record, SetupReader::Editor);
        QCOMPARE(open.status, SetupFileStatus::CannotOpen);
        QVERIFY(open.errorText.startsWith(QStringLiteral("Cannot open file \"") + missing + QStringLiteral("\". ")));
        QCOMPARE(record.toByteArray(), before);

        const QString folder = path(QStringLiteral("no/such/folder/x.cfg"));
        // A path through folders that do not exist gives CannotWrite.
        const SetupFileResult write = WriteSetupFile(folder, record, SetupOrigin::Editor);
        QCOMPARE(write.status, SetupFileStatus::CannotWrite);
        QVERIFY(write.errorText.startsWith(QStringLiteral("Cannot create file \"") + folder));

        SetupRecord any = twtest::sampleFlk();
        // Type 9 gives UnknownType rather than CannotOpen although x.cfg does not exist, so the
        // type is checked first; the record stays FLK.
        const SetupFileResult unknown = ReadSetupFile(path(QStringLiteral("x.cfg")), 9, any, SetupReader::Transfer);
        QCOMPARE(unknown.status, SetupFileStatus::UnknownType);
        QCOMPARE(unknown.errorText, LoadStr(IDS_INVALID_SETUP_TYPE));
        QCOMPARE(SetupRecordModuleType(any), int(mtFLK));
    }

    void writingReplacesTheWholeFile()
    {
        const QString file = path(QStringLiteral("replace.cfg"));
        // A 5000-byte file is overwritten by the 91-byte FLK defaults, and none of the old content
        // remains after them.
        QVERIFY(writeRaw(file, QByteArray(5000, 'x')));
        QVERIFY(WriteSetupFile(file, TFLKSetup::Defaults(), SetupOrigin::Unit));
        QCOMPARE(readAll(file), TFLKSetup::Defaults().toByteArray());
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("replace.cfg*")}, QDir::Files).size(), 1);
    }

    void defaultRecordsByModuleType()
    {
        SetupRecord r;
        for (int type : {int(mtPWH), int(mtTRS), int(mtVQM), int(mtFLK)}) {
            // Each of the four types yields a default record of that type whose Editor image
            // carries that type's header.
            QVERIFY(MakeDefaultSetupRecord(type, r));
            QCOMPARE(SetupRecordModuleType(r), type);
            const QByteArray image = SetupFileImage(r, SetupOrigin::Editor);
            QVERIFY(HasSetupHeader(reinterpret_cast<const Byte *>(image.constData()),
                                   static_cast<std::size_t>(image.size()), type));
        }
        // Type 4 is not among them, so MakeDefaultSetupRecord makes no record and returns false.
        QVERIFY(!MakeDefaultSetupRecord(4, r));
    }
};

TW_TEST_MAIN(TestSetupFiles)
#include "tst_setupfiles.moc"
