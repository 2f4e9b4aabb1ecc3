// The unit's state: its description, the defaults of each model, archives and
// the records it keeps (status, options, setups, GPS).
#include "Unit.h"

#include "Bytes.h"
#include "Json.h"

#include <QJsonArray>

#include <functional>
#include <limits>

namespace unitsim {
namespace {

// Turns a 64-bit value into a well-spread one with an add, then xor-shifts and multiplications. It
// keeps no state, so the same input always gives the same output; archive bytes, archive seeds and
// profile values are all drawn from it.
quint64 splitMix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Byte `offset` of the pseudo-random stream of `seed`: each byte depends only on
// the seed and its offset, so any block can be made on its own.
quint8 streamByte(quint64 seed, quint64 offset)
{
    // Eight neighbouring offsets share one hash of offset/8 and take its bytes lowest first. For
    // example, offsets 8 to 15 take bytes 0 to 7 of splitMix(seed ^ splitMix(1)).
    return quint8(splitMix(seed ^ splitMix(offset / 8)) >> (8 * (offset % 8)));
}

// Appends CR LF and the byte 0x1A with an explicit length of 3, so that the literal's own
// terminator is not copied, and then adds a single NUL.
QByteArray header(const char *text)
{
    QByteArray h(text);
    h.append("\r\n\x1A", 3);
    h.append('\0');
    return h;
}

// The program's setup checksum: an 8-bit sum starting at 28.
quint16 setupChecksum(const QByteArray &b, int length)
{
    // Adds the bytes as unsigned values to a 16-bit sum and returns only its low byte. For
    // example, the bytes 0xF0 and 0x10 give 28 + 240 + 16 = 284, returned as 28.
    quint16 sum = 28;
    for (int i = 0; i < length; ++i)
        sum = quint16(sum + quint8(b[i]));
    return sum & 0xFF;
}

// One row per archive position of a module: its default record count, bytes per record, and
// whether it starts out recording.
struct ArchiveDefault {
    int records;
    int recordSize;
    bool recording;
};

// Default archives of each module: sizes that take several blocks for the first
// archives and a single block or none for the others.
const QList<ArchiveDefault> &archiveDefaults(int module)
{
    // The place in each list is the archive position, and the list lengths match
    // moduleArchiveCount (4, 2, 10 and 1). Rows with 0 records start empty and not recording.
    static const QList<ArchiveDefault> pwh{{400, 64, true}, {12, 40, true}, {48, 200, true}, {0, 40, false}};
    static const QList<ArchiveDefault> trs{{6, 2048, true}, {200, 48, true}};
    static const QList<ArchiveDefault> vqm{{300, 40, true}, {300, 12, true}, {300, 12, true}, {100, 120, true},
                                           {100, 24, true},  {20, 24, true},  {300, 60, true}, {3, 1024, true},
                                           {0, 96, false},   {50, 32, true}};
    static const QList<ArchiveDefault> flk{{144, 60, true}};
    // Any other module value, including one out of range, gets the FLK list.
    switch (module) {
    case Pwh: return pwh;
    case Trs: return trs;
    case Vqm: return vqm;
    default: return flk;
    }
}

// The 27 values are written into the VQM default setup from byte 361, one float every four bytes.
const float kVqmCurrentHarmonicLimits[27] = {8.0f, 0.0f, 100.0f, 2.0f, 5.0f, 1.0f, 6.0f, 0.5f, 5.0f,
                                             0.5f, 1.5f, 0.5f,   3.5f, 0.5f, 3.0f, 0.5f, 0.5f, 0.5f,
                                             2.0f, 0.5f, 1.5f,   0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 1.5f};

// Writes the four dotted parts as bytes at out[at] to out[at + 3]; out must already be long
// enough. A bad part returns false, leaving the parts before it already written.
bool parseAddress(const QString &text, QByteArray &out, int at)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
        out[at + i] = char(v);
    }
    return true;
}

// Each record is the text "sum;count", cut to 12 bytes and padded with NULs. For example, {1230,
// 30} gives "1230;30" and five NULs, and a longer text loses its end.
QByteArray profileRecords(const QList<QPair<qint64, qint64>> &records)
{
    QByteArray out;
    for (const auto &r : records) {
        QByteArray rec = QByteArray::number(r.first) + ';' + QByteArray::number(r.second);
        rec = rec.left(12);
        rec.append(QByteArray(12 - rec.size(), '\0'));
        out.append(rec);
    }
    return out;
}

// Builds 48 records whose values lie between low and high, both included, each drawn from
// splitMix(seed + i). The stored sum is value × 30 with a count of 30, so sum / count gives back
// the value: a value of 12 is stored as "360;30".
QByteArray generatedProfile(quint64 seed, int low, int high)
{
    QList<QPair<qint64, qint64>> records;
    for (int i = 0; i < 48; ++i) {
        const int value = low + int(splitMix(seed + quint64(i)) % quint64(high - low + 1));
        records.append({qint64(value) * 30, 30});
    }
    return profileRecords(records);
}

// *out is written only after every pair has been read, so a bad pair leaves the profile that was
// there before.
bool loadProfile(const QJsonValue &value, QByteArray *out, QString *error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("a profile is a list of [sum, count] pairs");
        return false;
    }
    QList<QPair<qint64, qint64>> records;
    for (const QJsonValue &v : value.toArray()) {
        // An entry that is not an array gives an empty array, which fails the size test below.
        const QJsonArray pair = v.toArray();
        qint64 sum = 0, count = 0;
        if (pair.size() != 2 || !readInt(pair[0], &sum) || !readInt(pair[1], &count)) {
            *error = QStringLiteral("a profile record is a pair [sum, count]");
            return false;
        }
        records.append({sum, count});
    }
    *out = profileRecords(records);
    return true;
}

} // namespace

// The index is the module type; an out-of-range type gives "?", which moduleFromName never
// matches.
const char *moduleName(int type)
{
    static const char *names[] = {"PWH", "TRS", "VQM", "FLK"};
    return type >= 0 && type < kModuleCount ? names[type] : "?";
}

// These counts agree with the lengths of the lists in archiveDefaults; an unknown type has no
// archives.
int moduleArchiveCount(int type)
{
    static const int counts[] = {4, 2, 10, 1};
    return type >= 0 && type < kModuleCount ? counts[type] : 0;
}

// The code each module reports in the mode byte; moduleFromModeCode maps these back and also takes
// 0 as PWH.
int moduleModeCode(int type)
{
    static const int codes[] = {3, 4, 16, 8};
    return type >= 0 && type < kModuleCount ? codes[type] : -1;
}

int moduleFromModeCode(int code)
{
    switch (code) {
    case 0:
    case 3: return Pwh;
    case 4: return Trs;
    case 16: return Vqm;
    case 8: return Flk;
    default: return -1;
    }
}

