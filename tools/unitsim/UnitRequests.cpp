// The unit's answer to each request and the state changes the requests make.
#include "Bytes.h"
#include "Unit.h"

#include <QJsonArray>

namespace unitsim {
namespace {

// Formats bytes as lowercase hex pairs separated by spaces, for the log fields.
QString hexText(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' '));
}

// Formats four bytes starting at `at` as a decimal dotted address; the caller must supply at least
// at + 4 bytes, as the 54-byte network record does for offsets 0, 4 and 8.
QString dottedAddress(const QByteArray &b, int at)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(b[at]))
        .arg(quint8(b[at + 1]))
        .arg(quint8(b[at + 2]))
        .arg(quint8(b[at + 3]));
}

// Reads a fixed-width text field of `width` bytes and cuts it at the first NUL, so a zero-padded
// name keeps only its text.
QString fixedText(const QByteArray &b, int at, int width)
{
    QByteArray t = b.mid(at, width);
    const int nul = t.indexOf('\0');
    if (nul >= 0)
        t.truncate(nul);
    return QString::fromLatin1(t);
}

// The entries of a calibration block: a channel code and the reference each, up
// to the 0xFF that ends them (or the end of the block).
QJsonArray calibrationEntries(const QByteArray &block)
{
    QJsonArray out;
    // Each entry takes 5 bytes (channel, then a float), and the loop stops when fewer than 5
    // remain. A 20-byte block holds at most four entries, at 0, 5, 10 and 15; with 0xFF at offset
    // 10, only two are returned.
    for (int at = 0; at + 5 <= block.size() && quint8(block[at]) != 0xFF; at += 5)
        out.append(QJsonObject{{QStringLiteral("channel"), quint8(block[at])},
                               {QStringLiteral("reference"), double(getFloat(block, at + 1))}});
    return out;
}

// Splits the caller list into numbers: text up to the first NUL, with CR LF and lone CR turned
// into LF, one number per non-empty line.
QJsonArray callerNumbers(const QByteArray &list)
{
    QJsonArray out;
    QByteArray text = list;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            out.append(QString::fromLatin1(line));
    return out;
}

// Logs the parameter record at fixed offsets: three floats at 0, 4 and 8, then four signed 16-bit
// values at 12 to 19. Bytes 20 to 31 are kept but not logged.
QJsonObject parameterFields(const QByteArray &p)
{
    return QJsonObject{{QStringLiteral("pt"), double(getFloat(p, 0))},
                       {QStringLiteral("ct"), double(getFloat(p, 4))},
                       {QStringLiteral("aux"), double(getFloat(p, 8))},
                       {QStringLiteral("voltage_range"), qint16(get16(p, 12))},
                       {QStringLiteral("current_range"), qint16(get16(p, 14))},
                       {QStringLiteral("aux_range"), qint16(get16(p, 16))},
                       {QStringLiteral("aux_mode"), qint16(get16(p, 18))}};
}

// Every answer starts with the request code plus one, kept to 8 bits; for example, status 0x02 is
// answered with 0x03.
QByteArray answerCode(int requestCode)
{
    return QByteArray(1, char(quint8(requestCode + 1)));
}

} // namespace

// Decodes a block request without changing any state, so faults can be matched before handle()
// runs it. 0x08 is a block request in every module and 0x30 only while TRS runs. When the request
// is too short for the running module's layout, isBlock is true but archive and block both stay
// -1, and handle() reports that.
RequestInfo Unit::inspect(const QByteArray &request) const
{
    RequestInfo info;
    if (request.isEmpty())
        return info;
    info.code = quint8(request[0]);
    if (info.code == 0x08 || (info.code == 0x30 && running_ == Trs)) {
        info.isBlock = true;
        switch (running_) {
        case Pwh:
            if (request.size() >= 6) {
                // PWH names its archive by byte 1 minus 7, so byte 1 = 9 gives archive 2; a byte
                // below 7 gives a negative archive, which blockAnswer refuses.
                info.archive = quint8(request[1]) - 7;
                info.block = get32(request, 2);
            }
            break;
        case Trs:
        case Flk:
            if (request.size() >= 5) {
                // TRS and FLK carry no archive number: 0x30 reads archive 1 and 0x08 reads archive
                // 0.
                info.archive = info.code == 0x30 ? 1 : 0;
                info.block = get32(request, 1);
            }
            break;
        case Vqm:
            if (request.size() >= 7) {
                info.block = get32(request, 1);
                info.archive = qint16(get16(request, 5));
            }
            break;
        }
    }
    return info;
}

