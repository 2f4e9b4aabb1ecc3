#include "model/MainSite.h"

#include "model/StringIds.h"
#include "model/Utils.h"
#include "platform/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/SecretStore.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <limits>

namespace tw {

QString ReadDefaultPppAddress()
{
    Registry reg;
    if (!reg.OpenKeyReadOnly(QStringLiteral("Defaults")))
        return kDefaultPppAddress;
    const QString value = reg.ReadString(QStringLiteral("DefaultPppAddress"), kDefaultPppAddress).trimmed();
    return value.isEmpty() ? kDefaultPppAddress : value;
}

namespace {

const QString kGroupKeyword = QStringLiteral("Group");
const QString kNodeKeyword = QStringLiteral("Node");
const QString kSessionKeyword = QStringLiteral("Session");
const QString kRecoveryKeyword = QStringLiteral("Recovery");
const QString kKzbRecoveryKeyword = QStringLiteral("RecoveryKZB");
const QString kSiteVersion = QStringLiteral("VERSION 2.3");
const QString kRecoveryVersion = QStringLiteral("VERSION 2.4");

// The version of a marker field: 21 to 24 for "VERSION 2.1" to "VERSION 2.4" (up to
// `newest`), 0 when the field is no accepted marker. Compared exactly.
int markerVersion(const QString &field, int newest)
{
    static const QString markers[] = {QStringLiteral("VERSION 2.1"), QStringLiteral("VERSION 2.2"),
                                      QStringLiteral("VERSION 2.3"), QStringLiteral("VERSION 2.4")};
    for (int v = 21; v <= newest; ++v)
        if (field == markers[v - 21])
            return v;
    return 0;
}

} // namespace

QString DefaultKzbLoaderPath() { return QDir::homePath() + QStringLiteral("/kzbloader/"); }

bool IsGroupLineMarker(const QString &text) { return markerVersion(text, 23) != 0; }

namespace {

bool toNumber(QStringView text, qint64 &out)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

// Archive file names per module: PWH 4, TRS 2, VQM 14 (13 in a line without
// marker), FLK 1.
int archiveFileCount(int moduleType, bool withMarker)
{
    switch (moduleType) {
    case mtPWH: return 4;
    case mtTRS: return 2;
    case mtVQM: return withMarker ? 14 : 13;
    case mtFLK: return 1;
    default: return 0;
    }
}

// Reads the fields of one line from the front. A field the line lacks leaves the
// receiving member at its default; a number that is not one, or lies outside its
// range, leaves it at its default too.
class FieldReader {
public:
    explicit FieldReader(QStringView line) : rest_(line) {}

    // The next field (possibly empty); false when the line holds no more fields.
    bool next(QStringView &field)
    {
        const qsizetype p = rest_.indexOf(QLatin1Char(';'));
        if (p < 0)
            return false;
        field = rest_.left(p);
        rest_ = rest_.mid(p + 1);
        return true;
    }
    bool next(QString &field)
    {
        QStringView v;
        if (!next(v))
            return false;
        field = v.toString();
        return true;
    }
    bool atEnd() const { return !rest_.contains(QLatin1Char(';')); }

    void text(QString &out)
    {
        QStringView v;
        if (next(v))
            out = v.toString();
    }
    void text(QString &out, int size)
    {
        QStringView v;
        if (next(v))
            out = FitField(v.toString(), size);
    }
    template <typename Int>
    void integer(Int &out, qint64 lo, qint64 hi)
    {
        QStringView v;
        qint64 n = 0;
        if (next(v) && toNumber(v, n) && n >= lo && n <= hi)
            out = static_cast<Int>(n);
    }
    void integer(qint32 &out) { integer(out, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()); }
    void flag(quint8 &out)
    {
        QStringView v;
        qint64 n = 0;
        if (next(v) && toNumber(v, n))
            out = n != 0 ? 1 : 0;
    }
    void flags(TArchiveFlags &out, int count)
    {
        for (int i = 0; i < count; ++i)
            flag(out[static_cast<size_t>(i)]);
    }
    void integers(TArchiveValues &out, int count, qint64 lo = std::numeric_limits<qint32>::min())
    {
        for (int i = 0; i < count; ++i)
            integer(out[static_cast<size_t>(i)], lo, std::numeric_limits<qint32>::max());
    }
    // Six numbers: year, month, day, hour, minute, second. An invalid date or
    // time leaves the value unchanged.
    void dateTime(TDateTime &out)
    {
        qint32 p[6] = {-1, -1, -1, -1, -1, -1};
        for (qint32 &part : p)
            integer(part);
        TryEncodeDateTime(p[0], p[1], p[2], p[3], p[4], p[5], 0, out);
    }

private:
    QStringView rest_;
};

// Builds one line: every field followed by ";". Text fields cannot hold ";" or a
// line break: ";" is written as "," and CR or LF as a blank.
class LineWriter {
public:
    explicit LineWriter(const QString &keyword) { line_.reserve(512); raw(keyword); }

