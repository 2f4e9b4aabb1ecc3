/*
 * Gives the fuzz targets a private home, a message service without windows, and small byte and
 * file helpers. Prepare builds the environment once per process through makeFolder, and each call
 * empties the message log and returns the same folder. Under libFuzzer, makeFolder first points
 * HOME and the XDG variables at a temporary home and then creates the QCoreApplication, so paths
 * Qt derives land inside that home. An atexit handler removes both temporary folders at exit.
 */
#include "FuzzSupport.h"

#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace twfuzz {

void require(bool condition)
{
    // A failed check aborts rather than returning a value, so the fuzzer records a crash together
    // with its input.
    if (!condition)
        std::abort();
}

void requireSame(const QByteArray &a, const QByteArray &b)
{
    if (a == b)
        return;
    const QList<QByteArray> left = a.split('\n');
    const QList<QByteArray> right = b.split('\n');
    // value() returns an empty array past the end, so when one text has more lines the extra line
    // is printed against an empty one; the printed number counts from 1.
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QByteArray l = left.value(i);
        const QByteArray r = right.value(i);
        if (l != r) {
            std::fprintf(stderr, "line %lld differs:\n< %s\n> %s\n", static_cast<long long>(i + 1), l.constData(),
                         r.constData());
            break;
        }
    }
    // Reached whenever the texts differ, after at most one pair of lines is printed.
    std::abort();
}

namespace {

// Kept here so that the leak checker sees them held for the whole run.
QTemporaryDir *g_home = nullptr;
QTemporaryDir *g_folder = nullptr;

// Files are written several times per input (with a sync to disk each time they
// replace one): a folder in memory keeps the fuzzer fast where there is one.
QString scratchBase()
{
    const QString memory = QStringLiteral("/dev/shm");
    // Both checks must pass; otherwise the system temporary folder is used.
    return QFileInfo(memory).isDir() && QFileInfo(memory).isWritable() ? memory : QDir::tempPath();
}

QString makeFolder()
{
    // No application object means libFuzzer is driving; a corpus test already runs its
    // QApplication in a private home.
    if (!QCoreApplication::instance()) {
        // Under libFuzzer: nothing of the user's own settings, key file or
        // documents may be read or changed.
        g_home = new QTemporaryDir(scratchBase() + QStringLiteral("/tw-fuzz-home-XXXXXX"));
        const QString path = g_home->path();
        for (const char *sub : {"config", "data", "cache", "runtime", "Documents"})
            QDir(path).mkpath(QString::fromLatin1(sub));
        // Owner-only permissions, as the XDG base directory rules require of the runtime
        // directory.
        QFile::setPermissions(path + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // These are set before the application object exists, so Qt's standard paths read the
        // private values.
        qputenv("HOME", QFile::encodeName(path));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(path + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(path + QStringLiteral("/cache")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path + QStringLiteral("/runtime")));
        // Static because QCoreApplication keeps references to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "tw-fuzz";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        tw::SetApplicationNames();
        // g_folder is deleted first because under libFuzzer it sits inside the home folder; each
        // QTemporaryDir removes its folder when deleted.
        std::atexit([] {
            delete g_folder;
            delete g_home;
        });
    }
    tw::setMessageAnswerer([](const tw::MessageRecord &) { return int(tw::mrOk); });
    // Created under whichever home is in effect, so under libFuzzer it lies inside g_home.
    g_folder = new QTemporaryDir(QDir::homePath() + QStringLiteral("/tw-fuzz-XXXXXX"));
    return g_folder->path() + QLatin1Char('/');
}

} // namespace

QString Prepare()
{
    // A function-local static: makeFolder runs on the first call only, and every later call gets
    // the same path.
    static const QString folder = makeFolder();
    tw::clearMessageLog();
    return folder;
}

QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Opening, writing every byte and flushing must all succeed; the checks stop at the first
    // failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace twfuzz