// Runs one request against the unit's state. A reply counts as answered only when the answer
// lambda runs; every other path leaves an error text instead. Several requests (mode, clock,
// erase) still answer when they refuse, and they record the refusal in the log fields instead. `m`
// is bound to the module running on entry.
Reply Unit::handle(const QByteArray &request, const BlockTweak &tweak)
{
    Reply r;
    if (request.isEmpty()) {
        r.error = QStringLiteral("empty request");
        return r;
    }
    const int code = quint8(request[0]);
    const int n = request.size();
    Module &m = modules_[running_];
    // The lengths passed to need() count the request code, so need(3) asks for the code plus two
    // bytes.
    auto need = [&](int length) {
        if (n >= length)
            return true;
        r.error = QStringLiteral("request of %1 bytes, %2 expected").arg(n).arg(length);
        return false;
    };
    // featurePresent() treats a clear bit in featureBits_ as present, so a set bit disables the
    // requests guarded by it.
    auto needFeature = [&](int bit) {
        if (featurePresent(bit))
            return true;
        r.error = QStringLiteral("feature %1 is absent").arg(bit);
        return false;
    };
    auto answer = [&](const QByteArray &body) {
        r.answered = true;
        r.answer = answerCode(code) + body;
    };

    switch (code) {
    case 0x02: // status
        answer(statusAnswerBody());
        break;

    case 0x04: { // setup image
        const int image = n - 1;
        // The image is 1120 bytes after the code; a request of 1120 bytes in all
        // (its code counted) is taken too, without the last filler byte.
        if (image != 1120 && image != 1119) {
            r.error = QStringLiteral("setup request of %1 bytes: 1120 or 1121 expected").arg(n);
            break;
        }
        r.fields[QStringLiteral("module")] = QLatin1String(moduleName(running_));
        r.fields[QStringLiteral("image_length")] = image;
        QByteArray bytes = request.mid(1);
        if (running_ == Pwh) {
            bytes.append(QByteArray(1120 - bytes.size(), '\0'));
            r.fields[QStringLiteral("average_time")] = get16(bytes, 14);
            m.setupImage = bytes;
            // A PWH setup is complete only when the extra image (0x24) follows, so this flag marks
            // the first half and setupDone is not raised here.
            pwhMainReceived_ = true;
        } else {
            m.setupImage = bytes.left(moduleSetupSize(running_));
            r.fields[QStringLiteral("header")] = fixedText(m.setupImage, 0, 60).trimmed();
            r.setupDone = true;
        }
        if (setupErasesArchives_)
            for (Archive &a : m.archives)
                a.erase();
        answer({});
        break;
    }

    case 0x06: { // read setup image
        // Answers with the running module's stored image; only PWH is shortened.
        QByteArray image = m.setupImage;
        if (running_ == Pwh && !setupAnswerFull_)
            image = image.left(1119); // the answer fits the program's 1120-byte answer area
        r.fields[QStringLiteral("module")] = QLatin1String(moduleName(running_));
        answer(image);
        break;
    }

    case 0x24: { // PWH extra setup image
        const int image = n - 1;
        // Accepts 100 or 101 bytes after the code and pads to 101. The extra image is stored even
        // when another module runs.
        if (image != 101 && image != 100) {
            r.error = QStringLiteral("extra setup request of %1 bytes: 101 or 102 expected").arg(n);
            break;
        }
        QByteArray bytes = request.mid(1);
        bytes.append(QByteArray(101 - bytes.size(), '\0'));
        modules_[Pwh].setupExtra = bytes;
        r.fields[QStringLiteral("image_length")] = image;
        r.fields[QStringLiteral("version")] = get16(bytes, 0);
        // setupDone needs a main PWH image since the last extra one, and the flag is cleared
        // either way. The sequence 0x04 then 0x24 completes a setup, but a second 0x24 alone does
        // not.
        r.setupDone = running_ == Pwh && pwhMainReceived_;
        pwhMainReceived_ = false;
        answer({});
        break;
    }

    case 0x26: { // read PWH extra setup image
        QByteArray extra = modules_[Pwh].setupExtra;
        if (!setupAnswerFull_)
            extra = extra.left(100); // fits the 101-byte answer area
        answer(extra);
        break;
    }

    case 0x08:
    case 0x30: {
        const RequestInfo info = inspect(request);
        if (!info.isBlock) {
            r.error = QStringLiteral("no block request in this module");
            break;
        }
        // Both fields at -1 means inspect() found the request too short for the running module's
        // layout.
        if (info.archive < 0 && info.block < 0) {
            r.error = QStringLiteral("block request of %1 bytes is too short").arg(n);
            break;
        }
        int requestedSize = -1;
        // Only VQM requests carry a block size, as 16 bits at bytes 7 and 8 of a request of at
        // least 9 bytes.
        if (running_ == Vqm && n >= 9)
            requestedSize = get16(request, 7);
        QString error;
        const QByteArray body = blockAnswer(info, requestedSize, tweak, r.fields, &error);
        if (!error.isEmpty()) {
            r.error = error;
            break;
        }
        answer(body);
        break;
    }

    case 0x0C:
        answer(measuresAnswer(request, r.fields));
        break;

    case 0x10: { // operating mode
        if (!need(2))
            break;
        const int mode = quint8(request[1]);
        const int target = moduleFromModeCode(mode);
        r.fields[QStringLiteral("mode")] = mode;
        // A mode code that maps to no module, or to a module the description leaves out, is still
        // answered, but the running module stays as it was.
        if (target < 0 || !modules_[target].present) {
            r.fields[QStringLiteral("refused")] = QStringLiteral("module not present");
        } else {
            running_ = target;
            // Logs pwhCode_ when PWH was selected by a code other than the one the unit reports as
            // its own.
            if (target == Pwh && mode != pwhCode_)
                r.fields[QStringLiteral("reported_code")] = pwhCode_;
            r.modeChanged = true;
        }
        answer({});
        break;
    }

    case 0x1C:
        answer(identificationText());
        break;

    case 0x22:
        if (!need(21))
            break;
        calibration_ = request.mid(1, 20);
        r.fields[QStringLiteral("block")] = hexText(calibration_);
        r.fields[QStringLiteral("entries")] = calibrationEntries(calibration_);
        answer({});
        break;

    case 0x2A:
        // Sends everything after the first byte of optionsAnswer().
        answer(optionsAnswer().mid(1));
        break;

    case 0x2C: {
        // A request of the code alone asks for page 0.
        const int page = n >= 2 ? quint8(request[1]) : 0;
        const QByteArray body = displayAnswer(page, r.fields);
        if (body.isEmpty()) {
            r.error = QStringLiteral("display page %1 is unknown").arg(page);
            break;
        }
        answer(body);
        break;
    }

    case 0x2E: { // clock
        if (!need(9))
            break;
        // The layout is: year (16 bits) at 1, day 3, month 4, minute 5, hour 6, hundredths 7,
        // second 8. Hundredths become milliseconds through ×10 % 1000, so 150 gives 500 ms and
        // stays inside QTime's range.
        const QDate date{int(get16(request, 1)), quint8(request[4]), quint8(request[3])};
        const QTime time{quint8(request[6]), quint8(request[5]), quint8(request[8]), quint8(request[7]) * 10 % 1000};
        r.fields[QStringLiteral("date")] = QStringLiteral("%1-%2-%3")
                                               .arg(get16(request, 1), 4, 10, QLatin1Char('0'))
                                               .arg(quint8(request[4]), 2, 10, QLatin1Char('0'))
                                               .arg(quint8(request[3]), 2, 10, QLatin1Char('0'));
        r.fields[QStringLiteral("time")] = QStringLiteral("%1:%2:%3")
                                               .arg(quint8(request[6]), 2, 10, QLatin1Char('0'))
                                               .arg(quint8(request[5]), 2, 10, QLatin1Char('0'))
                                               .arg(quint8(request[8]), 2, 10, QLatin1Char('0'));
        r.fields[QStringLiteral("hundredths")] = quint8(request[7]);
        // An invalid date or time leaves the clock unchanged, yet the request is still answered.
        if (date.isValid() && time.isValid())
            setClock(QDateTime(date, time));
        else
            r.fields[QStringLiteral("refused")] = QStringLiteral("no valid date and time");
        answer({});
        break;
    }

    case 0x34:   // erase archives
    case 0x36: { // recorder state
        if (!need(6))
            break;
        const int mode = quint8(request[1]);
        const quint32 mask = get32(request, 2);
        r.fields[QStringLiteral("mode")] = mode;
        r.fields[QStringLiteral("mask")] = qint64(mask);
        const int target = moduleFromModeCode(mode);
        // The mode byte selects the target module by its mode code, so archives of a module other
        // than the running one can be erased or switched.
        if (target < 0 || !modules_[target].present) {
            r.fields[QStringLiteral("refused")] = QStringLiteral("module not present");
        } else {
            QList<Archive> &archives = modules_[target].archives;
            for (int i = 0; i < archives.size(); ++i) {
                // Bit i of the mask stands for archive i; for example, mask 0x5 selects archives 0
                // and 2. 0x34 erases only selected archives, while 0x36 sets recording on where a
                // bit is set and off everywhere else.
                const bool bit = (mask >> i) & 1;
                if (code == 0x34 && bit)
                    archives[i].erase();
                if (code == 0x36)
                    archives[i].recording = bit;
            }
        }
        answer({});
        break;
    }

    case 0x38: { // parameters
        if (!need(21))
            break;
        // At least 20 data bytes are required, but up to 32 are kept and the rest is zero-filled.
        // A 21-byte request stores 20 bytes plus 12 zeros. The log fields are replaced as a whole.
        parameters_ = request.mid(1, 32);
        parameters_.append(QByteArray(32 - parameters_.size(), '\0'));
        r.fields = parameterFields(parameters_);
        answer({});
        break;
    }

    case 0x3A:
        answer(parameters_);
        break;

    case 0x50: { // key
        if (!need(3))
            break;
        // The key name is read after the press, so it names this key.
        pressKey(quint8(request[1]), quint8(request[2]));
        r.fields[QStringLiteral("key")] = quint8(request[1]);
        r.fields[QStringLiteral("param")] = quint8(request[2]);
        r.fields[QStringLiteral("name")] = display_.lastKeyName();
        answer({});
        break;
    }

    case 0x60: { // restart
        // The feature check comes first, so a short request to a unit without the feature reports
        // the missing feature.
        if (!needFeature(1) || !need(3))
            break;
        const int kind = get16(request, 1);
        r.fields[QStringLiteral("kind")] = kind;
        r.fields[QStringLiteral("what")] = kind == 0 ? QStringLiteral("reboot") : QStringLiteral("reinit");
        // Kind 0 asks for a reboot, and the reply's flag makes the unit drop its line. Any other
        // kind is only answered and logged as a reinit.
        r.reboot = kind == 0;
        answer({});
        break;
    }

    case 0x62:
        if (!needFeature(5))
            break;
        answer(network_);
        break;

    case 0x64: {
        if (!needFeature(5))
            break;
        // The record is exactly 54 bytes: addresses at 0, 4 and 8, user at 12 to 31, password at
        // 32 to 51, serial line at 52, baud index at 53.
        if (n != 55) {
            r.error = QStringLiteral("network record request of %1 bytes, 55 expected").arg(n);
            break;
        }
        network_ = request.mid(1);
        // The password is logged by its length only.
        r.fields = QJsonObject{{QStringLiteral("lan"), dottedAddress(network_, 0)},
                               {QStringLiteral("serial"), dottedAddress(network_, 4)},
                               {QStringLiteral("mask"), dottedAddress(network_, 8)},
                               {QStringLiteral("user"), fixedText(network_, 12, 20)},
                               {QStringLiteral("password_length"), fixedText(network_, 32, 20).size()},
                               {QStringLiteral("serial_line"), quint8(network_[52])},
                               {QStringLiteral("baud_index"), quint8(network_[53])}};
        answer({});
        break;
    }

    case 0x66: {
        if (!needFeature(2))
            break;
        // Queued GSM states are used one per request, and the last one taken stays as the answer
        // once the queue is empty.
        if (!gsmStates_.isEmpty())
            gsmState_ = gsmStates_.takeFirst();
        r.fields[QStringLiteral("state")] = gsmState_;
        QByteArray body(2, '\0');
        put16(body, 0, quint16(gsmState_));
        answer(body);
        break;
    }

    case 0x68:
        if (!needFeature(3))
            break;
        // Each request applies the next queued step's keys over the current GPS values before the
        // record is built, and the changes persist after the queue empties.
        if (!gpsSequence_.isEmpty()) {
            const QJsonObject step = gpsSequence_.takeFirst();
            for (auto it = step.begin(); it != step.end(); ++it)
                gps_.insert(it.key(), it.value());
            r.fields[QStringLiteral("step")] = step;
        }
        answer(gpsRecord());
        break;

    case 0x6A:
    case 0x6C:
        if (!needFeature(4))
            break;
        answer(code == 0x6A ? gsmProfile_ : gpsProfile_);
        break;

    case 0x70:
        if (!needFeature(8))
            break;
    {
        // The caller list is counted after line endings are normalised, and the raw bytes are kept
        // only when the whole list fits.
        const QByteArray list = request.mid(1);
        const QJsonArray numbers = callerNumbers(list);
        r.fields[QStringLiteral("numbers")] = numbers;
        r.fields[QStringLiteral("list_hex")] = QString::fromLatin1(list.toHex());
        // The unit keeps a table of 30 numbers of 24 characters and refuses more.
        bool fits = numbers.size() <= 30;
        // Lengths are measured in Latin-1 characters of each number, line endings excluded.
        for (const QJsonValue &n : numbers)
            fits = fits && n.toString().size() <= 24;
        if (!fits) {
            r.error = QStringLiteral("caller list beyond 30 numbers of 24 characters");
            break;
        }
        callerList_ = list;
        answer({});
        break;
    }

    case 0x72:
        if (!needFeature(8))
            break;
        answer(callerList_);
        break;

    default:
        r.error = QStringLiteral("unknown request");
        break;
    }
    return r;
}

