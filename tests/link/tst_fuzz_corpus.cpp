// Replays the fuzz corpus of the wire-protocol readers (fuzz/corpus/link_frames):
// every input must pass the fuzz target's own checks without a crash.
#include "TestMain.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

class TestFuzzCorpus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replay()
    {
        const QDir dir(twtest::sourceDir() + QStringLiteral("/fuzz/corpus/link_frames"));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(files.size() >= 10, qPrintable(dir.path()));
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray input = f.readAll();
            QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())),
                     0);
        }
    }
};

TW_TEST_MAIN(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"

using namespace tw;