// These sizes equal the images that defaultSetups builds for each module.
int moduleSetupSize(int type)
{
    static const int sizes[] = {1120, 386, 735, 91};
    return type >= 0 && type < kModuleCount ? sizes[type] : 0;
}

namespace {
// A string is compared with the module names in upper case, so "vqm" gives VQM; otherwise the
// value is tried as a mode code, so 16 also gives VQM. Anything else gives -1.
int moduleFromName(const QJsonValue &value)
{
    if (value.isString()) {
        const QString name = value.toString().toUpper();
        for (int t = 0; t < kModuleCount; ++t)
            if (name == QLatin1String(moduleName(t)))
                return t;
    }
    qint64 code = 0;
    if (readInt(value, &code))
        return moduleFromModeCode(int(code));
    return -1;
}
} // namespace

// ---------------------------------------------------------------- archives

QByteArray Archive::bytes(int module, int position, quint32 offset, quint32 length) const
{
    // Returns up to length bytes from offset, clipped to the archive's size, and nothing at or
    // past the end. Given content is simply sliced. Otherwise every byte is computed from the seed
    // and its offset, so any block can be rebuilt on its own. VQM archives also get a head holding
    // the size and record count, and VQM events get their kind and code fields.
    const quint32 total = byteSize();
    if (offset >= total)
        return {};
    // offset < total here, so total - offset cannot wrap. For example, a 100-byte archive asked
    // for 64 bytes from offset 90 returns 10.
    length = qMin(length, total - offset);
    if (given)
        return content.mid(int(offset), int(length));
    QByteArray out(int(length), '\0');
    const bool vqm = module == Vqm;
    // At position 7 the head is 9 bytes: a zero byte, then the size and the record count;
    // elsewhere it is 8 bytes.
    const quint32 head = (vqm && position == 7) ? 1 : 0; // the waveform archive starts one byte later
    const quint32 body = head + 8;
    QByteArray fields(int(body), '\0');
    if (vqm) {
        put32(fields, int(head), size);
        put32(fields, int(head) + 4, quint32(records));
    }
    for (quint32 i = 0; i < length; ++i) {
        const quint32 o = offset + i;
        quint8 b = streamByte(seed, o);
        if (vqm && o < body) {
            b = quint8(fields[int(o)]);
        } else if (vqm && position == 5) {
            // Events: 24-byte records, kind at +0 and event code at +22.
            const quint32 rel = o - body;
            // Record number and place within the record, counted from the end of the head: the
            // body byte 50 is byte 2 of record 2.
            const quint32 record = rel / 24;
            const quint32 at = rel % 24;
            quint16 kind = 0;
            quint16 code = quint16(splitMix(seed + record) % 281);
            // Listed codes are used in turn by record number. With the default {2, 90, 160, 3,
            // 300}, record 7 carries 160 (7 % 5 = 2); with no list, the code is drawn from the
            // seed, from 0 to 280.
            if (!eventCodes.isEmpty())
                code = eventCodes[int(record % quint32(eventCodes.size()))];
            if (at < 2)
                b = quint8(kind >> (8 * at));
            else if (at >= 22)
                b = quint8(code >> (8 * (at - 22)));
        }
        out[int(i)] = char(b);
    }
    return out;
}

// Keeps the seed, the recording flag and the event codes. The archive becomes a generated one of
// size 0, so bytes returns nothing for it.
void Archive::erase()
{
    given = false;
    content.clear();
    size = 0;
    records = 0;
}

void Unit::emptyArchive(int position)
{
    // Only the running module's archives are emptied; a position out of range is ignored.
    QList<Archive> &archives = modules_[running_].archives;
    if (position >= 0 && position < archives.size())
        archives[position].erase();
}

// ---------------------------------------------------------------- loading

Unit::Unit()
{
    // The simulated clock starts at the host's time and runs with clockRun_.
    clockBase_ = QDateTime::currentDateTime();
    clockRun_.start();
}

int Unit::modelCode() const
{
    // PWH reports pwhCode_, which a model of 0 or "model_code" sets, instead of its fixed mode
    // code.
    return running_ == Pwh ? pwhCode_ : moduleModeCode(running_);
}