// Builds the body of a block answer: a 16-bit data length, then the data. VQM adds total byte size
// and record count before the data and a 6-byte echo of block and archive after it.
QByteArray Unit::blockAnswer(const RequestInfo &info, int requestedSize, const BlockTweak &tweak, QJsonObject &fields,
                             QString *error)
{
    const Module &m = modules_[running_];
    fields[QStringLiteral("archive")] = info.archive;
    fields[QStringLiteral("block")] = info.block;
    if (requestedSize >= 0)
        fields[QStringLiteral("block_size")] = requestedSize;
    if (info.archive < 0 || info.archive >= m.archives.size()) {
        *error = QStringLiteral("no archive %1").arg(info.archive);
        return {};
    }
    // The data of one block. A request that names its block size names the number
    // of data bytes it wants; the answer's 17 bytes of framing come on top.
    int length = blockSize_;
    // The data offset is block × length. With blockSize_ 8000, block 3 starts at byte 24000; a VQM
    // request for 512 bytes of block 3 starts at byte 1536.
    if (requestedSize > 0)
        length = qMin(length, requestedSize);
    const Archive &a = m.archives[info.archive];
    // For modules other than VQM, a wrong-block fault sends the next block's data. For VQM, the
    // data stays correct and only the echo below names the wrong block or archive.
    const qint64 block = tweak.wrongBlock && running_ != Vqm ? info.block + 1 : info.block;
    const QByteArray data = a.bytes(running_, info.archive, quint32(quint64(block) * quint64(length)), quint32(length));
    fields[QStringLiteral("data_length")] = data.size();
    QByteArray body;
    QByteArray len(2, '\0');
    put16(len, 0, quint16(data.size()));
    body.append(len);
    if (running_ != Vqm)
        return body + data;
    QByteArray sizes(8, '\0');
    put32(sizes, 0, a.byteSize());
    put32(sizes, 4, quint32(a.records));
    QByteArray echo(6, '\0');
    put32(echo, 0, quint32(info.block + (tweak.wrongBlock ? 1 : 0)));
    put16(echo, 4, quint16(info.archive + (tweak.wrongArchive ? 1 : 0)));
    return body + sizes + data + echo;
}

