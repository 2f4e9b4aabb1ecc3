// The wire formats: serial frames and socket messages, both ways, and the link
// error texts.
#include "TestMain.h"

#include "FakePeer.h"
#include "link/Frames.h"
#include "link/VeskComm.h"

#include <cstring>

namespace {

// Qt's fromHex turns the digit pairs of each table row into raw bytes, so expected wire images
// read as they are written in the comments.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Adapts a QByteArray to the pointer-and-length form of EncodeSerialFrame; the caller narrows the
// address to quint8 first, as encodeSerialFrame does with the int column.
QByteArray encode(const QByteArray &payload, quint8 address, bool transparent)
{
    return EncodeSerialFrame(reinterpret_cast<const quint8 *>(payload.constData()), int(payload.size()), address,
                             transparent);
}

} // namespace

class TestFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the payload, the one-byte address, the mode and the exact bytes expected on
    // the wire. In escaped mode every byte below 0x20 goes out as 1b followed by the byte plus
    // 0x20, and 0x1b goes out as 1b 3b. So STX 02 becomes 1b 22 and ETX 03 becomes 1b 23.
    void encodeSerialFrame_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QByteArray>("wire");
        // Raw 02 01 01 00 02 | check 02^01^01^00^02 = 00 | 03: every byte is escaped.
        QTest::newRow("status escaped") << hex("02") << 1 << false << hex("1b221b211b211b201b221b201b23");
        // The same frame in transparent mode is the seven raw bytes with nothing escaped: STX,
        // address, the two-byte length 01 00 with its low byte first, payload, check and ETX.
        QTest::newRow("status transparent") << hex("02") << 1 << true << hex("02010100020003");
        // Raw 02 30 03 00 41 1b 20 | check 4b | 03: 0x1b itself is escaped, 0x20 is not.
        QTest::newRow("escape byte in payload") << hex("411b20") << 0x30 << false << hex("1b22301b231b20411b3b204b1b23");
        // Raw 02 05 02 00 2c 10 | check 39 | 03, sent as it is.
        QTest::newRow("display request transparent") << hex("2c10") << 5 << true << hex("020502002c103903");
        // Raw 02 1f 01 00 7f | check 02^1f^01^00^7f = 63 | 03: the address is escaped too.
        QTest::newRow("control address") << hex("7f") << 0x1f << false << hex("1b221b3f1b211b207f631b23");
    }
    void encodeSerialFrame()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, address);
        QFETCH(bool, transparent);
        QFETCH(QByteArray, wire);
        // Comparing the hex text rather than the bytes makes a failure print both frames as
        // readable digits.
        QCOMPARE(encode(payload, quint8(address), transparent).toHex(), wire.toHex());
    }

    // A socket message is a two-byte length, low byte first, that counts itself plus the payload,
    // followed by the payload unchanged. One byte gives 03 00; 1000 bytes give 1002 = 0x03ea, sent
    // as ea 03.
    void encodeSocketMessage()
    {
        QCOMPARE(EncodeSocketMessage(reinterpret_cast<const quint8 *>("\x02"), 1).toHex(), QByteArray("030002"));
        const QByteArray big(1000, 'x');
        const QByteArray msg = EncodeSocketMessage(reinterpret_cast<const quint8 *>(big.constData()), 1000);
        QCOMPARE(msg.size(), 1002);
        QCOMPARE(msg.left(2).toHex(), QByteArray("ea03")); // 1002
        QCOMPARE(msg.mid(2), big);
        // A null pointer with length 0 still yields a message: the bare prefix 02 00.
        QCOMPARE(EncodeSocketMessage(nullptr, 0).toHex(), QByteArray("0200"));
    }

    // A unit's answer frame: its check byte covers the address through the payload.
    void readSerialFrame_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("payload");
        // Raw 02 01 02 00 03 10 | check 01^02^00^03^10 = 10 | 03.
        const QByteArray raw = hex("0201020003101003");
        // The raw answer carries the length 02 00 and the payload 03 10. All eight of its bytes
        // are below 0x20, so each becomes a 1b pair, 16 bytes in all.
        const QByteArray escaped = hex("1b221b211b221b201b231b301b301b23");
        QTest::newRow("escaped, one read") << QList<QByteArray>{escaped} << 10 << false << 1 << hex("0310");
        QList<QByteArray> bytes;
        // One read per byte makes the reader carry its state, including a pending 1b, from each
        // Feed call to the next.
        for (const char c : escaped)
            bytes << QByteArray(1, c);
        QTest::newRow("escaped, byte by byte") << bytes << 10 << false << 1 << hex("0310");
        // The first chunk ends on a lone 1b and so does the second, so both cuts fall inside
        // escape pairs.
        QTest::newRow("escape pair split over reads")
            << QList<QByteArray>{escaped.left(5), escaped.mid(5, 4), escaped.mid(9)} << 10 << false << 1 << hex("0310");
        // Bytes before the first STX are skipped, whether they come in the same read or in an
        // earlier one.
        QTest::newRow("garbage before STX") << QList<QByteArray>{hex("41ff7e") + escaped} << 10 << false << 1 << hex("0310");
        QTest::newRow("garbage in an earlier read") << QList<QByteArray>{hex("4142"), hex("43") + escaped} << 10 << false
                                                    << 1 << hex("0310");
        // Trailing bytes after ETX in the same read do not change the completed result.
        QTest::newRow("bytes after ETX in the same read")
            << QList<QByteArray>{escaped + hex("414243")} << 10 << false << 1 << hex("0310");
        QTest::newRow("transparent") << QList<QByteArray>{raw} << 10 << true << 1 << hex("0310");
        // Payload 02: check 01^01^00^02 = 02.
        QTest::newRow("transparent STX in payload") << QList<QByteArray>{hex("02010100020203")} << 10 << true << 1
                                                    << hex("02");
        // Escaped, the payload 02 arrives as 1b 22, the same pair as the frame's STX, and is still
        // read as payload.
        QTest::newRow("escaped STX in payload is no new frame")
            << QList<QByteArray>{hex("1b221b211b211b201b221b221b23")} << 10 << false << 1 << hex("02");
        // The maximum is inclusive: a two-byte payload passes with a maximum of 2, while a maximum
        // of 1 gives -11.
        QTest::newRow("payload of exactly the maximum") << QList<QByteArray>{escaped} << 2 << false << 1 << hex("0310");
        QTest::newRow("payload over the maximum") << QList<QByteArray>{escaped} << 1 << false << -11 << QByteArray();
        // Check 12 is 10 ^ 02, the value a check that also covered STX would give. For an answer
        // frame that is a mismatch, so the result is -8.
        QTest::newRow("check byte over STX too") << QList<QByteArray>{hex("0201020003101203")} << 10 << true << -8
                                                 << QByteArray();
        QTest::newRow("wrong ETX") << QList<QByteArray>{hex("0201020003101004")} << 10 << true << -8 << QByteArray();
        // The first 12 escaped bytes end before the check byte, so the reader still waits and
        // returns 0.
        QTest::newRow("incomplete") << QList<QByteArray>{escaped.left(12)} << 10 << false << 0 << QByteArray();
        // Without an STX no frame starts, so garbage alone returns 0, not an error.
        QTest::newRow("nothing but garbage") << QList<QByteArray>{hex("414243")} << 10 << false << 0 << QByteArray();
        // An empty payload: 02 07 00 00 | check 07 | 03.
        QTest::newRow("empty payload") << QList<QByteArray>{hex("020700000703")} << 0 << true << 1 << QByteArray();
    }
    // Feeds the chunks in order to one reader and keeps only the last result, so a row's result is
    // what the final Feed call returns.
    void readSerialFrame()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, max);
        QFETCH(bool, transparent);
        QFETCH(int, result);
        QFETCH(QByteArray, payload);
        // The first argument caps the payload length; the second chooses transparent instead of
        // escaped decoding.
        TFrameReader reader(max, transparent);
        int r = 0;
        for (const QByteArray &c : chunks)
            r = reader.Feed(reinterpret_cast<const quint8 *>(c.constData()), int(c.size()));
        QCOMPARE(r, result);
        // Payload() and PayloadLength() are read only after a complete frame; for other results
        // the row's payload is empty and not checked.
        if (result == TFrameReader::Complete) {
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(reader.Payload()), reader.PayloadLength()).toHex(),
                     payload.toHex());
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<bool>("transparent");
        QTest::newRow("escaped") << false;
        QTest::newRow("transparent") << true;
    }
    void roundTrip()
    {
        // Every byte value through a unit's frame and back.
        QFETCH(bool, transparent);
        QByteArray payload;
        // All 256 byte values include STX, ETX and 0x1b, so in escaped mode every escape rule is
        // crossed; the reader's maximum of 256 equals the payload length exactly.
        for (int i = 0; i < 256; ++i)
            payload.append(char(i));
        // serialFrame is given 0x1b, the escape byte's value, as its third argument.
        const QByteArray wire = serialFrame(payload, transparent, 0x1b);
        TFrameReader reader(256, transparent);
        QCOMPARE(reader.Feed(reinterpret_cast<const quint8 *>(wire.constData()), int(wire.size())), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reader.Payload()), reader.PayloadLength()), payload);
    }

    // Each row gives the chunks fed to one TSocketMessageReader, its payload maximum, the last
    // Feed result and the payload expected on completion.
    void readSocketMessage_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("one read") << QList<QByteArray>{hex("030003")} << 1 << 1 << hex("03");
        // The prefix 04 00 arrives one byte per read, then the payload; 4 - 2 leaves two payload
        // bytes, 03 11.
        QTest::newRow("split in the prefix") << QList<QByteArray>{hex("04"), hex("00"), hex("0311")} << 5 << 1
                                             << hex("0311");
        // Prefix 3 leaves one payload byte; the two ff bytes after it do not change the result.
        QTest::newRow("bytes after the message dropped") << QList<QByteArray>{hex("030003ffff")} << 1 << 1 << hex("03");
        QTest::newRow("empty payload") << QList<QByteArray>{hex("0200")} << 1 << 1 << QByteArray();
        // A prefix below 2 cannot even cover itself, so 0 and 1 both give -20.
        QTest::newRow("prefix 0") << QList<QByteArray>{hex("000003")} << 1 << -20 << QByteArray();
        QTest::newRow("prefix 1") << QList<QByteArray>{hex("0100")} << 1 << -20 << QByteArray();
        // Prefix 5 announces three payload bytes against a maximum of 2. The -11 comes only once
        // all three have arrived, so the whole oversized message is consumed first.
        QTest::newRow("payload over the maximum, all read") << QList<QByteArray>{hex("05000311"), hex("22")} << 2 << -11
                                                            << QByteArray();
        // With one of the three payload bytes still missing, the reader returns 0 while it drains.
        QTest::newRow("payload over the maximum, still draining") << QList<QByteArray>{hex("05000311")} << 2 << 0
                                                                  << QByteArray();
    }
    void readSocketMessage()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, max);
        QFETCH(int, result);
        QFETCH(QByteArray, payload);
        TSocketMessageReader reader(max);
        int r = 0;
        for (const QByteArray &c : chunks)
            r = reader.Feed(reinterpret_cast<const quint8 *>(c.constData()), int(c.size()));
        QCOMPARE(r, result);
        if (result == TSocketMessageReader::Complete)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(reader.Payload()), reader.PayloadLength()), payload);
    }

    void socketMessageOf1000Bytes()
    {
        QByteArray payload(1000, '\0');
        // i * 7 truncated to a char gives bytes that wrap past 255 and change at every index, so a
        // shifted or cut copy would show.
        for (int i = 0; i < 1000; ++i)
            payload[i] = char(i * 7);
        const QByteArray msg = EncodeSocketMessage(reinterpret_cast<const quint8 *>(payload.constData()), 1000);
        TSocketMessageReader reader(10000);
        // The message is 1002 bytes long. After 600 of them Wanted() reports the 402 still
        // missing, and feeding exactly those completes it.
        QCOMPARE(reader.Feed(reinterpret_cast<const quint8 *>(msg.constData()), 600), 0);
        QCOMPARE(reader.Wanted(), 402);
        QCOMPARE(reader.Feed(reinterpret_cast<const quint8 *>(msg.constData()) + 600, 402), 1);
        QCOMPARE(reader.PayloadLength(), 1000);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reader.Payload()), 1000), payload);
    }

    // Negative codes map to fixed texts; positive codes are taken as system error numbers and
    // turned into text by strerror.
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1") << -1 << "Invalid COM Device specification.";
        QTest::newRow("-2") << -2 << "Invalid parameter(s).";
        QTest::newRow("-3") << -3 << "Device already open.";
        QTest::newRow("-4") << -4 << "Device not open.";
        QTest::newRow("-5") << -5 << "Transmit timeout.";
        QTest::newRow("-6") << -6 << "Receive timeout.";
        QTest::newRow("-7") << -7 << "Requested Tx packet too large.";
        QTest::newRow("-8") << -8 << "Frame Protocol Error.";
        QTest::newRow("-9") << -9 << "Modem Disconnected.";
        QTest::newRow("-10") << -10 << "Wrong Answer.";
        QTest::newRow("-11") << -11 << "Received packet too large.";
        QTest::newRow("-17") << -17 << "Error on write socket.";
        QTest::newRow("-18") << -18 << "Error on read socket.";
        QTest::newRow("-19") << -19 << "Timeout on data socket.";
        QTest::newRow("-20") << -20 << "Error on Received Lenght Frame Buffer.";
        QTest::newRow("-21") << -21 << "The connection dropped.";
        QTest::newRow("-22") << -22 << "Error on received data block (wrong sequence number).";
        QTest::newRow("-23") << -23 << "Aborted.";
        QTest::newRow("-24") << -24 << "The line is busy with another request.";
        QTest::newRow("-25") << -25 << "Error on opening socket.";
        // The expected text is built the same way, so the row holds whatever the platform's
        // strerror gives for that number.
        QTest::newRow("system 5") << 5 << QString::fromLocal8Bit(std::strerror(5));
        QTest::newRow("system 13") << 13 << QString::fromLocal8Bit(std::strerror(13));
    }
    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(VeskComm_ErrorText(code), text);
    }
};

TW_TEST_MAIN(TestFrames)
#include "tst_frames.moc"

using namespace tw;
