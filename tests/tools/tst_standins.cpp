// The stand-ins that can run until they are ended (a loader that hangs, a dial-up
// connection that stays up, an entry editor left open) end once the test process
// named by TW_TEST_PID is gone, so a test that dies leaves none of them running.
#include "TestMain.h"
#include "UnitSimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

QString built(const QString &tool)
{
    return qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/") + tool + QLatin1Char('/') + tool;
}

} // namespace

class TestStandIns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void endWhenTheirTestIsGone_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");  // "<dir>" stands for the temporary folder
        QTest::addColumn<QByteArray>("config"); // written to <dir>/config
        QTest::addColumn<QString>("record");    // a file that gets a line once it runs
        QTest::newRow("loader that hangs") << "kzbloader-standin" << QStringList{"<dir>/job.kzb"}
                                           << QByteArray("mode=hang\n") << "kzbloader-standin.calls";
        const QByteArray dialer = QJsonDocument(QJsonObject{{"devices", QJsonArray{QJsonObject{{"type", "modem"},
                                                                                              {"name", "modem0"}}}},
                                                            {"editor", QJsonObject{{"outcome", "hang"}}},
                                                            {"log", "<dir>/dials"}})
                                      .toJson();
        QTest::newRow("connection that stays up") << "dialer-standin" << QStringList{"--config", "<dir>/config", "--entry", "E"}
                                                  << dialer << "dials";
        QTest::newRow("entry editor left open") << "dialer-standin" << QStringList{"--config", "<dir>/config", "--new-entry"}
                                                << dialer << "dials";
    }
    void endWhenTheirTestIsGone()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, config);
        QFETCH(QString, record);
        QTemporaryDir dir;
        const QString program = dir.filePath(tool);
        QVERIFY2(QFile::copy(built(tool), program), qPrintable(built(tool)));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
        config.replace("<dir>", QFile::encodeName(dir.path()));
        QVERIFY(twtest::writeFile(dir.filePath("config"), config));
        QVERIFY(twtest::writeFile(program + ".conf", config));
        QVERIFY(twtest::writeFile(dir.filePath("job.kzb"), "[LOGIN]\r\n"));
        for (QString &a : args)
            a.replace("<dir>", dir.path());

        // The test it serves: a process of its own that this one can end.
        QProcess test;
        twtest::endWithParent(test);
        test.start("sleep", {"600"});
        QVERIFY(test.waitForStarted());
        QProcess standIn;
        twtest::endWithParent(standIn);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TW_TEST_PID", QString::number(test.processId()));
        standIn.setProcessEnvironment(env);
        standIn.start(program, args);
        QVERIFY(standIn.waitForStarted());
        standIn.write("password\n"); // a dial reads its password first
        QVERIFY(!twtest::waitForLines(dir.filePath(record), 1).isEmpty());
        QVERIFY(!standIn.waitForFinished(300)); // it stays
        ::kill(pid_t(test.processId()), SIGKILL);
        QVERIFY(test.waitForFinished());
        QVERIFY2(standIn.waitForFinished(30000), "the stand-in outlived its test");
    }
};

TW_TEST_MAIN(TestStandIns)
#include "tst_standins.moc"