// The running module is chosen first, because the default texts, the option defaults and archive
// loading depend on it. seed_ is read before loadModules and loadGsmGps, because the archives and
// profiles they generate come from it. Unknown keys only add warnings. A failing step returns
// false with the steps before it already applied.
bool Unit::load(const QJsonObject &json, const QString &baseDir, QString *error, QStringList *warnings)
{
    checkKeys(json,
              {QStringLiteral("model"), QStringLiteral("model_code"), QStringLiteral("modules"), QStringLiteral("node_id"),
               QStringLiteral("fast_protocol"), QStringLiteral("seed"), QStringLiteral("block_size"),
               QStringLiteral("texts"), QStringLiteral("options"), QStringLiteral("status"), QStringLiteral("clock"),
               QStringLiteral("archives"), QStringLiteral("setups"), QStringLiteral("setup_answer_full"),
               QStringLiteral("setup_erases_archives"), QStringLiteral("measures"), QStringLiteral("display"),
               QStringLiteral("gsm"), QStringLiteral("gps"), QStringLiteral("caller_numbers"),
               QStringLiteral("caller_list_hex"),
               QStringLiteral("network"), QStringLiteral("parameters"), QStringLiteral("reboot_ms"),
               QStringLiteral("faults"), QStringLiteral("comment")},
              QStringLiteral("the unit description"), warnings);

    if (json.contains(QStringLiteral("model"))) {
        running_ = moduleFromName(json.value(QStringLiteral("model")));
        if (running_ < 0) {
            *error = QStringLiteral("\"model\" must be PWH, TRS, VQM, FLK or a mode code (3, 4, 16, 8)");
            return false;
        }
        qint64 code = -1;
        // A numeric model of 0 selects PWH with status code 0, which the module lookup alone
        // cannot carry.
        if (readInt(json.value(QStringLiteral("model")), &code) && code == 0)
            pwhCode_ = 0;
    }
    if (json.contains(QStringLiteral("model_code"))) {
        qint64 code = -1;
        if (!readInt(json.value(QStringLiteral("model_code")), &code) || (code != 0 && code != 3)) {
            *error = QStringLiteral("\"model_code\" is the power meter's status code, 0 or 3");
            return false;
        }
        pwhCode_ = int(code);
    }
    // Only the running module and those listed in "modules" are present; presence sets the module
    // bits of optionsAnswer.
    for (Module &m : modules_)
        m.present = false;
    modules_[running_].present = true;
    if (json.contains(QStringLiteral("modules"))) {
        for (const QJsonValue &v : json.value(QStringLiteral("modules")).toArray()) {
            const int t = moduleFromName(v);
            if (t < 0) {
                *error = QStringLiteral("\"modules\" lists PWH, TRS, VQM or FLK");
                return false;
            }
            modules_[t].present = true;
        }
    }

    qint64 nodeId = nodeId_, seed = qint64(seed_), blockSize = blockSize_, reboot = rebootMs_;
    // Each value is read into a 64-bit copy of the current one, with its allowed range: for
    // example, a block_size of 0 or 9000 stops the load.
    if (!readKey(json, "node_id", 0, 255, &nodeId, error, QString())
        || !readKey(json, "seed", 0, std::numeric_limits<qint64>::max(), &seed, error, QString())
        || !readKey(json, "block_size", 1, 8000, &blockSize, error, QString())
        || !readKey(json, "reboot_ms", 0, 3600000, &reboot, error, QString()))
        return false;
    nodeId_ = int(nodeId);
    seed_ = quint64(seed);
    blockSize_ = int(blockSize);
    rebootMs_ = int(reboot);
    fastProtocol_ = json.value(QStringLiteral("fast_protocol")).toBool(false);

    // Identification texts.
    static const char *cpuByModule[] = {"v.7.25", "v.4.10", "v.6.12", "v.2.05"};
    // The default serial number follows the running module, so VQM (type 2) gives "VS01236"; the
    // CPU text is chosen by module as well.
    texts_ = {QStringLiteral("VS0%1").arg(1234 + running_), QString::fromLatin1(cpuByModule[running_]),
              QStringLiteral("v.3.10"), QStringLiteral("HW rev. B"), QStringLiteral("14/03/2023"),
              QStringLiteral("Boot v.1.02")};
    const QJsonValue texts = json.value(QStringLiteral("texts"));
    // A list replaces the texts in order from the first and may hold up to six; an object names
    // the texts it replaces.
    if (texts.isArray()) {
        const QJsonArray list = texts.toArray();
        if (list.size() > 6) {
            *error = QStringLiteral("\"texts\" holds at most six texts");
            return false;
        }
        for (int i = 0; i < list.size(); ++i)
            texts_[i] = list[i].toString();
    } else if (texts.isObject()) {
        const QJsonObject o = texts.toObject();
        static const char *keys[] = {"serial", "cpu", "dsp", "text4", "calibration", "text6"};
        QStringList known;
        for (int i = 0; i < 6; ++i) {
            known << QLatin1String(keys[i]);
            if (o.contains(QLatin1String(keys[i])))
                texts_[i] = o.value(QLatin1String(keys[i])).toString();
        }
        checkKeys(o, known, QStringLiteral("\"texts\""), warnings);
    }
    // An empty first text (no serial number) leaves the answer starting with its
    // line end, which keeps the places of the texts after it.
    for (int i = 1; i + 1 < 6; ++i)
        if (texts_[i].isEmpty() && !texts_.mid(i + 1).join(QString()).isEmpty())
            warnings->append(QStringLiteral("identification text %1 is empty: the texts after it move up one place")
                                 .arg(i + 1));
    // The texts are joined with CR LF and sent cut to 99 bytes, which identificationText does as
    // well.
    if (identificationText().size() > 99)
        warnings->append(QStringLiteral("the identification texts are cut to 99 bytes"));

    if (!loadOptions(json.value(QStringLiteral("options")).toObject(), error, warnings))
        return false;

    const QJsonObject status = json.value(QStringLiteral("status")).toObject();
    checkKeys(status, {QStringLiteral("length"), QStringLiteral("bytes")}, QStringLiteral("\"status\""), warnings);
    qint64 statusLength = statusLength_;
    // The answer length is 1 to 120. "bytes" overrides single offsets of the 120-byte record after
    // statusRecord has built it, so an override beats any computed field; a value from -128 to -1
    // is stored as its byte.
    if (!readKey(status, "length", 1, 120, &statusLength, error, QStringLiteral("\"status\".")))
        return false;
    statusLength_ = int(statusLength);
    const QJsonObject statusBytes = status.value(QStringLiteral("bytes")).toObject();
    for (auto it = statusBytes.begin(); it != statusBytes.end(); ++it) {
        bool ok = false;
        const int offset = it.key().toInt(&ok);
        qint64 byte = 0;
        if (!ok || offset < 0 || offset >= 120 || !readInt(it.value(), &byte) || byte < -128 || byte > 255) {
            *error = QStringLiteral("\"status\".\"bytes\" maps offsets 0 to 119 to byte values");
            return false;
        }
        statusBytes_[offset] = quint8(byte);
    }

    const QJsonValue clock = json.value(QStringLiteral("clock"));
    // Any string other than "now" must be an ISO date and time; a value that is not a string keeps
    // the host's time.
    if (clock.isString() && clock.toString() != QLatin1String("now")) {
        QDateTime when = QDateTime::fromString(clock.toString(), Qt::ISODate);
        if (!when.isValid()) {
            *error = QStringLiteral("\"clock\" must be \"now\" or a date and time such as 2024-03-14T10:47:00");
            return false;
        }
        setClock(when);
    }

    if (!loadModules(json, baseDir, error, warnings))
        return false;
    setupAnswerFull_ = json.value(QStringLiteral("setup_answer_full")).toBool(false);
    // Unlike the other flags here, setup_erases_archives is on when it is not given.
    setupErasesArchives_ = json.value(QStringLiteral("setup_erases_archives")).toBool(true);

    const QJsonObject display = json.value(QStringLiteral("display")).toObject();
    checkKeys(display, {QStringLiteral("rle"), QStringLiteral("image_hex"), QStringLiteral("image_file")},
              QStringLiteral("\"display\""), warnings);
    // The run-length flag is on when not given; an image is optional.
    display_.runLength = display.value(QStringLiteral("rle")).toBool(true);
    bool found = false;
    if (!readBytesField(display, QStringLiteral("image"), baseDir, &display_.givenImage, &found, error))
        return false;

    if (!loadGsmGps(json, baseDir, error, warnings))
        return false;

    // The default list holds two numbers, each followed by CR LF; "caller_list_hex" replaces the
    // whole list with its bytes.
    QByteArray list;
    for (const QJsonValue &number : json.value(QStringLiteral("caller_numbers"))
                                        .toArray(QJsonArray{QStringLiteral("+390212345678"), QStringLiteral("3351234567")})) {
        list.append(number.toString().toLatin1());
        list.append("\r\n");
    }
    callerList_ = list;
    // The list as raw bytes, sent as they are (line ends, NULs and lengths of any kind).
    if (json.contains(QStringLiteral("caller_list_hex")))
        callerList_ = QByteArray::fromHex(json.value(QStringLiteral("caller_list_hex")).toString().toLatin1());

    if (!loadNetwork(json.value(QStringLiteral("network")).toObject(), error, warnings))
        return false;
    if (!loadParameters(json.value(QStringLiteral("parameters")).toObject(), error, warnings))
        return false;
    // The calibration record is reset to 20 zero bytes on every load.
    calibration_ = QByteArray(20, '\0');
    return true;
}

