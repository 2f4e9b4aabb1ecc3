// viewer-standin: plays the log viewer for the tests.
//
// Installed under any name (a test copies it as "quillo" with its execute
// bit), it appends one JSON line to "<its path>.calls": its arguments, its process
// id and the bytes (base64) of the file named by its first argument, read at once
// as a viewer would. Then it keeps running, like a viewer window left open, until
// the file "<its path>.release" exists, at most 30 seconds.
#include "../EndWithTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    endWithTest();
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    const QStringList args = app.arguments().mid(1);
    QJsonObject call{{QStringLiteral("argv"), QJsonArray::fromStringList(args)},
                     {QStringLiteral("pid"), QCoreApplication::applicationPid()}};
    QFile shown(args.value(0));
    if (!args.isEmpty() && shown.open(QIODevice::ReadOnly))
        call.insert(QStringLiteral("content"), QString::fromLatin1(shown.readAll().toBase64()));
    QFile calls(self + QStringLiteral(".calls"));
    if (calls.open(QIODevice::Append))
        calls.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
    calls.close();
    const QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(self + QStringLiteral(".release")) && !deadline.hasExpired())
        QThread::msleep(20);
    return 0;
}
