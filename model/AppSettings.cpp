/*
 * Loads and saves the program's settings through the Registry store, one key group at a time. Each
 * load starts every field at its default (a default-constructed TAppSettings for the preferences)
 * and takes a stored value only when its key opens, dropping out-of-range integers back to the
 * default. Each save opens every key for writing, notes in `all` any key that could not be opened
 * or any secret that could not be stored, keeps going, and always ends with one sync of the store.
 * The TCP password goes through RevealSecret on load and StoreSecret on save. Plain
 * factory-password and access-code values are protected in place on save.
 */
#include "model/AppSettings.h"

#include "model/MainSite.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QUrl>

namespace tw {

namespace {
// Key paths named once so the loads and the saves open the same keys.
const QString kQuickConnectKey = QStringLiteral("System\\Quick Connect");
const QString kQuickConnectTcpKey = QStringLiteral("System\\Quick Connect tcp");
const QString kArchivesPathKey = QStringLiteral("System\\Archives Path");
const QString kDisplayColorKey = QStringLiteral("System\\Display Color");
const QString kLoginInfoKey = QStringLiteral("System\\Login Info");
const QString kModelKey = QStringLiteral("Model");
const QString kPreferencesKey = QStringLiteral("Preferences");
const QString kKzbLoaderKey = QStringLiteral("KZBLoader");
const QString kColorErrLogKey = QStringLiteral("ColorErrLog");
const QString kLanguageKey = QStringLiteral("Language");
const QString kDataBlockKey = QStringLiteral("Preferences\\Data Block");

// Value names are 1-based: index 0 gives "Item1", index 2 gives "Item3".
QString itemName(int i) { return QStringLiteral("Item%1").arg(i + 1); }

// The store's write; when it fails, *error (unless it already says something)
// tells the operator that the file keeps what it held.
bool syncSettings(Registry &reg, QString *error)
{
    QString reason;
    if (reg.Sync(&reason))
        return true;
    // A message already set, such as a secret that could not be stored, is kept rather than
    // replaced by the save error.
    if (error && error->isEmpty())
        *error = Registry::SaveErrorText(reason);
    return false;
}

// Out-of-range values go back to the default, not to the nearest bound: with low 1, high 20 and
// def 5, a stored 25 gives 5, not 20.
int inRange(int value, int low, int high, int def) { return value >= low && value <= high ? value : def; }

// Reads one value with its key opened and closed around it.
template <typename Read>
void readValue(Registry &reg, const QString &key, Read read)
{
    // When the key cannot be opened, read is not called, so whatever default the caller put in its
    // variable stands.
    if (reg.OpenKeyReadOnly(key)) {
        read();
        reg.CloseKey();
    }
}
} // namespace

QColor ColorFromRef(int colorRef)
{
    // Red is in the low byte, green in the next, blue in the third, and the top byte is ignored:
    // 0x00336699 gives red 0x99, green 0x66, blue 0x33.
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

// The inverse of ColorFromRef: alpha is dropped and the top byte is always 0.
int ColorToRef(const QColor &color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

// Index 1 gives "ITA"; every other index, including out-of-range ones, gives "ENU".
QString LanguageCode(int index) { return index == 1 ? QStringLiteral("ITA") : QStringLiteral("ENU"); }

// Only index 0 counts as available; LoadPreferences uses this to put any other stored LocaleID
// back to the default.
bool LanguageAvailable(int index) { return index == 0; }

QString LocaleOverrideValueName(const QString &executablePath)
{
    // Every character outside letters, digits and "-._~" becomes a %XX escape, so the value name
    // has no backslashes: "C:\a b" gives "C%3A%5Ca%20b".
    return QString::fromLatin1(QUrl::toPercentEncoding(executablePath));
}

TAppSettings TAppSettings::Defaults() { return TAppSettings(); }

void TAppSettings::LoadSystemSettings(const QString &programFolder)
{
    Registry reg;

    // Reset first, so that if the key is missing the defaults stand rather than values from an
    // earlier load.
    QuickConnect = TComDescr();
    if (reg.OpenKeyReadOnly(kQuickConnectKey)) {
        QuickConnect.ModemName = FitField(reg.ReadString(QStringLiteral("ModemName")), kModemNameSize);
        QuickConnect.TelNumber = FitField(reg.ReadString(QStringLiteral("TelNumber")), kTelNumberSize);
        QuickConnect.ComPort = reg.ReadInteger(QStringLiteral("ComPort"), 0);
        // A stored -1 is read as 0, the same as an absent value.
        if (QuickConnect.ComPort == -1)
            QuickConnect.ComPort = 0;
        QuickConnect.BaudRate = reg.ReadInteger(QStringLiteral("BaudRate"), 3);
        QuickConnect.Parity = reg.ReadInteger(QStringLiteral("Parity"), 0);
        QuickConnect.Flow = reg.ReadInteger(QStringLiteral("Flow"), 0);
        QuickConnect.Modem = reg.ReadBool(QStringLiteral("Modem"), false) ? 1 : 0;
        QuickConnect.NodeId = reg.ReadInteger(QStringLiteral("NodeId"), 1);
        QuickConnect.FastProtocol = reg.ReadBool(QStringLiteral("FastProtocol"), false) ? 1 : 0;
        reg.CloseKey();
    }

    // The folder is appended to directly, so programFolder is expected to end with a separator.
    ArchivePaths = QStringList{programFolder + QStringLiteral("Archives")};
    if (reg.OpenKeyReadOnly(kArchivesPathKey)) {
        // Once the key opens, the default is dropped: only non-empty items are kept, and a key
        // whose items are all empty gives an empty list.
        ArchivePaths.clear();
        for (int i = 0; i < kArchivePathItems; ++i) {
            const QString item = reg.ReadString(itemName(i));
            if (!item.isEmpty())
                ArchivePaths << item;
        }
        reg.CloseKey();
    }

    ReverseColors = true;
    if (reg.OpenKeyReadOnly(kDisplayColorKey)) {
        ReverseColors = reg.ReadBool(QStringLiteral("Reverse"), true);
        reg.CloseKey();
    }

    KzbLoaderPath = DefaultKzbLoaderPath();
    if (reg.OpenKeyReadOnly(kLoginInfoKey)) {
        KzbLoaderPath = reg.ReadString(QStringLiteral("KzbLoaderPath"), KzbLoaderPath);
        reg.CloseKey();
    }
    // A separator is added in the path's own style: "C:\Tools" becomes "C:\Tools\", "/opt/kzb"
    // becomes "/opt/kzb/", and an empty path becomes "/".
    if (!KzbLoaderPath.endsWith(QLatin1Char('\\')) && !KzbLoaderPath.endsWith(QLatin1Char('/')))
        KzbLoaderPath += KzbLoaderPath.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');

    ModelType = 2;
    if (reg.OpenKeyReadOnly(kModelKey)) {
        ModelType = reg.ReadInteger(QStringLiteral("ModelType"), 2);
        reg.CloseKey();
    }

    QuickConnectTcp = TRasDescr();
    // Set before the key is read so that it is also the fallback for a missing "tcpipser" value.
    QuickConnectTcp.tcpipser = ReadDefaultPppAddress();
    if (reg.OpenKeyReadOnly(kQuickConnectTcpKey)) {
        TRasDescr &r = QuickConnectTcp;
        r.tcpmode = reg.ReadInteger(QStringLiteral("tcpmode"), 1);
        r.tcpipeth = reg.ReadString(QStringLiteral("tcpipeth"), kDefaultLanAddress);
        r.tcpipser = reg.ReadString(QStringLiteral("tcpipser"), r.tcpipser);
        r.tcpuserid = FitField(reg.ReadString(QStringLiteral("tcpuserid")), kRasTextSize);
        // A plain value left by an older version is taken as it stands; one that
        // cannot be decrypted in this run is kept as it was read.
        const QString stored = reg.ReadString(QStringLiteral("tcppassword"));
        QString plain;
        // When revealing fails, the stored text is kept in tcppasswordKept so that
        // SaveSystemSettings can hand it back to StoreSecret instead of losing it.
        r.tcppasswordKept = RevealSecret(stored, plain) ? QString() : stored;
        r.tcppassword = FitField(plain, kRasTextSize);
        r.tcptelephone = FitField(reg.ReadString(QStringLiteral("tcptelephone")), kRasTextSize);
        r.tcpsavepass = reg.ReadBool(QStringLiteral("tcpsavepass"), false) ? 1 : 0;
        r.tcpusetel = reg.ReadBool(QStringLiteral("tcpusetel"), false) ? 1 : 0;
        r.tcppbEntry = FitField(reg.ReadString(QStringLiteral("tcppbEntry")), kRasTextSize);
        reg.CloseKey();
    }
}

void TAppSettings::LoadPreferences()
{
    Registry reg;
    // Each field of d holds its default, used both as the fallback when a value is missing and as
    // the replacement for an out-of-range one.
    const TAppSettings d;
    // Each value opens and closes its own key, so one unreadable key affects only the values under
    // it.
    const auto flag = [&reg](const QString &key, const QString &name, bool def) {
        bool v = def;
        readValue(reg, key, [&] { v = reg.ReadBool(name, def); });
        return v;
    };
    const auto integer = [&reg](const QString &key, const QString &name, int def) {
        int v = def;
        readValue(reg, key, [&] { v = reg.ReadInteger(name, def); });
        return v;
    };
    Detailed = flag(kPreferencesKey, QStringLiteral("Detailed"), d.Detailed);
    BackCompatibility = flag(kPreferencesKey, QStringLiteral("BackCompatibility"), d.BackCompatibility);
    StartMode = flag(kPreferencesKey, QStringLiteral("StartMode"), d.StartMode);
    ActivateInstances = flag(kPreferencesKey, QStringLiteral("ActivateInstances"), d.ActivateInstances);
    Hide = flag(kPreferencesKey, QStringLiteral("Hide"), d.Hide);
    SyncKZBLoader = flag(kPreferencesKey, QStringLiteral("SyncKZBLoader"), d.SyncKZBLoader);
    MaxLogfile = inRange(integer(kPreferencesKey, QStringLiteral("MaxLogfile(KBytes)"), d.MaxLogfile), 1, 1000,
                         d.MaxLogfile);
    LogPageTab = inRange(integer(kPreferencesKey, QStringLiteral("LogPageTab"), d.LogPageTab), 1, 7,
                         d.LogPageTab);
    TimeOutKZBLoader = inRange(integer(kPreferencesKey, QStringLiteral("TimeOutKZBLoader"), d.TimeOutKZBLoader),
                               1, 20, d.TimeOutKZBLoader);
    CheckDuplicates = flag(kKzbLoaderKey, QStringLiteral("CheckDuplicates"), d.CheckDuplicates);
    ModemAuto = flag(kPreferencesKey, QStringLiteral("ModemAuto"), d.ModemAuto);
    ColorErrLog = integer(kColorErrLogKey, QStringLiteral("Color"), d.ColorErrLog);
    // The language shown and stored is the one in use.
    LocaleID = integer(kLanguageKey, QStringLiteral("LocaleID"), d.LocaleID);
    if (!LanguageAvailable(LocaleID))
        LocaleID = d.LocaleID;
    const int size = integer(kDataBlockKey, QStringLiteral("Size"), d.DataBlockSize);
    // Zero or a negative size gives the default; a larger size is capped at kMaxDataBlockSize
    // before it is narrowed to 16 bits.
    DataBlockSize = static_cast<quint16>(size <= 0 ? d.DataBlockSize : qMin(size, kMaxDataBlockSize));
    // Cleared first so that, without an "Alerts" key, the list stays empty rather than keeping an
    // earlier value.
    AlertsAllowFrom.clear();
    readValue(reg, QStringLiteral("Alerts"), [&] { AlertsAllowFrom = reg.ReadString(QStringLiteral("AllowFrom")); });
}

bool TAppSettings::SaveSystemSettings(QString *error) const
{
    Registry reg;
    // Stays true only if every group's key opens and every secret is stored; a failed group does
    // not stop the later ones.
    bool all = true;
    if (reg.OpenKey(kQuickConnectKey, true)) {
        const TComDescr &c = QuickConnect;
        reg.WriteString(QStringLiteral("ModemName"), FitField(c.ModemName, kModemNameSize));
        reg.WriteString(QStringLiteral("TelNumber"), FitField(c.TelNumber, kTelNumberSize));
        reg.WriteInteger(QStringLiteral("ComPort"), c.ComPort);
        reg.WriteInteger(QStringLiteral("BaudRate"), c.BaudRate);
        reg.WriteInteger(QStringLiteral("Parity"), c.Parity);
        reg.WriteInteger(QStringLiteral("Flow"), c.Flow);
        reg.WriteBool(QStringLiteral("Modem"), c.Modem != 0);
        reg.WriteInteger(QStringLiteral("NodeId"), c.NodeId);
        reg.WriteBool(QStringLiteral("FastProtocol"), c.FastProtocol != 0);
        reg.CloseKey();
    } else {
        all = false;
    }
    if (reg.OpenKey(kArchivesPathKey, true)) {
        for (int i = 0; i < kArchivePathItems; ++i)
            reg.WriteString(itemName(i), i < ArchivePaths.size() ? ArchivePaths[i] : QString());
        reg.CloseKey();
    } else {
        all = false;
    }
    if (reg.OpenKey(kDisplayColorKey, true)) {
        reg.WriteBool(QStringLiteral("Reverse"), ReverseColors);
        reg.CloseKey();
    } else {
        all = false;
    }
    if (reg.OpenKey(kLoginInfoKey, true)) {
        reg.WriteString(QStringLiteral("KzbLoaderPath"), KzbLoaderPath);
        reg.CloseKey();
    } else {
        all = false;
    }
    if (reg.OpenKey(kModelKey, true)) {
        reg.WriteInteger(QStringLiteral("ModelType"), ModelType);
        reg.CloseKey();
    } else {
        all = false;
    }
    if (reg.OpenKey(kQuickConnectTcpKey, true)) {
        const TRasDescr &r = QuickConnectTcp;
        reg.WriteInteger(QStringLiteral("tcpmode"), r.tcpmode);
        reg.WriteString(QStringLiteral("tcpipeth"), r.tcpipeth);
        reg.WriteString(QStringLiteral("tcpipser"), r.tcpipser);
        reg.WriteString(QStringLiteral("tcpuserid"), FitField(r.tcpuserid, kRasTextSize));
        QString stored, secretError;
        // The kept, undecryptable value goes back to StoreSecret together with the password as it
        // now stands.
        if (!StoreSecret(FitField(r.tcppassword, kRasTextSize), r.tcppasswordKept, stored, secretError)) {
            all = false;
            if (error)
                *error = Format(IDS_SECRET_NOT_SAVED, {secretError});
        }
        reg.WriteString(QStringLiteral("tcppassword"), stored);
        reg.WriteString(QStringLiteral("tcptelephone"), FitField(r.tcptelephone, kRasTextSize));
        reg.WriteBool(QStringLiteral("tcpsavepass"), r.tcpsavepass != 0);
        reg.WriteBool(QStringLiteral("tcpusetel"), r.tcpusetel != 0);
        reg.WriteString(QStringLiteral("tcppbEntry"), FitField(r.tcppbEntry, kRasTextSize));
        reg.CloseKey();
    } else {
        all = false;
    }
    // A code typed into the store by hand (or left by an older version) is plain
    // until here. One that cannot be protected stays as it is: emptied, it would
    // stand for the default.
    for (const TSecretSetting *secret : {&kFactoryPasswordSetting, &kAccessCodeSetting}) {
        if (!reg.OpenKeyReadOnly(secret->Key))
            continue;
        const QString value = reg.ReadString(secret->Name);
        reg.CloseKey();
        // Empty values and values already protected are left alone.
        if (value.isEmpty() || IsProtectedSecret(value))
            continue;
        QString stored, secretError;
        if (!ProtectSecret(value, stored, secretError)) {
            all = false;
            if (error)
                *error = Format(IDS_CODE_NOT_PROTECTED, {secretError});
            continue;
        }
        // The key is opened for writing only after protection succeeds, so a failed protection
        // leaves the stored plain value as it was.
        if (reg.OpenKey(secret->Key, true)) {
            // The write comes before `&& all`, so it still happens when an earlier step has
            // already failed.
            all = reg.WriteString(secret->Name, stored) && all;
            reg.CloseKey();
        } else {
            all = false;
        }
    }
    // The sync comes first, so the store is written even when some key or secret failed.
    return syncSettings(reg, error) && all;
}

bool TAppSettings::SavePreferences(QString *error) const
{
    Registry reg;
    bool all = true;
    // Every value goes out as an integer, so the boolean preferences are stored as 0 or 1.
    const auto write = [&reg, &all](const QString &key, const QString &name, int value) {
        if (reg.OpenKey(key, true)) {
            reg.WriteInteger(name, value);
            reg.CloseKey();
        } else {
            all = false;
        }
    };
    write(kPreferencesKey, QStringLiteral("Detailed"), Detailed);
    write(kPreferencesKey, QStringLiteral("BackCompatibility"), BackCompatibility);
    write(kPreferencesKey, QStringLiteral("StartMode"), StartMode);
    write(kPreferencesKey, QStringLiteral("ActivateInstances"), ActivateInstances);
    write(kPreferencesKey, QStringLiteral("Hide"), Hide);
    write(kPreferencesKey, QStringLiteral("SyncKZBLoader"), SyncKZBLoader);
    write(kPreferencesKey, QStringLiteral("MaxLogfile(KBytes)"), MaxLogfile);
    write(kPreferencesKey, QStringLiteral("LogPageTab"), LogPageTab);
    write(kPreferencesKey, QStringLiteral("TimeOutKZBLoader"), TimeOutKZBLoader);
    write(kKzbLoaderKey, QStringLiteral("CheckDuplicates"), CheckDuplicates);
    write(kPreferencesKey, QStringLiteral("ModemAuto"), ModemAuto);
    write(kColorErrLogKey, QStringLiteral("Color"), ColorErrLog);
    write(kLanguageKey, QStringLiteral("LocaleID"), LocaleID);
    write(kDataBlockKey, QStringLiteral("Size"), DataBlockSize);
    return syncSettings(reg, error) && all;
}

bool TAppSettings::WriteLanguage(int index, const QString &executablePath)
{
    Registry reg;
    if (!reg.OpenKey(kLocaleOverrideKey, true))
        return false;
    // The value name comes from the executable's path, so each executable has its own language
    // entry under the override key.
    const bool ok = reg.WriteString(LocaleOverrideValueName(executablePath), LanguageCode(index));
    reg.CloseKey();
    // The sync runs even when the write failed; the result is true only if both succeed.
    return reg.SyncAndSay() && ok;
}

} // namespace tw
