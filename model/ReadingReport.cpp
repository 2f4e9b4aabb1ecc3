#include "model/ReadingReport.h"

#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/RegularFile.h"

#include <QFile>

namespace tw {

namespace {
bool done(const TRecovDescr &r, int i) { return i >= 0 && i < kArchiveCount && r.ArchiveDone[size_t(i)]; }

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The file part of an archive line: the file's name, and " -> ok" when it was read
// whole. An archive with no file (not selected, or given empty by the unit) has
// nothing after its label: no line calls a file read that is not there.
QString filePart(const QString &name, bool read)
{
    if (name.isEmpty())
        return QString();
    return read ? quoted(name) + QStringLiteral(" -> ok") : quoted(name);
}

QString archivePart(const TRecovDescr &r, int i) { return filePart(r.ArchiveFiles.value(i), done(r, i)); }
} // namespace

QStringList ReadingReportLines(const TRecovDescr &r)
{
    QStringList lines{QStringLiteral("Vesk files."), r.NodeName, r.NodeDescription, r.SerialNumber,
                      DateToStr(r.ReadingTime) + QLatin1Char(' ') + TimeToStr(r.ReadingTime), r.FirmwareVersion};
    for (int i = 0; i < 10; ++i)
        lines << QString();

    static const char *const pwh[] = {"Wattmeter Measures", "Wattmeter Alarms", "Harmonics Measures",
                                      "Harmonics Alarms"};
    static const char *const trs[] = {"Transient Events", "RMS Measures"};
    const QString eq = QStringLiteral(" = ");
    for (int i = 0; i < 4; ++i)
        lines << QLatin1String(pwh[i]) + eq + (r.ModuleType == mtPWH ? archivePart(r, i) : QString());
    for (int i = 0; i < 2; ++i)
        lines << QLatin1String(trs[i]) + eq + (r.ModuleType == mtTRS ? archivePart(r, i) : QString());

    QString repository;
    if (r.ModuleType == mtVQM) {
        int first = -1;
        bool complete = true;
        for (int i = 0; i < kArchiveCount; ++i)
            if (r.ReadArchive[size_t(i)]) {
                if (first < 0)
                    first = i;
                complete = complete && done(r, i);
            }
        if (first >= 0)
            repository = filePart(r.ArchiveFiles.value(first), complete);
    }
    lines << QStringLiteral("Repository") + eq + repository;

    QString flicker;
    if (r.ModuleType == mtFLK)
        flicker = archivePart(r, 0);
    lines << QStringLiteral("Flicker Measures") + eq + flicker;
    lines << QStringLiteral("END");
    // One line each, whatever a text holds: a loader reads the report by position.
    for (QString &line : lines)
        line = BlankControls(line);
    return lines;
}

QStringList ReadingReportFiles(const QString &reportFile)
{
    QFile f(reportFile);
    if (!OpenRegularFile(f))
        return {};
    // A report is a few hundred bytes; anything far longer is no report.
    const QList<QByteArray> lines = f.read(64 * 1024).split('\n');
    QStringList files;
    // The archive lines follow the six lines of the node and ten blank ones.
    for (qsizetype i = 16; i < lines.size(); ++i) {
        const QString line = fromAnsi(lines[i]);
        const qsizetype open = line.indexOf(QStringLiteral(" = \""));
        if (open < 0)
            continue;
        const qsizetype close = line.indexOf(QLatin1Char('"'), open + 4);
        if (close > open + 4)
            files << line.mid(open + 4, close - open - 4);
    }
    return files;
}

bool WriteReadingReport(const TRecovDescr &reading, QString *error, TFileSync sync)
{
    QByteArray bytes;
    bytes.reserve(1024);
    for (const QString &line : ReadingReportLines(reading))
        bytes += toAnsi(line) + "\r\n";
    return SaveFileContents(reading.ReportFile, bytes, TFileAccess::Shared, error, sync);
}

} // namespace tw