    void raw(const QString &field)
    {
        line_ += field;
        line_ += QLatin1Char(';');
    }
    void text(const QString &field)
    {
        line_ += SiteFileText(field);
        line_ += QLatin1Char(';');
    }
    void text(const QString &field, int size) { text(FitField(field, size)); }
    void integer(qint64 value)
    {
        line_ += QString::number(value);
        line_ += QLatin1Char(';');
    }
    void flag(quint8 value) { line_ += value ? QStringLiteral("1;") : QStringLiteral("0;"); }
    void flags(const TArchiveFlags &values)
    {
        for (quint8 v : values)
            flag(v);
    }
    void integers(const TArchiveValues &values)
    {
        for (qint32 v : values)
            integer(v);
    }
    // Year, month, day, hour, minute, second; milliseconds are not kept.
    void dateTime(TDateTime value)
    {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
        DecodeDate(value, y, mo, d);
        DecodeTime(value, h, mi, s, ms);
        for (int v : {y, mo, d, h, mi, s})
            integer(v);
    }
    // A secret in its protected form (or the protected form kept from the read,
    // see StoreSecret). One that cannot be protected is written empty, and why is
    // kept for the save to report.
    void secret(const QString &plain, const QString &kept)
    {
        QString stored, error;
        if (!StoreSecret(plain, kept, stored, error) && error_.isEmpty())
            error_ = error;
        raw(stored);
    }
    // The line; `error` (when given and still empty) gets a secret's failure.
    QString take(QString *error = nullptr)
    {
        if (error && error->isEmpty())
            *error = error_;
        return std::move(line_);
    }

private:
    QString line_;
    QString error_;
};

void writeRas(LineWriter &w, const TRasDescr &ras)
{
    w.integer(ras.tcpmode);
    w.text(ras.tcpipeth);
    w.text(ras.tcpipser);
    w.text(ras.tcpuserid, kRasTextSize);
    w.secret(FitField(ras.tcppassword, kRasTextSize), ras.tcppasswordKept);
    w.text(ras.tcptelephone, kRasTextSize);
    w.flag(ras.tcpsavepass);
    w.flag(ras.tcpusetel);
    w.text(ras.tcppbEntry, kRasTextSize);
}

void readRas(FieldReader &r, TRasDescr &ras)
{
    r.integer(ras.tcpmode, 0, 2);
    r.text(ras.tcpipeth);
    r.text(ras.tcpipser);
    r.text(ras.tcpuserid, kRasTextSize);
    QString stored, plain;
    if (r.next(stored)) {
        ras.tcppasswordKept = RevealSecret(stored, plain) ? QString() : stored;
        ras.tcppassword = FitField(plain, kRasTextSize);
    }
    r.text(ras.tcptelephone, kRasTextSize);
    r.flag(ras.tcpsavepass);
    r.flag(ras.tcpusetel);
    r.text(ras.tcppbEntry, kRasTextSize);
}

// The serial settings in the order of the node and recovery lines.
void readCom(FieldReader &r, TComDescr &com)
{
    r.integer(com.NodeId, 1, 254);
    r.integer(com.ComPort, 0, 15);
    r.integer(com.BaudRate, 0, 8);
    r.integer(com.Parity, 0, 2);
    r.integer(com.Flow, 0, 2);
    r.flag(com.Modem);
    r.text(com.ModemName, kModemNameSize);
    r.text(com.TelNumber, kTelNumberSize);
    r.flag(com.FastProtocol);
}

void writeCom(LineWriter &w, const TComDescr &com)
{
    w.integer(com.NodeId);
    w.integer(com.ComPort);
    w.integer(com.BaudRate);
    w.integer(com.Parity);
    w.integer(com.Flow);
    w.flag(com.Modem);
    w.text(com.ModemName, kModemNameSize);
    w.text(com.TelNumber, kTelNumberSize);
    w.flag(com.FastProtocol);
}

// The loader block of the session and recovery lines: the insert flag, seven
// texts (the password as EncryptToHex text) and two flags.
void writeLoaderBlock(LineWriter &w, const TKzbDescr &kzb)
{
    w.flag(kzb.InsertIntoKzb);
    for (const QString *t : {&kzb.LoaderProgram, &kzb.RemotePCName, &kzb.RemoteIPAddress, &kzb.Database,
                             &kzb.Username, &kzb.Rolename, &kzb.Password})
        w.text(*t);
    w.flag(kzb.RemoteConnection);
    w.flag(kzb.UseIPAddress);
}

void readLoaderTexts(FieldReader &r, TKzbDescr &kzb)
{
    for (QString *t : {&kzb.LoaderProgram, &kzb.RemotePCName, &kzb.RemoteIPAddress, &kzb.Database, &kzb.Username,
                       &kzb.Rolename, &kzb.Password})
        r.text(*t);
}

// A field written as a version marker ("VERSION <digits>.<digits>"), whether or
// not this program knows that version.
bool looksLikeMarker(const QString &field)
{
    static const QString prefix = QStringLiteral("VERSION ");
    if (!field.startsWith(prefix))
        return false;
    const QStringView number = QStringView(field).mid(prefix.size());
    const qsizetype dot = number.indexOf(QLatin1Char('.'));
    const auto digits = [](QStringView v) {
        return !v.isEmpty() && std::all_of(v.begin(), v.end(), [](QChar c) { return c.isDigit(); });
    };
    return dot > 0 && digits(number.left(dot)) && digits(number.mid(dot + 1));
}

// The result of readLeadingName for a marker of a version this program does not
// read: the fields after it are laid out in a way it does not know.
constexpr int kUnknownVersion = -1;

// A unit's serial number: the characters its text field keeps (15, a NUL after
// them), and the most an identification answer carries (100 bytes, the first
// being the request's code).
constexpr qsizetype kSerialFieldLength = 15;
constexpr qsizetype kSerialNumberMaxLength = 99;

// The first field of a line: a version marker followed by the name, or, on
// lines older than the markers, the name itself. The marker's version, 0 for none,
// kUnknownVersion for a marker newer than `newest` or unknown (when `strict`;
// otherwise such a field is the name).
int readLeadingName(FieldReader &r, int newest, QString &name, bool strict = true)
{
    QString first;
    if (!r.next(first))
        return 0;
    const int version = markerVersion(first, newest);
    if (version)
        r.text(name);
    else if (strict && looksLikeMarker(first))
        return kUnknownVersion;
    else
        name = first;
    return version;
}

// Session lines without a loader block, and the oldest session layout.
void setSessionLoaderDefaults(TKzbDescr &kzb, const QString &loaderPath)
{
    kzb = TKzbDescr{};
    kzb.LoaderProgram = loaderPath + kLoaderProgramName;
    kzb.Database = kDefaultDatabase;
}

} // namespace

// --- Construction and settings ------------------------------------------------

TSiteDatabase::TSiteDatabase(const QString &programFolder, int instanceNumber, const QString &kzbLoaderPath)
    : instanceNumber_(instanceNumber), kzbLoaderPath_(kzbLoaderPath), defaultPppAddress_(ReadDefaultPppAddress())
{
    SetProgramFolder(programFolder);
}

void TSiteDatabase::SetProgramFolder(const QString &folder)
{
    programFolder_ = folder;
    if (!programFolder_.isEmpty() && !programFolder_.endsWith(QLatin1Char('/'))
        && !programFolder_.endsWith(QLatin1Char('\\')))
        programFolder_ += QLatin1Char('/');
}

void TSiteDatabase::setLoaderDefaults(TKzbDescr &kzb) const { setSessionLoaderDefaults(kzb, kzbLoaderPath_); }

void TSiteDatabase::setRasDefaults(TRasDescr &ras) const
{
    ras = TRasDescr{};
    ras.tcpipser = defaultPppAddress_;
}

TNodeDescr TSiteDatabase::NewNodeDefaults() const
{
    TNodeDescr node;
    node.ArchivesPath = programFolder_ + QStringLiteral("Archives");
    setRasDefaults(node.Ras);
    return node;
}

// --- Adding ---------------------------------------------------------------------

bool TSiteDatabase::addWithCheck(bool full)
{
    if (full)
        ShowError(LoadStr(IDS_STRUCTURE_FULL));
    return !full;
}

bool TSiteDatabase::AddGroup(std::unique_ptr<TGroupDescr> record)
{
    return addWithCheck(groups_.IsFull()) && groups_.Add(std::move(record));
}

bool TSiteDatabase::AddNode(std::unique_ptr<TNodeDescr> record)
{
    return addWithCheck(nodes_.IsFull()) && nodes_.Add(std::move(record));
}

bool TSiteDatabase::AddSession(std::unique_ptr<TSessionDescr> record)
{
    return addWithCheck(sessions_.IsFull()) && sessions_.Add(std::move(record));
}

bool TSiteDatabase::AddRecovery(std::unique_ptr<TRecovDescr> record)
{
    return addWithCheck(recoveries_.IsFull()) && recoveries_.Add(std::move(record));
}

bool TSiteDatabase::AddKzbRecovery(std::unique_ptr<TRecovKZBDescr> record)
{
    return addWithCheck(kzbRecoveries_.IsFull()) && kzbRecoveries_.Add(std::move(record));
}

// --- Look-ups ---------------------------------------------------------------------

namespace {

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

template <typename T>
bool findByName(const TSiteTable<T> &table, const QString &name, int &index)
{
    for (int i = 0; i < table.Count(); ++i)
        if (sameName(table[i]->Name, name)) {
            index = i;
            return true;
        }
    return false;
}

template <typename T>
bool findByKey(const TSiteTable<T> &table, const QString &key, int &index)
{
    for (int i = 0; i < table.Count(); ++i)
        if (table[i]->ReportFile == key) {
            index = i;
            return true;
        }
    return false;
}

} // namespace

bool TSiteDatabase::FindGroup(const QString &name, int &index) const { return findByName(groups_, name, index); }
bool TSiteDatabase::FindNode(const QString &name, int &index) const { return findByName(nodes_, name, index); }
bool TSiteDatabase::FindSession(const QString &name, int &index) const { return findByName(sessions_, name, index); }
bool TSiteDatabase::FindRecovery(const QString &key, int &index) const { return findByKey(recoveries_, key, index); }
bool TSiteDatabase::FindKzbRecovery(const QString &key, int &index) const
{
    return findByKey(kzbRecoveries_, key, index);
}

bool TSiteDatabase::IsNameInUse(const QString &name) const
{
    int index = 0;
    if (FindGroup(name, index) || FindNode(name, index) || FindSession(name, index)) {
        ShowError(LoadStr(IDS_NAME_EXISTS_RENAME));
        return true;
    }
    return false;
}

bool TSiteDatabase::FindActiveSessionOfNode(const QString &nodeName, int &index) const
{
    for (int i = 0; i < sessions_.Count(); ++i) {
        const TSessionDescr &s = *sessions_[i];
        if (!s.Active)
            continue;
        for (const QString &n : s.NodeNames)
            if (sameName(n, nodeName)) {
                index = i;
                return true;
            }
    }
    return false;
}

int TSiteDatabase::RenameNodeInSessions(const QString &oldNameRef, const QString &newNameRef)
{
    // Copies: the caller may pass a field that changes here.
    const QString oldName = oldNameRef;
    const QString newName = newNameRef;
    int changed = 0;
    for (const auto &session : sessions_) {
        QStringList &names = session->NodeNames;
        if (std::none_of(names.begin(), names.end(), [&](const QString &n) { return sameName(n, oldName); }))
            continue;
        // A list that names the new name already (a node deleted earlier) keeps
        // that entry and drops the old one, so that it does not name it twice.
        const bool hasNew = !sameName(oldName, newName)
                            && std::any_of(names.begin(), names.end(),
                                           [&](const QString &n) { return sameName(n, newName); });
        QStringList renamed;
        for (const QString &n : std::as_const(names))
            if (!sameName(n, oldName))
                renamed.append(n);
            else if (!hasNew)
                renamed.append(newName);
        names = renamed;
        ++changed;
    }
    if (changed)
        sessions_.Touch();
    return changed;
}

TSiteDatabase::TRecoveryRenames TSiteDatabase::RenameNodeInRecoveries(const QString &oldNameRef,
                                                                      const QString &newNameRef)
{
    const QString oldName = oldNameRef;
    const QString newName = newNameRef;
    TRecoveryRenames changed;
    for (const auto &entry : recoveries_)
        if (sameName(entry->NodeName, oldName) && !IsQuickConnectionReading(entry->NodeName, entry->ReportFile)) {
            entry->NodeName = newName;
            changed.Communication = true;
        }
    for (const auto &entry : kzbRecoveries_)
        if (sameName(entry->NodeName, oldName) && !IsQuickConnectionReading(entry->NodeName, entry->ReportFile)) {
            entry->NodeName = newName;
            changed.Loader = true;
        }
    if (changed.Communication)
        recoveries_.Touch();
    if (changed.Loader)
        kzbRecoveries_.Touch();
    return changed;
}

TSiteDatabase::TRecoveryNode TSiteDatabase::RecoveryNode(const TRecovDescr &entry) const
{
    int index = -1;
    if (IsQuickConnectionReading(entry.NodeName, entry.ReportFile))
        return TRecoveryNode::Found;
    if (!FindNode(entry.NodeName, index))
        return TRecoveryNode::Gone;
    // Instance 1 writes the Sites Map: another copy's map may be older than the
    // file, and a node renamed or deleted there since is no longer this entry's.
    if (instanceNumber_ == 1 || !QFileInfo(SitesFileName()).isReadable())
        return TRecoveryNode::Found;
    TSiteDatabase onDisk(programFolder_, instanceNumber_, kzbLoaderPath_);
    const TLoadOutcome outcome = onDisk.LoadSitesFile();
    if (outcome != TLoadOutcome::Complete && outcome != TLoadOutcome::Partial)
        return TRecoveryNode::Found;
    if (!onDisk.FindNode(entry.NodeName, index))
        return TRecoveryNode::Gone;
    // The name alone may have moved: the node is known by what a rename keeps.
    const TNodeDescr &node = *onDisk.Nodes()[index];
    const bool sameLine = LineKey(node.Com, node.Ras, 0) == LineKey(entry.Com, entry.Ras, 0)
                          && node.Com.NodeId == entry.Com.NodeId;
    return sameLine ? TRecoveryNode::Found : TRecoveryNode::Another;
}

bool IsQuickConnectionReading(const QString &nodeName, const QString &reportFile)
{
    static const QRegularExpression quickReport(QStringLiteral("^Quick_\\d{6}_\\d{4}(_\\d+)?\\.[^./]*$"));
    return nodeName == QLatin1String("Quick") && quickReport.match(QFileInfo(reportFile).fileName()).hasMatch();
}

// --- Reading lines ----------------------------------------------------------------

bool TSiteDatabase::CutField(QString &line, QString &field)
{
    const qsizetype p = line.indexOf(QLatin1Char(';'));
    if (p < 0)
        return false;
    field = line.left(p);
    line.remove(0, p + 1);
    return !field.isEmpty();
}

int TSiteDatabase::ParseSiteRecord(const QString &line, TSiteFile file)
{
    const qsizetype p = line.indexOf(QLatin1Char(';'));
    if (p <= 0)
        return RecordStop; // no keyword: the caller stops reading
    const QStringView keyword = QStringView(line).left(p);
    const QString rest = line.mid(p + 1);
    switch (file) {
    case TSiteFile::Sites:
    case TSiteFile::Sessions:
        // The two site files share one reader: an older file set keeps nodes in
        // "sessioni.dat", and such a line is stored like one of "anagrafe.dat".
        if (keyword == kGroupKeyword)
            return ParseGroupRecord(rest);
        if (keyword == kNodeKeyword)
            return ParseNodeRecord(rest);
        if (keyword == kSessionKeyword)
            return ParseSessionRecord(rest);
        if (keyword == kRecoveryKeyword)
            return ParseRecoveryRecord(rest);
        if (keyword == kKzbRecoveryKeyword)
            return ParseKzbRecoveryRecord(rest);
        break;
    case TSiteFile::Recovery:
        if (keyword == kRecoveryKeyword)
            return ParseRecoveryRecord(rest);
        break;
    case TSiteFile::KzbRecovery:
        if (keyword == kKzbRecoveryKeyword)
            return ParseKzbRecoveryRecord(rest);
        break;
    }
    return RecordSkipped;
}

int TSiteDatabase::ParseGroupRecord(QString line)
{
    if (!addWithCheck(groups_.IsFull()))
        return RecordStop;
    auto group = std::make_unique<TGroupDescr>();
    FieldReader r(line);
    // Group lines carry a marker only before a name that reads as one: any other
    // first field is the name ("VERSION 9.9" is a valid group name).
    readLeadingName(r, 23, group->Name, false);
    r.text(group->ParentName);
    r.text(group->Description);
    groups_.Add(std::move(group));
    return RecordStored;
}

int TSiteDatabase::ParseNodeRecord(QString line)
{
    if (!addWithCheck(nodes_.IsFull()))
        return RecordStop;
    auto node = std::make_unique<TNodeDescr>();
    setRasDefaults(node->Ras);
    FieldReader r(line);
    const int version = readLeadingName(r, 23, node->Name);
    if (version == kUnknownVersion)
        return RecordSkipped;
    r.text(node->GroupName);
    r.text(node->Description);
    r.text(node->ArchivesSeed);
    r.text(node->ArchivesPath);
    readCom(r, node->Com);
    if (version >= 22)
        readRas(r, node->Ras);
    nodes_.Add(std::move(node));
    return RecordStored;
}

int TSiteDatabase::ParseSessionRecord(QString line)
{
    if (!addWithCheck(sessions_.IsFull()))
        return RecordStop;
    auto session = std::make_unique<TSessionDescr>();
    TSessionDescr &s = *session;
    FieldReader r(line);
    const int version = readLeadingName(r, 23, s.Name);
    if (version == kUnknownVersion)
        return RecordSkipped;
    r.text(s.Description);
    r.text(s.SetupFile);
    r.text(s.LogFile);
    r.text(s.RunBefore);
    r.text(s.RunAfter);
    r.flag(s.Active);
    r.flag(s.SendSetup);
    r.flag(s.LogEnabled);
    r.integer(s.ModuleType, 0, 3);
    r.integer(s.DateKind);
    r.integer(s.Days);
    r.integer(s.EveryHours);
    r.integer(s.Hour, 0, 65535);
    r.integer(s.Minute, 0, 65535);

    const int archives = version ? kArchiveCount : kArchiveCount - 1;
    const bool vqm = s.ModuleType == mtVQM;
    for (int i = 0; i < archives; ++i) {
        qint32 v = 0;
        r.integer(v);
        s.ReadArchive[static_cast<size_t>(i)] = v != 0;
        s.ReadIfEvents[static_cast<size_t>(i)] = vqm && v > 1;
    }
    r.flag(s.EraseAfterRead);

    // Lines older than 2.3 are run by no instance.
    s.Instance = version >= 23 ? 1 : 0;
    s.Retries = 3;
    s.Kzb.NewCampaign = 1;

    // From the node count on, a field that is not a number where a number belongs
    // marks the oldest layout: it and the fields after it, up to the first empty
    // one, are node names, and the loader settings take their defaults.
    bool oldest = false;
    auto numberOrOldest = [&](QStringView field, qint64 &value) {
        if (toNumber(field, value))
            return true;
        if (field.isEmpty())
            return false;
        oldest = true;
        s.NodeNames.append(field.toString());
        QString more;
        while (r.next(more) && !more.isEmpty())
            s.NodeNames.append(more);
        return false;
    };
    auto numberField = [&](qint64 &value) {
        QStringView f;
        return r.next(f) && numberOrOldest(f, value);
    };

    qint64 count = 0;
    QStringView f;
    if (r.next(f) && numberOrOldest(f, count)) {
        for (qint64 i = 0; i < count; ++i) {
            QString name;
            if (!r.next(name))
                break;
            s.NodeNames.append(name);
        }
    }
    if (!oldest && r.atEnd()) {
        // The line ends before its loader block.
        setLoaderDefaults(s.Kzb);
    } else if (!oldest) {
        qint64 v = 0;
        if (numberField(v))
            s.Kzb.InsertIntoKzb = v != 0;
        if (!oldest) {
            readLoaderTexts(r, s.Kzb);
        }
        if (!oldest && numberField(v))
            s.Kzb.RemoteConnection = v != 0;
        if (!oldest && numberField(v))
            s.Kzb.UseIPAddress = v != 0;
        if (!oldest && numberField(v))
            s.SyncClock = v != 0;
        if (!oldest && version >= 23) {
            if (numberField(v) && v >= 0 && v <= 100)
                s.Instance = static_cast<qint32>(v);
            if (!oldest && numberField(v) && v >= 1 && v <= 100)
                s.Retries = static_cast<qint32>(v);
            if (!oldest && numberField(v))
                s.Kzb.NewCampaign = v != 0;
        }
    }
    if (oldest) {
        setLoaderDefaults(s.Kzb);
        s.Kzb.NewCampaign = 0;
        s.SyncClock = 0;
        s.Instance = 0;
        s.Retries = 3;
    }

    bool anyIfEvents = false;
    for (int i = 0; i < kArchiveCount - 1; ++i)
        anyIfEvents = anyIfEvents || s.ReadIfEvents[static_cast<size_t>(i)];
    s.SmartMode = (anyIfEvents && s.ReadArchive[kEventsArchive]) || s.ReadIfEvents[kArchiveCount - 1];

    sessions_.Add(std::move(session));
    return RecordStored;
}

int TSiteDatabase::ParseRecoveryRecord(QString line)
{
    if (!addWithCheck(recoveries_.IsFull()))
        return RecordStop;
    auto entry = std::make_unique<TRecovDescr>();
    TRecovDescr &e = *entry;
    setRasDefaults(e.Ras);
    setLoaderDefaults(e.Kzb);
    e.Kzb.NewCampaign = 1;

    FieldReader r(line);
    const int version = readLeadingName(r, 24, e.ReportFile);
    if (version == kUnknownVersion)
        return RecordSkipped;
    r.text(e.NodeName);
    r.text(e.NodeDescription);
    r.text(e.SerialNumber);
    r.text(e.FirmwareVersion);
    r.integer(e.ModuleType, 0, 3);
    if (!version && e.ModuleType == mtVQM)
        return RecordDropped; // an old VQM reading cannot be resumed

    const int archives = version ? kArchiveCount : kArchiveCount - 1;
    r.flags(e.ReadArchive, archives);
    r.flags(e.ArchiveDone, archives);
    // The progress of the current archive: every counted block brought at least
    // one byte. Counts that cannot be are both dropped, and the archive is read
    // again from its start.
    qint32 blocks = -1;
    qint32 bytes = -1;
    r.integer(blocks);
    r.integer(bytes);
    if (blocks >= 0 && bytes >= 0 && blocks <= bytes) {
        e.BlocksRead = blocks;
        e.BytesRead = bytes;
    }
    r.integer(e.ArchiveSize, 0, std::numeric_limits<qint32>::max());
    r.flags(e.ArchiveRecorder, archives);
    r.flag(e.RecorderOn);
    r.dateTime(e.ReadingTime);
    readCom(r, e.Com);
    r.flag(e.EraseAfterRead);
    for (int i = archiveFileCount(e.ModuleType, version != 0); i > 0; --i) {
        QString name;
        if (!r.next(name))
            break;
        // The archives are written into the report's folder under these names.
        if (HasFolderPart(name))
            return RecordSkipped;
        e.ArchiveFiles.append(name);
    }

    QStringView insert;
    if (r.next(insert) && !insert.isEmpty()) {
        qint64 v = 0;
        if (toNumber(insert, v))
            e.Kzb.InsertIntoKzb = v != 0;
        readLoaderTexts(r, e.Kzb);
        r.flag(e.Kzb.RemoteConnection);
        r.flag(e.Kzb.UseIPAddress);
    }
    r.flag(e.FirstRecorderOn);
    r.flags(e.FirstArchiveRecorder, archives);
    if (version >= 22)
        readRas(r, e.Ras);
    if (version >= 24) {
        r.flag(e.SmartMode);
        r.flags(e.ReadIfEvents, kArchiveCount);
        r.integers(e.ContainerBytes, kArchiveCount, 0);
        r.flag(e.Kzb.NewCampaign);
        r.text(e.FullSerialNumber);
        r.flag(e.ArchiveCut);
        r.text(e.HandOffAck);
        r.text(e.SessionName);
    }
    // The serial number as the writer leaves it: its first characters (at most
    // what the unit's text field keeps), then, only where that lacks some, the
    // whole number (at most what an identification answer carries), which begins
    // with them. An edited line that breaks this would join one unit's data to
    // another's reading, or carry a field no unit can send: it is set aside.
    if (e.SerialNumber.size() > kSerialFieldLength || e.FullSerialNumber.size() > kSerialNumberMaxLength
        || (!e.FullSerialNumber.isEmpty() && e.FullSerialNumber.left(kSerialFieldLength) != e.SerialNumber))
        return RecordSkipped;
    recoveries_.Add(std::move(entry));
    return RecordStored;
}

int TSiteDatabase::ParseKzbRecoveryRecord(QString line)
{
    if (!addWithCheck(kzbRecoveries_.IsFull()))
        return RecordStop;
    auto entry = std::make_unique<TRecovKZBDescr>();
    TRecovKZBDescr &e = *entry;
    FieldReader r(line);
    QStringView marker;
    r.next(marker); // not examined
    r.flag(e.RemoteConnection);
    r.flag(e.UseIPAddress);
    r.text(e.RemotePCName);
    r.text(e.RemoteIPAddress);
    r.text(e.Database);
    r.text(e.Username);
    r.text(e.Rolename);
    r.text(e.Password);
    r.text(e.SessionName);
    r.text(e.SessionDescription);
    r.text(e.NodeName);
    r.text(e.NodeDescription);
    r.text(e.SerialNumber);
    r.integer(e.ModuleType, 0, 3);
    r.text(e.ReportFile);
    r.flag(e.NewCampaign);
    r.integer(e.Instance);
    r.text(e.AcknowledgeFile);
    r.dateTime(e.LoaderTime);
    r.integer(e.ExitCode);
    r.text(e.ErrorMessage);
    r.integers(e.ArchiveResults, kArchiveCount);
    kzbRecoveries_.Add(std::move(entry));
    return RecordStored;
}

// --- Writing lines ----------------------------------------------------------------

QString TSiteDatabase::FormatGroupRecord(const TGroupDescr &group)
{
    LineWriter w(kGroupKeyword);
    // Group lines carry no marker, unless the name would be read as one.
    if (IsGroupLineMarker(group.Name))
        w.raw(kSiteVersion);
    w.text(group.Name);
    w.text(group.ParentName);
    w.text(group.Description);
    return w.take();
}

QString TSiteDatabase::FormatNodeRecord(const TNodeDescr &node, QString *secretError)
{
    LineWriter w(kNodeKeyword);
    w.raw(kSiteVersion);
    w.text(node.Name);
    w.text(node.GroupName);
    w.text(node.Description);
    w.text(node.ArchivesSeed);
    w.text(node.ArchivesPath);
    writeCom(w, node.Com);
    writeRas(w, node.Ras);
    return w.take(secretError);
}

QString TSiteDatabase::FormatSessionRecord(const TSessionDescr &s)
{
    LineWriter w(kSessionKeyword);
    w.raw(kSiteVersion);
    w.text(s.Name);
    w.text(s.Description);
    w.text(s.SetupFile);
    w.text(s.LogFile);
    w.text(s.RunBefore);
    w.text(s.RunAfter);
    w.flag(s.Active);
    w.flag(s.SendSetup);
    w.flag(s.LogEnabled);
    w.integer(s.ModuleType);
    w.integer(s.DateKind);
    w.integer(s.Days);
    w.integer(s.EveryHours);
    w.integer(s.Hour);
    w.integer(s.Minute);
    for (size_t i = 0; i < kArchiveCount; ++i) {
        if (s.ModuleType == mtVQM && s.ReadIfEvents[i])
            w.integer(3);
        else
            w.flag(s.ReadArchive[i]);
    }
    w.flag(s.EraseAfterRead);
    w.integer(s.NodeNames.size());
    for (const QString &name : s.NodeNames)
        w.text(name);
    writeLoaderBlock(w, s.Kzb);
    w.flag(s.SyncClock);
    w.integer(s.Instance);
    w.integer(s.Retries);
    w.flag(s.Kzb.NewCampaign);
    return w.take();
}

QString TSiteDatabase::FormatRecoveryRecord(const TRecovDescr &e, QString *secretError)
{
    LineWriter w(kRecoveryKeyword);
    w.raw(kRecoveryVersion);
    w.text(e.ReportFile);
    w.text(e.NodeName);
    w.text(e.NodeDescription);
    w.text(e.SerialNumber);
    w.text(e.FirmwareVersion);
    w.integer(e.ModuleType);
    w.flags(e.ReadArchive);
    w.flags(e.ArchiveDone);
    w.integer(e.BlocksRead);
    w.integer(e.BytesRead);
    w.integer(e.ArchiveSize);
    w.flags(e.ArchiveRecorder);
    w.flag(e.RecorderOn);
    w.dateTime(e.ReadingTime);
    writeCom(w, e.Com);
    w.flag(e.EraseAfterRead);
    // Exactly as many names as the reader takes for the module, so that the
    // fields after them stay in place.
    const int files = archiveFileCount(e.ModuleType, true);
    for (int i = 0; i < files; ++i)
        w.text(i < e.ArchiveFiles.size() ? e.ArchiveFiles.at(i) : QString());
    writeLoaderBlock(w, e.Kzb);
    w.flag(e.FirstRecorderOn);
    w.flags(e.FirstArchiveRecorder);
    writeRas(w, e.Ras);
    w.flag(e.SmartMode);
    w.flags(e.ReadIfEvents);
    w.integers(e.ContainerBytes);
    w.flag(e.Kzb.NewCampaign);
    // The whole serial number, only where the field above lacks some of it, the
    // mark of a cut archive, the answer of a hand-off no loader entry holds and
    // the session's name, each only up to the last one set: last, where a reader
    // that does not know them stops before them.
    const bool fullSerial = !e.FullSerialNumber.isEmpty() && e.FullSerialNumber != e.SerialNumber;
    const bool session = !e.SessionName.isEmpty();
    const bool handOff = session || !e.HandOffAck.isEmpty();
    const bool cut = handOff || e.ArchiveCut;
    if (cut || fullSerial)
        w.text(fullSerial ? e.FullSerialNumber : QString());
    if (cut)
        w.flag(e.ArchiveCut);
    if (handOff)
        w.text(e.HandOffAck);
    if (session)
        w.text(e.SessionName);
    return w.take(secretError);
}

QString TSiteDatabase::FormatKzbRecoveryRecord(const TRecovKZBDescr &e)
{
    LineWriter w(kKzbRecoveryKeyword);
    w.raw(kRecoveryVersion);
    w.flag(e.RemoteConnection);
    w.flag(e.UseIPAddress);
    w.text(e.RemotePCName);
    w.text(e.RemoteIPAddress);
    w.text(e.Database);
    w.text(e.Username);
    w.text(e.Rolename);
    w.text(e.Password);
    w.text(e.SessionName);
    w.text(e.SessionDescription);
    w.text(e.NodeName);
    w.text(e.NodeDescription);
    w.text(e.SerialNumber);
    w.integer(e.ModuleType);
    w.text(e.ReportFile);
    w.flag(e.NewCampaign);
    w.integer(e.Instance);
    w.text(e.AcknowledgeFile);
    w.dateTime(e.LoaderTime);
    w.integer(e.ExitCode);
    w.text(e.ErrorMessage);
    w.integers(e.ArchiveResults);
    return w.take();
}

// --- Files ------------------------------------------------------------------------

QString TSiteDatabase::SitesFileName() const { return programFolder_ + QStringLiteral("anagrafe.dat"); }
QString TSiteDatabase::SessionsFileName() const { return programFolder_ + QStringLiteral("sessioni.dat"); }
QString TSiteDatabase::RecoveryFileName() const
{
    return programFolder_ + Format(QStringLiteral("recovery_S%d.dat"), {instanceNumber_});
}
QString TSiteDatabase::KzbRecoveryFileName() const
{
    return programFolder_ + Format(QStringLiteral("recoveryKZB_S%d.dat"), {instanceNumber_});
}

namespace {

// Whether a line starts with one of its file's own keywords.
bool ownKeyword(TSiteFile file, const char *line, qsizetype length)
{
    const QByteArrayView text(line, length);
    const auto is = [&text](const QString &keyword) { return text.startsWith(keyword.toLatin1() + ';'); };
    switch (file) {
    case TSiteFile::Sites: return is(kGroupKeyword) || is(kNodeKeyword);
    case TSiteFile::Sessions: return is(kSessionKeyword);
    case TSiteFile::Recovery: return is(kRecoveryKeyword);
    case TSiteFile::KzbRecovery: return is(kKzbRecoveryKeyword);
    }
    return false;
}

// A name as a line holds it once written (LineWriter::text): two names that differ
// only where the writer changes them are the same name in the file.
QString writtenName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char(';'))
            c = QLatin1Char(',');
    return out;
}