// In featureBits_ a set bit means the feature is missing: all bits start set, and each present
// feature clears its bit. The default list {0–6, 8, 9} gives 0xFFFFFFFFFFFFFC80. model_a and
// model_b also clear bits 17 and 18, and "feature_bits" replaces the whole result.
bool Unit::loadOptions(const QJsonObject &o, QString *error, QStringList *warnings)
{
    checkKeys(o,
              {QStringLiteral("length"), QStringLiteral("hardware"), QStringLiteral("option1"), QStringLiteral("option2"),
               QStringLiteral("features"), QStringLiteral("feature_bits"), QStringLiteral("feature_level"),
               QStringLiteral("build"), QStringLiteral("model_a"), QStringLiteral("model_b")},
              QStringLiteral("\"options\""), warnings);
    const QString where = QStringLiteral("\"options\".");
    // feature_level defaults to 252 on VQM and to 0 otherwise; option1 and option2 take -128 to
    // 255 and are stored as one signed byte.
    qint64 v = 0, length = optionsLength_, option1 = 0, option2 = 0, level = running_ == Vqm ? 252 : 0, bits = 0;
    if (!readKey(o, "length", 1, 64, &length, error, where) || !readKey(o, "option1", -128, 255, &option1, error, where)
        || !readKey(o, "option2", -128, 255, &option2, error, where)
        || !readKey(o, "feature_level", 0, 255, &level, error, where))
        return false;
    optionsLength_ = int(length);
    option1_ = qint8(option1);
    option2_ = qint8(option2);
    featureLevel_ = int(level);
    const QJsonObject hw = o.value(QStringLiteral("hardware")).toObject();
    checkKeys(hw,
              {QStringLiteral("aux_input"), QStringLiteral("vesk2000"), QStringLiteral("pemba"), QStringLiteral("rtu"),
               QStringLiteral("bits")},
              QStringLiteral("\"options\".\"hardware\""), warnings);
    // The flags set bits 4 to 7 of the hardware byte, with aux_input on by default for PWH and
    // TRS; "bits" is then OR-ed in, so it can only add bits.
    const bool auxDefault = running_ == Pwh || running_ == Trs;
    hardwareByte_ = 0;
    if (hw.value(QStringLiteral("aux_input")).toBool(auxDefault))
        hardwareByte_ |= 1 << 4;
    if (hw.value(QStringLiteral("vesk2000")).toBool(false))
        hardwareByte_ |= 1 << 5;
    if (hw.value(QStringLiteral("pemba")).toBool(false))
        hardwareByte_ |= 1 << 6;
    if (hw.value(QStringLiteral("rtu")).toBool(false))
        hardwareByte_ |= 1 << 7;
    if (!readKey(hw, "bits", 0, 255, &bits, error, QStringLiteral("\"hardware\".")))
        return false;
    hardwareByte_ |= quint8(bits);
    modelA_ = o.value(QStringLiteral("model_a")).toBool(false);
    modelB_ = o.value(QStringLiteral("model_b")).toBool(false);

    // Features present by default: block echoes, restart, GSM, GPS, profiles,
    // network settings, build text, caller numbers, block size.
    QList<int> present{0, 1, 2, 3, 4, 5, 6, 8, 9};
    if (o.contains(QStringLiteral("features"))) {
        present.clear();
        for (const QJsonValue &f : o.value(QStringLiteral("features")).toArray()) {
            if (!readInt(f, &v) || v < 0 || v > 63) {
                *error = QStringLiteral("\"options\".\"features\" lists bit numbers 0 to 63");
                return false;
            }
            present.append(int(v));
        }
    }
    if (modelA_)
        present.append(17);
    if (modelB_)
        present.append(18);
    featureBits_ = ~quint64(0);
    for (int bit : present)
        featureBits_ &= ~(quint64(1) << bit);
    if (o.contains(QStringLiteral("feature_bits"))) {
        const QJsonValue raw = o.value(QStringLiteral("feature_bits"));
        bool ok = false;
        // ok stays false unless the value is hexadecimal text that fits in 64 bits, so a number or
        // a too-long text stops the load.
        if (raw.isString()) {
            QString text = raw.toString();
            if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
                text = text.mid(2);
            featureBits_ = text.toULongLong(&ok, 16);
        }
        if (!ok) {
            *error = QStringLiteral("\"options\".\"feature_bits\" is hexadecimal text such as \"0xFFFFFFFFFFFFFC00\"");
            return false;
        }
    }
    // The build text defaults to "B0117" and is cut to six bytes, the room putText gives it in the
    // options answer.
    build_ = o.value(QStringLiteral("build")).toString(QStringLiteral("B0117")).toLatin1().left(6);
    return true;
}

