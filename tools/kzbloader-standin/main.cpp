// kzbloader-standin: plays the KZB loader, and a session's before- or
// after-command, for the tests.
//
// Installed under any name (a test copies it as "kzbloader" with its execute
// bit), it appends one JSON line to "<its path>.calls": its arguments, its process
// id and, when
// the first argument is an existing ".kzb" job file, the job's bytes (base64);
// "report" tells whether the reading report it was given (a command's fourth
// argument, the job's "Qvl Filename") existed when it started.
// Then, for a job, it does what the side file "<its path>.conf" says (Key=Value
// lines; none: "mode=ack", "exit=1"):
//   mode=ack          writes the acknowledge file named by the job's
//                     "AcknowledgeFile": the job's LOGIN and NODE sections, then
//                     IMPORT with DateTime, ExitCode (exit=...), ErrorMessage
//                     (message=...) and Archive1..Archive9 (1); the file is written
//                     beside its name and renamed into place
//   mode=empty        an acknowledge file of 0 bytes
//   mode=sectionless  an acknowledge file of text without any section
//   mode=none         no acknowledge file
//   mode=hang         no acknowledge file, and the stand-in sleeps until killed
//                     (or until the test that TW_TEST_PID names is gone)
//   omit=KEY          leaves KEY out of the repeated job sections
//   ack=PATH          writes the answer there instead of the job's AcknowledgeFile
//   delay=MS          answers only after MS milliseconds (a loader that answers
//                     after the program stopped waiting for it)
// It ends with status 0 only when it did what it was asked: a job file it cannot
// read, a call it cannot record or an answer it cannot write end it with status 2.
#include "../EndWithTest.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QThread>

namespace {

QMap<QString, QString> readConf(const QString &path)
{
    QMap<QString, QString> conf{{QStringLiteral("mode"), QStringLiteral("ack")}, {QStringLiteral("exit"), QStringLiteral("1")}};
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromLatin1(raw).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                conf.insert(line.left(eq).trimmed(), line.mid(eq + 1));
        }
    return conf;
}

QString iniValue(const QByteArray &ini, const QByteArray &key)
{
    for (QByteArray line : ini.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(key + '='))
            return QString::fromLatin1(line.mid(key.size() + 1));
    }
    return QString();
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + QStringLiteral(".part");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    QFile::remove(path);
    return QFile::rename(temp, path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    endWithTest();
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    QStringList args = app.arguments().mid(1);

    QByteArray job;
    const QString jobPath = args.value(0);
    bool jobUnreadable = false;
    if (jobPath.endsWith(QLatin1String(".kzb"))) {
        QFile f(jobPath);
        if (f.open(QIODevice::ReadOnly))
            job = f.readAll();
        jobUnreadable = job.isNull();
    }
    QJsonObject call{{QStringLiteral("argv"), QJsonArray::fromStringList(args)},
                     {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    if (!job.isNull())
        call.insert(QStringLiteral("job"), QString::fromLatin1(job.toBase64()));
    const QString report = job.isNull() ? args.value(3) : iniValue(job, "Qvl Filename");
    if (!report.isEmpty())
        call.insert(QStringLiteral("report"), QFileInfo::exists(report));
    QFile calls(self + QStringLiteral(".calls"));
    const QByteArray line = QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n';
    const bool recorded = calls.open(QIODevice::Append) && calls.write(line) == line.size() && calls.flush();
    calls.close();
    if (!recorded || jobUnreadable)
        return 2;
    if (job.isNull())
        return 0;

    const QMap<QString, QString> conf = readConf(self + QStringLiteral(".conf"));
    const QString mode = conf.value(QStringLiteral("mode"));
    const QString ack = conf.value(QStringLiteral("ack"), iniValue(job, "AcknowledgeFile"));
    if (mode == QLatin1String("hang")) {
        for (;;)
            QThread::sleep(1);
    }
    if (mode == QLatin1String("none") || ack.isEmpty())
        return 0;
    if (const int delay = conf.value(QStringLiteral("delay")).toInt(); delay > 0)
        QThread::msleep(unsigned(delay));
    QByteArray answer;
    if (mode == QLatin1String("sectionless")) {
        answer = "ExitCode=1\r\n";
    } else if (mode == QLatin1String("ack")) {
        const QByteArray omit = conf.value(QStringLiteral("omit")).toLatin1();
        for (QByteArray line : job.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty() || line.startsWith("Session ID=") || (!omit.isEmpty() && line.startsWith(omit + '=')))
                continue;
            answer += line + "\r\n";
        }
        answer += "[IMPORT]\r\n";
        answer += "DateTime=" + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh.mm.ss")).toLatin1() + "\r\n";
        answer += "ExitCode=" + conf.value(QStringLiteral("exit")).toLatin1() + "\r\n";
        answer += "ErrorMessage=" + conf.value(QStringLiteral("message")).toLatin1() + "\r\n";
        for (int i = 1; i <= 9; ++i)
            answer += "Archive" + QByteArray::number(i) + "=1\r\n";
    }
    return writeAtomically(ack, answer) ? 0 : 2;
}