// Removes, from slot `from` on, each record whose name an earlier record has
// (without regard to case, as the look-ups compare): the first one read wins.
// The number removed.
template <typename T>
int dropRepeatedNames(TSiteTable<T> &table, int from)
{
    QSet<QString> seen;
    int removed = 0;
    for (int i = 0; i < table.Count();) {
        const QString key = writtenName(table[i]->Name).toCaseFolded();
        if (i >= from && seen.contains(key)) {
            table.Delete(i);
            ++removed;
            continue;
        }
        seen.insert(key);
        ++i;
    }
    return removed;
}

// Removes, from slot `from` on, each group that is its own ancestor (its parent
// names lead back to it): such a group has no place in the tree. Parents are
// found by their exact name (as written), as the tree places them. The number
// removed.
int dropGroupCycles(TSiteTable<TGroupDescr> &groups, int from)
{
    const int count = groups.Count();
    QHash<QString, int> slotOf;
    for (int i = 0; i < count; ++i)
        if (const QString name = writtenName(groups[i]->Name); !slotOf.contains(name))
            slotOf.insert(name, i);
    const auto parentOf = [&](int i) {
        const QString &parent = groups[i]->ParentName;
        return parent.isEmpty() ? -1 : slotOf.value(writtenName(parent), -1);
    };
    // Each group has at most one parent: walk up from every group not yet seen,
    // and a walk that meets its own path has found a cycle.
    enum : quint8 { Unseen, OnPath, Done };
    std::vector<quint8> state(static_cast<size_t>(count), Unseen);
    std::vector<bool> inCycle(static_cast<size_t>(count), false);
    std::vector<int> path;
    for (int start = 0; start < count; ++start) {
        path.clear();
        int i = start;
        while (i >= 0 && state[static_cast<size_t>(i)] == Unseen) {
            state[static_cast<size_t>(i)] = OnPath;
            path.push_back(i);
            i = parentOf(i);
        }
        if (i >= 0 && state[static_cast<size_t>(i)] == OnPath)
            for (auto it = std::find(path.begin(), path.end(), i); it != path.end(); ++it)
                inCycle[static_cast<size_t>(*it)] = true;
        for (int p : path)
            state[static_cast<size_t>(p)] = Done;
    }
    int removed = 0;
    for (int i = count - 1; i >= from; --i)
        if (inCycle[static_cast<size_t>(i)]) {
            groups.Delete(i);
            ++removed;
        }
    return removed;
}

} // namespace