// Every module first gets its default archives, setups and measures, so the description gives only
// what differs. perModule ignores a key that is missing or null, applies a list to the running
// module, and applies an object to each module named by its keys.
bool Unit::loadModules(const QJsonObject &json, const QString &baseDir, QString *error, QStringList *warnings)
{
    for (int t = 0; t < kModuleCount; ++t) {
        defaultArchives(t);
        defaultSetups(t);
        defaultMeasures(t);
    }
    // A list applies to the running module, an object names the modules.
    auto perModule = [&](const QString &key, const std::function<bool(int, const QJsonValue &)> &apply) {
        const QJsonValue value = json.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        if (value.isArray())
            return apply(running_, value);
        if (!value.isObject()) {
            *error = QStringLiteral("\"%1\" is a list (running module) or an object by module name").arg(key);
            return false;
        }
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const int t = moduleFromName(QJsonValue(it.key()));
            if (t < 0) {
                *error = QStringLiteral("\"%1\" has the unknown module \"%2\"").arg(key, it.key());
                return false;
            }
            if (!apply(t, it.value()))
                return false;
        }
        return true;
    };

    if (!perModule(QStringLiteral("archives"), [&](int t, const QJsonValue &value) {
            const QJsonArray list = value.toArray();
            if (list.size() > moduleArchiveCount(t)) {
                *error = QStringLiteral("%1 has %2 archives").arg(QLatin1String(moduleName(t))).arg(moduleArchiveCount(t));
                return false;
            }
            // A null entry keeps the default archive, and positions past the list's end keep
            // theirs too.
            for (int p = 0; p < list.size(); ++p)
                if (!list[p].isNull() && !loadArchive(list[p], t, p, baseDir, modules_[t].archives[p], error))
                    return false;
            return true;
        }))
        return false;

    const QJsonValue setups = json.value(QStringLiteral("setups"));
    // Anything but an object is refused here, including a list, which perModule would otherwise
    // apply to the running module.
    if (!setups.isUndefined() && !setups.isObject()) {
        *error = QStringLiteral("\"setups\" is an object by module name");
        return false;
    }
    if (!perModule(QStringLiteral("setups"), [&](int t, const QJsonValue &value) {
            const QJsonObject o = value.toObject();
            checkKeys(o,
                      {QStringLiteral("image_hex"), QStringLiteral("image_file"), QStringLiteral("extra_hex"),
                       QStringLiteral("extra_file")},
                      QStringLiteral("a setup"), warnings);
            bool found = false;
            QByteArray image;
            if (!readBytesField(o, QStringLiteral("image"), baseDir, &image, &found, error))
                return false;
            if (found)
                modules_[t].setupImage = image;
            if (!readBytesField(o, QStringLiteral("extra"), baseDir, &image, &found, error))
                return false;
            if (found)
                modules_[t].setupExtra = image;
            return true;
        }))
        return false;

    // A list of values replaces a module's measures and clears PWH's by-code map; only PWH also
    // takes an object keyed by measure code.
    return perModule(QStringLiteral("measures"), [&](int t, const QJsonValue &value) {
        Module &m = modules_[t];
        if (value.isArray()) {
            m.measures.clear();
            m.pwhByCode.clear();
            for (const QJsonValue &x : value.toArray())
                m.measures.append(float(x.toDouble()));
            return true;
        }
        if (t != Pwh || !value.isObject()) {
            *error = QStringLiteral("measures are a list of values (the power meter's may be an object by measure code)");
            return false;
        }
        m.measures.clear();
        m.pwhByCode.clear();
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            bool ok = false;
            const int code = it.key().toInt(&ok);
            if (!ok || code < 0 || code > 254) {
                *error = QStringLiteral("power meter measures are keyed by measure code 0 to 254");
                return false;
            }
            m.pwhByCode[code] = float(it.value().toDouble());
        }
        return true;
    });
}

// Hex (checked first) or file content makes the archive given: it is sent as it is, and its
// records default to 1, or 0 when it is empty. Otherwise the archive is generated, and its size is
// "size" when given, or else the head plus records × record size. For example, VQM position 3 with
// records 50 and no record_size is 8 + 50 × 120 = 6008 bytes.
bool Unit::loadArchive(const QJsonValue &value, int module, int position, const QString &baseDir, Archive &out,
                       QString *error)
{
    const QJsonObject o = value.toObject();
    const QString where = QStringLiteral("%1 archive %2").arg(QLatin1String(moduleName(module))).arg(position);
    qint64 v = 0;
    bool found = false;
    QByteArray given;
    if (o.contains(QStringLiteral("hex")) || o.contains(QStringLiteral("file"))) {
        found = true;
        if (o.contains(QStringLiteral("hex"))) {
            if (!readHex(o.value(QStringLiteral("hex")).toString(), &given)) {
                *error = where + QStringLiteral(": \"hex\" is not hexadecimal text");
                return false;
            }
        } else if (!readFileBytes(o.value(QStringLiteral("file")).toString(), baseDir, &given, error)) {
            return false;
        }
    }
    // -1 marks a key that was not given; records then keeps the archive's current count.
    qint64 records = -1, recordSize = -1, size = -1;
    if (o.contains(QStringLiteral("records")) && (!readInt(o.value(QStringLiteral("records")), &records) || records < 0)) {
        *error = where + QStringLiteral(": \"records\" must be 0 or more");
        return false;
    }
    if (o.contains(QStringLiteral("record_size"))
        && (!readInt(o.value(QStringLiteral("record_size")), &recordSize) || recordSize < 1)) {
        *error = where + QStringLiteral(": \"record_size\" must be 1 or more");
        return false;
    }
    if (o.contains(QStringLiteral("size")) && (!readInt(o.value(QStringLiteral("size")), &size) || size < 0)) {
        *error = where + QStringLiteral(": \"size\" must be 0 or more");
        return false;
    }
    if (o.contains(QStringLiteral("seed"))) {
        if (!readInt(o.value(QStringLiteral("seed")), &v)) {
            *error = where + QStringLiteral(": \"seed\" must be a whole number");
            return false;
        }
        out.seed = quint64(v);
    }
    if (o.contains(QStringLiteral("recording")))
        out.recording = o.value(QStringLiteral("recording")).toBool();
    // "event_codes" replaces the whole list, and an empty list clears it, so the codes are drawn
    // from the seed instead.
    if (o.contains(QStringLiteral("event_codes")))
        out.eventCodes.clear();
    for (const QJsonValue &c : o.value(QStringLiteral("event_codes")).toArray()) {
        if (!readInt(c, &v) || v < 0 || v > 65535) {
            *error = where + QStringLiteral(": \"event_codes\" are 0 to 65535");
            return false;
        }
        out.eventCodes.append(quint16(v));
    }

    if (found) {
        out.given = true;
        out.content = given;
        out.records = records >= 0 ? qint32(records) : (given.isEmpty() ? 0 : 1);
        return true;
    }
    out.given = false;
    const quint32 headerBytes = module == Vqm ? (position == 7 ? 9 : 8) : 0;
    if (records >= 0)
        out.records = qint32(records);
    // VQM events always use 24-byte records, as Archive::bytes lays them out, whatever record_size
    // says.
    if (module == Vqm && position == 5)
        recordSize = 24; // events records
    if (size >= 0) {
        out.size = quint32(size);
    } else {
        if (recordSize < 0)
            recordSize = archiveDefaults(module)[position].recordSize;
        out.size = out.records > 0 ? quint32(headerBytes + quint64(out.records) * quint64(recordSize)) : 0;
    }
    // The limit keeps every offset within int for the int casts in Archive::bytes.
    if (out.size > 0x7FFFFFFF) {
        *error = where + QStringLiteral(": the archive is too large");
        return false;
    }
    return true;
}

// Each archive's seed comes from the unit seed, the module and the position, so changing "seed"
// changes every generated archive while archives stay different from each other.
void Unit::defaultArchives(int module)
{
    Module &m = modules_[module];
    m.archives.clear();
    const QList<ArchiveDefault> &defaults = archiveDefaults(module);
    for (int p = 0; p < defaults.size(); ++p) {
        Archive a;
        a.records = defaults[p].records;
        const quint32 headerBytes = module == Vqm ? (p == 7 ? 9 : 8) : 0;
        // For example, PWH position 0 is 400 × 64 = 25600 bytes with no head, and VQM position 7
        // is 9 + 3 × 1024 = 3081.
        a.size = a.records > 0 ? headerBytes + quint32(a.records * defaults[p].recordSize) : 0;
        a.seed = splitMix(seed_ * 131 + quint64(module) * 17 + quint64(p));
        a.recording = defaults[p].recording;
        if (module == Vqm && p == 5)
            a.eventCodes = {2, 90, 160, 3, 300};
        m.archives.append(a);
    }
}