QByteArray Unit::measuresAnswer(const QByteArray &request, QJsonObject &fields) const
{
    const Module &m = modules_[running_];
    QByteArray body;
    // Positional measures past the end of the list read as 0.
    auto value = [&](int k) { return k < m.measures.size() ? m.measures[k] : 0.0f; };
    switch (running_) {
    case Pwh: {
        QJsonArray codes;
        // Codes are read after the request code up to 0xFF or the end of the request. Each becomes
        // a 5-byte entry, code then float, with the by-code value preferred over the k-th
        // positional one. A request of 0C 01 05 FF answers with 11 bytes, and the closing 0xFF is
        // always added.
        for (int i = 1, k = 0; i < request.size() && quint8(request[i]) != 0xFF; ++i, ++k) {
            const int c = quint8(request[i]);
            codes.append(c);
            QByteArray entry(5, '\0');
            entry[0] = char(c);
            putFloat(entry, 1, m.pwhByCode.contains(c) ? m.pwhByCode.value(c) : value(k));
            body.append(entry);
        }
        body.append(char(0xFF));
        fields[QStringLiteral("codes")] = codes;
        break;
    }
    case Trs: {
        // TRS sends six floats, or seven when bit 4 of the hardware byte is set.
        const int count = (hardwareByte_ & (1 << 4)) ? 7 : 6;
        body = QByteArray(4 * count, '\0');
        for (int k = 0; k < count; ++k)
            putFloat(body, 4 * k, value(k));
        break;
    }
    case Vqm:
        body = QByteArray(80, '\0');
        for (int k = 0; k < 20; ++k)
            putFloat(body, 4 * k, value(k));
        break;
    case Flk:
        // FLK sends three 42-byte phase blocks with floats at offsets 0, 10 and 38 of each block,
        // taken three measures per phase; every other byte is zero.
        body = QByteArray(3 * 42, '\0');
        for (int phase = 0; phase < 3; ++phase) {
            putFloat(body, 42 * phase, value(3 * phase));
            putFloat(body, 42 * phase + 10, value(3 * phase + 1));
            putFloat(body, 42 * phase + 38, value(3 * phase + 2));
        }
        break;
    }
    return body;
}