int TSiteDatabase::setAsideMisfits(TSiteFile file, int groupsFrom, int nodesFrom, int sessionsFrom)
{
    const int sites = dropRepeatedNames(groups_, groupsFrom) + dropRepeatedNames(nodes_, nodesFrom)
                      + dropGroupCycles(groups_, groupsFrom);
    const int sessions = dropRepeatedNames(sessions_, sessionsFrom);
    // A record of another file's kind was counted already, as its line.
    return (file == TSiteFile::Sites ? sites : 0) + (file == TSiteFile::Sessions ? sessions : 0);
}

TLoadOutcome TSiteDatabase::loadFile(const QString &fileName, TSiteFile which, bool reportDrops)
{
    bool &keepBackup = keepBackup_[static_cast<int>(which)];
    setAside_[static_cast<int>(which)] = 0;
    QFile file(fileName);
    if (!file.exists())
        return TLoadOutcome::Missing;
    if (IsSpecialFile(fileName)) {
        // Nothing of it can be read, and a FIFO would hold every later read or
        // copy of it: it is moved aside and the file starts anew.
        const QString aside = SetFileAside(fileName);
        if (aside != fileName) {
            ShowError(Format(IDS_FILE_NOT_REGULAR_SET_ASIDE, {fileName, NotARegularFileText(), aside}));
            return TLoadOutcome::Missing;
        }
    }
    QString why;
    if (!OpenRegularFile(file, &why)) {
        // Whatever the file holds must survive the next rewrite.
        keepBackup = true;
        ShowError(Format(IDS_FILE_READ_ERROR, {fileName, why}));
        return TLoadOutcome::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    // A line that is not stored lives on only in the old file.
    bool lost = false;
    int &setAside = setAside_[static_cast<int>(which)];
    // Records that this load stored but that cannot stand as read: a name read
    // before, or a group that is its own ancestor. They are set aside like a
    // line that could not be read.
    const int groupsFrom = groups_.Count(), nodesFrom = nodes_.Count(), sessionsFrom = sessions_.Count();
    const auto setAsideMisfitRecords = [&] {
        const int misfits = setAsideMisfits(which, groupsFrom, nodesFrom, sessionsFrom);
        setAside += misfits;
        return misfits > 0;
    };
    bool dropShown = false;
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? size : end + 1;
        if (end < 0)
            end = size;
        qsizetype len = end - start;
        if (len > 0 && data[start + len - 1] == '\r')
            --len;
        const int result = ParseSiteRecord(fromAnsi(data + start, len), which);
        if (result == RecordStop) {
            keepBackup = true;
            // This line and the ones after it are not read.
            for (const QByteArray &rest : bytes.mid(start).split('\n'))
                setAside += !rest.trimmed().isEmpty();
            setAsideMisfitRecords();
            return TLoadOutcome::Stopped;
        }
        if (result == RecordDropped && reportDrops && !dropShown) {
            dropShown = true;
            ShowError(LoadStr(IDS_RECOVERY_VQM_DROPPED));
        }
        // A line stored in another file's table is written back only with that
        // table's file: until then it lives on in the old file as well.
        if (result != RecordStored || !ownKeyword(which, data + start, len)) {
            lost = true;
            ++setAside;
        }
        start = next;
    }
    if (setAsideMisfitRecords())
        lost = true;
    keepBackup = lost;
    return lost ? TLoadOutcome::Partial : TLoadOutcome::Complete;
}