// Builds each module's default setup image at the size moduleSetupSize gives; PWH also gets a
// 101-byte extra block.
void Unit::defaultSetups(int module)
{
    Module &m = modules_[module];
    switch (module) {
    case Pwh: {
        QByteArray img(1120, '\0');
        putFloat(img, 2, 1.0f);   // PT ratio
        putFloat(img, 6, 1.0f);   // CT ratio
        put16(img, 12, 3);        // three currents
        put16(img, 14, 900);      // averaging period, s
        putFloat(img, 16, 0.9f);  // demanded power factor
        for (int at : {526, 534, 1066, 1074}) // recorder dates: always active
            put32(img, at, 0xFFFFFFFFu);
        put16(img, 542, 60);      // recording rate
        put16(img, 1082, 60);
        img[1116] = char(25);     // highest harmonic order
        m.setupImage = img;
        QByteArray extra(101, '\0');
        put16(extra, 0, 3);       // layout version
        putFloat(extra, 8, 1000.0f);
        putFloat(extra, 12, 1000.0f);
        put16(extra, 16, 900);
        putFloat(extra, 62, 1.0f);
        m.setupExtra = extra;
        break;
    }
    case Trs: {
        QByteArray rec(386, '\0');
        putText(rec, 0, header("Vesk - Transient Analyzer Configuration file"), 48);
        rec[328] = char(0xFF); // start date: always active
        rec[336] = char(0xFF);
        // The first checksum covers bytes 0 to 341 and is stored at 348; the second covers bytes 0
        // to 381, which include the first one, so they must be computed in this order.
        put16(rec, 348, setupChecksum(rec, 342));
        put16(rec, 384, setupChecksum(rec, 382));
        m.setupImage = rec;
        break;
    }
    case Vqm: {
        QByteArray rec(735, '\0');
        putText(rec, 0, header("Vesk - Voltage Quality Meter Configuration file"), 60);
        rec[74] = char(0xFF);
        rec[82] = char(0xFF);
        put16(rec, 359, 2);
        for (int i = 0; i < 27; ++i)
            putFloat(rec, 361 + 4 * i, kVqmCurrentHarmonicLimits[i]);
        putText(rec, 569, "SIMULATOR", 16);
        // Unlike setupChecksum, this sum adds signed bytes (0xFF counts as -1) over bytes 0 to 730
        // and stores 16 bits at 733.
        qint32 sum = 28;
        for (int i = 0; i <= 730; ++i)
            sum += qint8(rec[i]);
        put16(rec, 733, quint16(sum));
        m.setupImage = rec;
        break;
    }
    case Flk: {
        QByteArray rec(91, '\0');
        putText(rec, 0, header("Vesk - Flickermeter Configuration file"), 42);
        rec[42] = char(1);
        m.setupImage = rec;
        break;
    }
    }
}

// PWH keeps its values keyed by measure code; the other modules keep a plain list in order.
void Unit::defaultMeasures(int module)
{
    Module &m = modules_[module];
    m.measures.clear();
    m.pwhByCode.clear();
    switch (module) {
    case Pwh:
        m.pwhByCode = {{4, 230.4f},  {8, 5.01f},   {12, 1150.2f}, {5, 229.8f}, {9, 4.98f},
                       {13, 1141.7f}, {6, 231.1f}, {10, 5.05f},  {14, 1163.4f}, {0, 399.6f},
                       {7, 5.01f},   {11, 3455.3f}, {27, 50.01f}, {107, 1.0f}};
        break;
    case Trs: m.measures = {230.4f, 5.01f, 229.8f, 4.98f, 231.1f, 5.05f, 1.0f}; break;
    case Vqm:
        m.measures = {50.01f, 0.52f, 230.4f, 0.35f, 2.1f,   229.8f, 0.33f, 2.0f,   231.1f, 0.36f,
                      2.2f,   5.01f, 4.98f,  5.05f, 3455.3f, 420.5f, 3481.0f, 4.1f, 4.0f,   4.2f};
        break;
    case Flk: m.measures = {230.4f, 0.41f, 0.38f, 229.8f, 0.39f, 0.36f, 231.1f, 0.44f, 0.40f}; break;
    }
}

bool Unit::loadGsmGps(const QJsonObject &json, const QString &baseDir, QString *error, QStringList *warnings)
{
    const QJsonObject gsm = json.value(QStringLiteral("gsm")).toObject();
    checkKeys(gsm, {QStringLiteral("state"), QStringLiteral("profile")}, QStringLiteral("\"gsm\""), warnings);
    // A list gives one state per request, and the last one stays; otherwise a single state is read
    // in the range of a 16-bit value.
    if (gsm.value(QStringLiteral("state")).isArray()) {
        // A sequence: one state a request, the last one staying.
        gsmStates_.clear();
        for (const QJsonValue &v : gsm.value(QStringLiteral("state")).toArray()) {
            const double d = v.toDouble(-1e9);
            // Each entry must be a JSON number that is whole and fits in 16 bits, so 3.5 or "3"
            // stops the load.
            if (!v.isDouble() || d != double(qint64(d)) || d < -32768 || d > 32767) {
                *error = QStringLiteral("\"gsm\".state: a list of whole numbers from -32768 to 32767");
                return false;
            }
            gsmStates_.append(qint16(d));
        }
    } else {
        qint64 state = gsmState_;
        if (!readKey(gsm, "state", -32768, 32767, &state, error, QStringLiteral("\"gsm\".")))
            return false;
        gsmState_ = qint16(state);
    }
    // The default profiles come from the unit seed: GSM values 8 to 31, GPS values 3 to 9.
    gsmProfile_ = generatedProfile(seed_ * 7 + 1, 8, 31);
    if (gsm.contains(QStringLiteral("profile")) && !loadProfile(gsm.value(QStringLiteral("profile")), &gsmProfile_, error))
        return false;

    gps_ = json.value(QStringLiteral("gps")).toObject();
    checkKeys(gps_,
              {QStringLiteral("state"), QStringLiteral("has_data"), QStringLiteral("has_time"),
               QStringLiteral("initializing"), QStringLiteral("long_form"), QStringLiteral("latitude"),
               QStringLiteral("lat_hemisphere"), QStringLiteral("longitude"), QStringLiteral("lon_hemisphere"),
               QStringLiteral("fix"), QStringLiteral("satellites"), QStringLiteral("raw_hex"),
               QStringLiteral("raw_file"), QStringLiteral("profile"), QStringLiteral("sequence")},
              QStringLiteral("\"gps\""), warnings);
    // A sequence: each entry changes the answer's keys for one request, in turn.
    gpsSequence_.clear();
    // take removes "sequence", so gps_ holds only the keys gpsRecord reads.
    const QJsonValue sequence = gps_.take(QStringLiteral("sequence"));
    if (!sequence.isUndefined() && !sequence.isArray()) {
        *error = QStringLiteral("\"gps\".sequence: a list of objects");
        return false;
    }
    for (const QJsonValue &step : sequence.toArray()) {
        if (!step.isObject()) {
            *error = QStringLiteral("\"gps\".sequence: a list of objects");
            return false;
        }
        gpsSequence_.append(step.toObject());
    }
    bool found = false;
    if (!readBytesField(gps_, QStringLiteral("raw"), baseDir, &gpsRaw_, &found, error))
        return false;
    if (found) {
        // Raw bytes are cut or padded with NULs to 208 bytes, the size of a built record.
        gpsRaw_ = gpsRaw_.left(208);
        gpsRaw_.append(QByteArray(208 - gpsRaw_.size(), '\0'));
    }
    gpsProfile_ = generatedProfile(seed_ * 7 + 2, 3, 9);
    if (gps_.contains(QStringLiteral("profile")) && !loadProfile(gps_.value(QStringLiteral("profile")), &gpsProfile_, error))
        return false;
    return true;
}