QByteArray Unit::displayAnswer(int page, QJsonObject &fields)
{
    static const char *titles[] = {"PWH POWER METER", "TRS TRANSIENTS", "VQM VOLTAGE QUALITY", "FLK FLICKERMETER"};
    // The screen text is rebuilt on every request from the clock, the running module, whether any
    // of its archives records, and the last key and digits.
    const QDateTime now = clock();
    bool recording = false;
    for (const Archive &a : modules_[running_].archives)
        recording = recording || a.recording;
    QStringList lines{QLatin1String(titles[running_]), QStringLiteral("SN ") + texts_.value(0),
                      now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                      recording ? QStringLiteral("REC ON") : QStringLiteral("REC OFF"),
                      QStringLiteral("KEY ") + (display_.lastKeyName().isEmpty() ? QStringLiteral("-") : display_.lastKeyName())};
    if (!display_.digits().isEmpty())
        lines << QStringLiteral("NUM ") + display_.digits();
    const QByteArray image = display_.image(lines);
    fields[QStringLiteral("page")] = page;
    QByteArray body;
    // Page 16 is run-length coded only when the display asks for it and the coder returns pairs;
    // otherwise it falls back to a plain page 0 answer.
    if (page == 16 && display_.runLength) {
        const QByteArray pairs = runLengthCode(image, 2600);
        if (!pairs.isEmpty()) {
            QByteArray head(3, '\0');
            head[0] = char(16);
            put16(head, 1, quint16(pairs.size()));
            fields[QStringLiteral("answer_page")] = 16;
            return head + pairs;
        }
    }
    // Pages 0 and 1 are the two 1300-byte halves of the image, so page 1 carries bytes 1300 to
    // 2599. Any other page gives an empty body, which handle() reports as unknown.
    const int half = page == 1 ? 1 : 0;
    if (page != 0 && page != 1 && page != 16)
        return {};
    fields[QStringLiteral("answer_page")] = half;
    body.append(char(half));
    body.append(image.mid(1300 * half, 1300));
    return body;
}

void Unit::pressKey(quint8 key, quint8 param)
{
    display_.pressKey(key, param);
}

} // namespace unitsim