TLoadOutcome TSiteDatabase::LoadSitesFile()
{
    groups_.Clear();
    nodes_.Clear();
    const TLoadOutcome outcome = loadFile(SitesFileName(), TSiteFile::Sites, false);
    if (outcome == TLoadOutcome::Missing) {
        auto root = std::make_unique<TGroupDescr>();
        root->Name = LoadStr(IDS_ROOT_GROUP_NAME);
        groups_.Add(std::move(root));
    }
    return outcome;
}

TLoadOutcome TSiteDatabase::LoadSessionsFile()
{
    sessions_.Clear();
    return loadFile(SessionsFileName(), TSiteFile::Sessions, false);
}

TLoadOutcome TSiteDatabase::LoadRecoveryFile()
{
    recoveries_.Clear();
    return loadFile(RecoveryFileName(), TSiteFile::Recovery, true);
}

TLoadOutcome TSiteDatabase::LoadKzbRecoveryFile()
{
    kzbRecoveries_.Clear();
    return loadFile(KzbRecoveryFileName(), TSiteFile::KzbRecovery, true);
}

namespace {

// Appends to `into` the lines of the file at `path` that `into` lacks (all of
// them when `into` is empty, as they stand); a missing file adds nothing when
// `mayBeMissing`. False with the reason when it cannot be read.
bool joinFileLines(const QString &path, QByteArray &into, QString &reason, bool mayBeMissing)
{
    QFile file(path);
    if (mayBeMissing && !file.exists())
        return true;
    if (!OpenRegularFile(file, &reason))
        return false;
    const QByteArray bytes = file.readAll();
    if (into.isEmpty()) {
        into = bytes;
        return true;
    }
    const auto lineOf = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    QSet<QByteArray> held;
    for (const QByteArray &line : into.split('\n'))
        held.insert(lineOf(line));
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = lineOf(raw);
        if (line.isEmpty() || held.contains(line))
            continue;
        if (!into.endsWith('\n'))
            into += "\r\n";
        into += line + "\r\n";
        held.insert(line);
    }
    return true;
}

} // namespace