// Lays out 54 bytes: the LAN, serial and mask addresses at 0, 4 and 8, the user at 12 and the
// password at 32 (20 bytes each), the serial line at 52 and the baud index at 53.
bool Unit::loadNetwork(const QJsonObject &o, QString *error, QStringList *warnings)
{
    checkKeys(o,
              {QStringLiteral("lan"), QStringLiteral("serial"), QStringLiteral("mask"), QStringLiteral("user"),
               QStringLiteral("password"), QStringLiteral("serial_line"), QStringLiteral("baud_index")},
              QStringLiteral("\"network\""), warnings);
    network_ = QByteArray(54, '\0');
    const QString lan = o.value(QStringLiteral("lan")).toString(QStringLiteral("192.168.0.250"));
    const QString serial = o.value(QStringLiteral("serial")).toString(QStringLiteral("192.168.100.1"));
    const QString mask = o.value(QStringLiteral("mask")).toString(QStringLiteral("255.255.255.0"));
    if (!parseAddress(lan, network_, 0) || !parseAddress(serial, network_, 4) || !parseAddress(mask, network_, 8)) {
        *error = QStringLiteral("\"network\" addresses are dotted IPv4 addresses");
        return false;
    }
    putText(network_, 12, o.value(QStringLiteral("user")).toString(QStringLiteral("pemba")).toLatin1().left(20), 20);
    putText(network_, 32, o.value(QStringLiteral("password")).toString().toLatin1().left(20), 20);
    qint64 line = 2, baud = 3;
    if (!readKey(o, "serial_line", 0, 255, &line, error, QStringLiteral("\"network\"."))
        || !readKey(o, "baud_index", 0, 255, &baud, error, QStringLiteral("\"network\".")))
        return false;
    network_[52] = char(line);
    network_[53] = char(baud);
    return true;
}

bool Unit::loadParameters(const QJsonObject &o, QString *error, QStringList *warnings)
{
    checkKeys(o,
              {QStringLiteral("pt"), QStringLiteral("ct"), QStringLiteral("aux"), QStringLiteral("voltage_range"),
               QStringLiteral("current_range"), QStringLiteral("aux_range"), QStringLiteral("aux_mode")},
              QStringLiteral("\"parameters\""), warnings);
    // Lays out 32 bytes: pt, ct and aux as floats at 0, 4 and 8, then the four ranges as 16-bit
    // values at 12, 14, 16 and 18; the bytes after 20 stay zero.
    parameters_ = QByteArray(32, '\0');
    putFloat(parameters_, 0, float(o.value(QStringLiteral("pt")).toDouble(1.0)));
    putFloat(parameters_, 4, float(o.value(QStringLiteral("ct")).toDouble(1.0)));
    putFloat(parameters_, 8, float(o.value(QStringLiteral("aux")).toDouble(1.0)));
    const char *keys[] = {"voltage_range", "current_range", "aux_range", "aux_mode"};
    for (int i = 0; i < 4; ++i) {
        qint64 v = 0;
        if (!readKey(o, keys[i], -32768, 32767, &v, error, QStringLiteral("\"parameters\".")))
            return false;
        put16(parameters_, 12 + 2 * i, quint16(v));
    }
    return true;
}

// ---------------------------------------------------------------- records

QDateTime Unit::clock() const
{
    // The base time plus the time since it was set, so after setClock the clock keeps running from
    // the new time.
    return clockBase_.addMSecs(clockRun_.elapsed());
}

void Unit::setClock(const QDateTime &when)
{
    clockBase_ = when;
    clockRun_.restart();
}

// Builds the 120-byte status record: the model code in byte 0, the recording flags, and a (size,
// records) pair for each archive at the module's own offsets. The clock goes at 33 for TRS and
// FLK, 71 for PWH and 103 for VQM. The statusBytes_ overrides are applied last.
QByteArray Unit::statusRecord() const
{
    QByteArray s(120, '\0');
    const Module &m = modules_[running_];
    auto pair = [&](int at, int archive) {
        put32(s, at, m.archives[archive].byteSize());
        put32(s, at + 4, quint32(m.archives[archive].records));
    };
    auto rec = [&](int archive) { return m.archives[archive].recording ? 1 : 0; };
    const QDateTime now = clock();
    QByteArray clockBytes(8, '\0');
    // Clock layout: 16-bit year, day, month, minute, hour, hundredths of a second, second.
    put16(clockBytes, 0, quint16(now.date().year()));
    clockBytes[2] = char(now.date().day());
    clockBytes[3] = char(now.date().month());
    clockBytes[4] = char(now.time().minute());
    clockBytes[5] = char(now.time().hour());
    clockBytes[6] = char(now.time().msec() / 10);
    clockBytes[7] = char(now.time().second());
    int clockAt = 33;
    s[0] = char(modelCode());
    switch (running_) {
    case Pwh:
        // PWH packs two archive flags per byte: archives 0 and 1 in byte 1, archives 2 and 3 in
        // byte 2.
        s[1] = char(rec(0) | (rec(1) << 1));
        s[2] = char(rec(2) | (rec(3) << 1));
        for (int k = 0; k < 4; ++k)
            pair(19 + 10 * k, k);
        clockAt = 71;
        break;
    case Trs:
        // TRS byte 1 is 2 while archive 1 records, whatever archive 0 does, and otherwise archive
        // 0's flag.
        s[1] = char(rec(1) ? 2 : rec(0));
        pair(25, 0);
        pair(42, 1);
        break;
    case Flk:
        s[1] = char(rec(0));
        pair(25, 0);
        break;
    case Vqm:
        for (int i = 0; i <= 4; ++i)
            s[1 + i] = char(rec(i));
        // The flag of powers and currents (archive 6) comes before that of the
        // events (archive 5).
        s[6] = char(rec(6));
        s[7] = char(rec(5));
        s[8] = char(rec(8));
        s[9] = char(rec(7) << 2);
        // Archives 0 to 6 take pairs at 31, 39, ... 79; archive 8 is at 87, archive 7 at 95, the
        // clock at 103 and archive 9 at 111.
        for (int k = 0; k <= 6; ++k)
            pair(31 + 8 * k, k);
        pair(87, 8);
        pair(95, 7);
        pair(111, 9);
        s[119] = char(rec(9));
        clockAt = 103;
        break;
    }
    s.replace(clockAt, 8, clockBytes);
    for (auto it = statusBytes_.begin(); it != statusBytes_.end(); ++it)
        s[it.key()] = char(it.value());
    return s;
}

