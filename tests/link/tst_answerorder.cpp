// The rule that tells whether a block answer is the block asked for: answers set
// aside, out of turn, the bytes that count as read when a reading stops, and the
// quiet measured against the line's speed.
#include "TestMain.h"

#include "link/AnswerOrder.h"

using namespace tw;

class TestAnswerOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A script of what the engine meets, one character a step: a letter is an
    // answer without block number holding ten bytes of that letter (filed when
    // the rule takes it), 'o' an answer with another block's number, 'u' the
    // block filed last taken off again. `verdicts`: T taken, S set aside, one a
    // letter; `drops`: the steps after which what is on its way is let pass.
    void rule_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("resumedBytes");
        QTest::addColumn<QString>("verdicts");
        QTest::addColumn<QString>("drops");
        QTest::addColumn<qint64>("filed");
        QTest::addColumn<qint64>("trusted");
        QTest::addColumn<bool>("doubted");

        QTest::newRow("in turn") << "abc" << 0ll << "TTT" << "..." << 30ll << 30ll << false;
        QTest::newRow("repeat set aside, then the next block") << "aab" << 0ll << "TST" << ".x." << 20ll << 10ll << true;
        QTest::newRow("the same data again are the block's") << "aaa" << 0ll << "TST" << ".x." << 20ll << 10ll << true;
        QTest::newRow("three copies: once set aside, then taken") << "aaab" << 0ll << "TSTT" << ".x.." << 30ll << 10ll
                                                                 << true;
        QTest::newRow("repeat after filing again") << "abbc" << 0ll << "TTST" << "..x." << 30ll << 20ll << true;
        QTest::newRow("first answer is never a repeat") << "a" << 0ll << "T" << "." << 10ll << 10ll << false;
        QTest::newRow("out of turn") << "aob" << 0ll << "T-T" << ".x." << 20ll << 10ll << true;
        QTest::newRow("last taken off, not doubted") << "abu" << 0ll << "TT-" << "..." << 10ll << 10ll << false;
        QTest::newRow("last taken off below the trusted") << "aau" << 0ll << "TS-" << ".x." << 0ll << 0ll << true;
        QTest::newRow("after a take-off nothing is a repeat") << "aua" << 0ll << "T-T" << "..." << 10ll << 10ll << false;
        QTest::newRow("resumed bytes count") << "aab" << 100ll << "TST" << ".x." << 120ll << 110ll << true;
    }
    void rule()
    {
        QFETCH(QString, script);
        QFETCH(qint64, resumedBytes);
        QFETCH(QString, verdicts);
        QFETCH(QString, drops);
        QFETCH(qint64, filed);
        QFETCH(qint64, trusted);
        QFETCH(bool, doubted);
        TAnswerOrder order;
        order.Start(resumedBytes, qint32(resumedBytes / 10));
        qint64 bytes = resumedBytes;
        QList<qint64> sizes;
        QString gotVerdicts, gotDrops;
        for (QChar c : script) {
            if (c == QLatin1Char('o')) {
                order.OutOfTurn();
                gotVerdicts += QLatin1Char('-');
            } else if (c == QLatin1Char('u')) {
                bytes -= sizes.takeLast();
                order.Unfiled(bytes, qint32(bytes / 10));
                gotVerdicts += QLatin1Char('-');
            } else {
                const QByteArray data(10, char(c.toLatin1()));
                order.Seen(int(data.size()) + 3);
                const bool take = order.Judge(data) == TAnswerOrder::Take;
                gotVerdicts += QLatin1Char(take ? 'T' : 'S');
                if (take) {
                    bytes += data.size();
                    sizes << data.size();
                    order.Filed(data, bytes, qint32(bytes / 10));
                }
            }
            gotDrops += QLatin1Char(order.TakeDropBeforeRequest() ? 'x' : '.');
        }
        QCOMPARE(gotVerdicts, verdicts);
        QCOMPARE(gotDrops, drops);
        QCOMPARE(bytes, filed);
        QCOMPARE(order.TrustedBytes(), trusted);
        QCOMPARE(order.TrustedBlocks(), qint32(trusted / 10));
        QCOMPARE(order.Doubted(), doubted);
        QCOMPARE(order.LongestAnswer(), 13);
    }

    // A new archive starts with nothing set aside and nothing in doubt.
    void startForgets()
    {
        TAnswerOrder order;
        order.Start(0, 0);
        order.Filed("aaaa", 4, 1);
        QCOMPARE(order.Judge("aaaa"), TAnswerOrder::SetAside);
        order.Start(0, 0);
        QCOMPARE(order.Judge("aaaa"), TAnswerOrder::Take);
        QVERIFY(!order.Doubted());
        QVERIFY(!order.TakeDropBeforeRequest());
        QVERIFY(!order.PassWaiting("aaaa"));
        order.Filed("bbbb", 4, 1);
        QVERIFY(!order.PassWaiting("aaaa"));
        QVERIFY(!order.Doubted());
        QVERIFY(order.PassWaiting("bbbb"));
        QVERIFY(order.Doubted());
        QCOMPARE(order.TrustedBytes(), qint64(4));
    }

    // The quiet: a short one on a socket line; on a serial line also one longest
    // answer (and its frame) on the wire, ten bit times a byte.
    void quiet_data()
    {
        QTest::addColumn<quint32>("baud");
        QTest::addColumn<int>("longest");
        QTest::addColumn<int>("lineMs");
        QTest::addColumn<int>("wireMs");
        QTest::newRow("socket") << 0u << 8017 << 200 << 0;
        QTest::newRow("9600, 8000-byte block") << 9600u << 8017 << 200 << 8358;
        QTest::newRow("9600, 1000-byte block") << 9600u << 1017 << 200 << 1066;
        QTest::newRow("57600, 1000-byte block") << 57600u << 1017 << 200 << 178;
        QTest::newRow("1200, nothing seen") << 1200u << 0 << 200 << 50;
    }
    void quiet()
    {
        QFETCH(quint32, baud);
        QFETCH(int, longest);
        QFETCH(int, lineMs);
        QFETCH(int, wireMs);
        const TAnswerQuiet q = AnswerQuiet(baud, longest);
        QCOMPARE(q.LineMs, lineMs);
        QCOMPARE(q.WireMs, wireMs);
    }
};

TW_TEST_MAIN(TestAnswerOrder)
#include "tst_answerorder.moc"