bool TSiteDatabase::saveFile(const QString &fileName, TSiteFile which, const QString &content, bool showErrors,
                             QString *errorText, const QString &secretError)
{
    bool &keepBackup = keepBackup_[static_cast<int>(which)];
    QString error;
    // Only the sites file holds no secret in a form others could use.
    const TFileAccess access = which == TSiteFile::Sites ? TFileAccess::Shared : TFileAccess::Private;
    if (keepBackup && QFile::exists(fileName)) {
        // The last load stopped early: the lines it did not read live only in the
        // old file, so it is kept, as privately as the file itself, before it is
        // replaced.
        // A ".bak" there already holds what an earlier start set aside: the old
        // file's lines join it, each line once.
        const QString backup = fileName + QStringLiteral(".bak");
        QString reason;
        QByteArray kept;
        const bool read = joinFileLines(backup, kept, reason, true) && joinFileLines(fileName, kept, reason, false);
        if (!read || !SaveFileContents(backup, kept, access, &reason))
            error = Format(IDS_FILE_BACKUP_ERROR, {fileName, backup, reason});
    }
    if (error.isEmpty()) {
        QString reason;
        // A restart takes its kept readings and failed hand-offs from the recovery
        // files: their new name must survive a power cut too.
        const bool recovery = which == TSiteFile::Recovery || which == TSiteFile::KzbRecovery;
        if (!SaveFileContents(fileName, toAnsi(content), access, &reason,
                              recovery ? TFileSync::Durable : TFileSync::Now)) {
            error = Format(IDS_FILE_WRITE_ERROR, {fileName, reason});
        } else {
            keepBackup = false;
            // Written, but without a password that could not be protected.
            if (!secretError.isEmpty())
                error = Format(IDS_SECRET_NOT_SAVED, {secretError});
        }
    }
    if (!error.isEmpty()) {
        if (errorText)
            *errorText = error;
        if (showErrors)
            ShowError(error);
        return false;
    }
    if (errorText)
        errorText->clear();
    return true;
}