QByteArray Unit::statusAnswerBody() const
{
    const QByteArray s = statusRecord();
    // VQM at length 102 keeps bytes 0–7, 9–86, 95–102 and 103–110 (8 + 78 + 8 + 8 = 102); at
    // length 92 it keeps 0–7, 11–86 and 103–110 (8 + 76 + 8); any other length is the start of the
    // record.
    if (running_ == Vqm && statusLength_ == 102) { // older layout without byte 8 and two archive pairs
        return s.mid(0, 8) + s.mid(9, 78) + s.mid(95, 8) + s.mid(103, 8);
    }
    if (running_ == Vqm && statusLength_ == 92) { // oldest layout
        return s.mid(0, 8) + s.mid(11, 76) + s.mid(103, 8);
    }
    return s.left(statusLength_);
}

QByteArray Unit::identificationText() const
{
    return texts_.join(QStringLiteral("\r\n")).toLatin1().left(99);
}

QByteArray Unit::optionsAnswer() const
{
    // A 64-byte answer cut to optionsLength_. Module bits: PWH 0, TRS 2, FLK 3, VQM 4. The feature
    // bits go in bytes 9 to 16, lowest byte first.
    QByteArray a(64, '\0');
    a[0] = char(0x2B);
    quint8 modules = 0;
    if (modules_[Pwh].present)
        modules |= 1 << 0;
    if (modules_[Trs].present)
        modules |= 1 << 2;
    if (modules_[Flk].present)
        modules |= 1 << 3;
    if (modules_[Vqm].present)
        modules |= 1 << 4;
    a[1] = char(modules);
    a[6] = char(hardwareByte_);
    a[7] = char(option1_);
    a[8] = char(option2_);
    for (int i = 0; i < 8; ++i)
        a[9 + i] = char((featureBits_ >> (8 * i)) & 0xFF);
    a[17] = char(featureLevel_);
    putText(a, 18, build_, 6);
    a[28] = char((modelA_ || modelB_) ? 1 : 0);
    return a.left(optionsLength_);
}

// Raw bytes, when given, win. Otherwise the 208 bytes hold the state in byte 0 and a 204-byte text
// area from byte 2, with a GGA sentence at 0 and a ZDA sentence at 100; place drops anything past
// the area's end.
QByteArray Unit::gpsRecord() const
{
    if (!gpsRaw_.isEmpty())
        return gpsRaw_;
    QByteArray r(208, '\0');
    r[0] = char(gps_.value(QStringLiteral("state")).toInt(2));
    QByteArray p(204, '\0');
    auto place = [&p](int at, const QByteArray &text) {
        for (int i = 0; i < text.size() && at + i < p.size(); ++i)
            p[at + i] = text[i];
    };
    const QDateTime now = clock().toUTC();
    const bool longForm = gps_.value(QStringLiteral("long_form")).toBool(false);
    if (gps_.value(QStringLiteral("has_data")).toBool(true)) {
        place(0, "$GPGGA,");
        if (gps_.value(QStringLiteral("initializing")).toBool(false)) {
            place(6, ",,,,,0,00,,,,,,,*66"); // no time yet: a comma at 9
        } else {
            // The long form adds a fourth fraction digit to the time and widens latitude and
            // longitude by one, which moves the comma after the time from 17 to 18.
            const QByteArray time = now.toString(QStringLiteral("hhmmss.zzz")).toLatin1() + (longForm ? "0" : "");
            place(7, time);
            const int latWidth = longForm ? 9 : 8;
            const int lonWidth = longForm ? 10 : 9;
            const QByteArray lat = gps_.value(QStringLiteral("latitude")).toString(QStringLiteral("4807.0380")).toLatin1();
            const QByteArray lon = gps_.value(QStringLiteral("longitude")).toString(QStringLiteral("01131.0000")).toLatin1();
            const QByteArray fix = gps_.value(QStringLiteral("fix")).toString(QStringLiteral("1")).toLatin1().left(1);
            const QByteArray sats =
                QByteArray::number(gps_.value(QStringLiteral("satellites")).toInt(8)).rightJustified(2, '0');
            const int base = longForm ? 18 : 17; // the comma after the time
            place(base, ",");
            // An empty latitude leaves the position fields empty, with commas up to the fix field.
            if (lat.isEmpty()) {
                place(base + 1, ",,,,");
                const int fixAt = longForm ? 24 : 22;
                place(base + 5, QByteArray(fixAt - (base + 5), ','));
                place(fixAt, fix + "," + sats + ",,,,,,,*47");
            } else {
                // Pads with '0' or cuts to the width: "4807.038" becomes "4807.0380" in the long
                // form, and "4807.03801" becomes "4807.038" in the short one.
                QByteArray la = lat.leftJustified(latWidth, '0', true);
                QByteArray lo = lon.leftJustified(lonWidth, '0', true);
                const QByteArray latH = gps_.value(QStringLiteral("lat_hemisphere")).toString(QStringLiteral("N")).toLatin1().left(1);
                const QByteArray lonH = gps_.value(QStringLiteral("lon_hemisphere")).toString(QStringLiteral("E")).toLatin1().left(1);
                place(base + 1, la + "," + latH + "," + lo + "," + lonH + "," + fix + "," + sats + ",0.9,545.4,M,46.9,M,,*47");
            }
        }
        if (gps_.value(QStringLiteral("has_time")).toBool(true))
            place(100, "$GPZDA," + now.toString(QStringLiteral("hhmmss")).toLatin1() + ".00,"
                      + now.toString(QStringLiteral("dd,MM,yyyy")).toLatin1() + ",00,00*48");
    }
    r.replace(2, 204, p);
    return r;
}

} // namespace unitsim
