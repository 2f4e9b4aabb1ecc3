// Replays the corpus of one fuzz target (fuzz/corpus/<TW_FUZZ_CORPUS>): every input
// must pass the target's own checks without a crash.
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
        const QDir dir(twtest::sourceDir() + QStringLiteral("/fuzz/corpus/") + QStringLiteral(TW_FUZZ_CORPUS));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), qPrintable(dir.path()));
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