namespace {

template <typename T, typename F>
void appendLines(QString &content, const TSiteTable<T> &table, F format)
{
    for (const auto &record : table) {
        content += format(*record);
        content += QStringLiteral("\r\n");
    }
}

} // namespace

bool TSiteDatabase::SaveSitesFile(QString *errorText)
{
    if (errorText)
        errorText->clear();
    nodes_.Touch(); // the site map was changed (nodes are edited in place)
    if (instanceNumber_ != 1)
        return true; // only instance 1 changes the site files
    QString content, secretError;
    appendLines(content, groups_, FormatGroupRecord);
    appendLines(content, nodes_, [&secretError](const TNodeDescr &n) { return FormatNodeRecord(n, &secretError); });
    return saveFile(SitesFileName(), TSiteFile::Sites, content, true, errorText, secretError);
}

bool TSiteDatabase::SaveSessionsFile(QString *errorText, bool showErrors)
{
    if (errorText)
        errorText->clear();
    sessions_.Touch(); // the sessions were changed (they are edited in place)
    if (instanceNumber_ != 1)
        return true;
    QString content;
    appendLines(content, sessions_, FormatSessionRecord);
    return saveFile(SessionsFileName(), TSiteFile::Sessions, content, showErrors, errorText);
}

bool TSiteDatabase::SaveRecoveryFile(QString *errorText, bool showErrors)
{
    QString content, secretError;
    appendLines(content, recoveries_,
                [&secretError](const TRecovDescr &e) { return FormatRecoveryRecord(e, &secretError); });
    return saveFile(RecoveryFileName(), TSiteFile::Recovery, content, showErrors, errorText, secretError);
}

bool TSiteDatabase::SaveKzbRecoveryFile(QString *errorText)
{
    QString content;
    appendLines(content, kzbRecoveries_, FormatKzbRecoveryRecord);
    return saveFile(KzbRecoveryFileName(), TSiteFile::KzbRecovery, content, false, errorText);
}

} // namespace tw
