#pragma once
// The program's settings, read from the settings store (tw::Registry) once at
// start-up and written back when the program closes (system settings) or when the
// preferences dialog is confirmed (preferences). Every copy of the program shares
// them: the last writer wins.
//
// Keys, below the program's root:
//   "System\Quick Connect"      QuickConnect (TComDescr)
//   "System\Quick Connect tcp"  QuickConnectTcp (TRasDescr; "tcppassword" protected)
//   "System\Archives Path"      ArchivePaths ("Item1".."Item5")
//   "System\Display Color"      "Reverse"
//   "System\Login Info"         "KzbLoaderPath"
//   "Model"                     "ModelType"
//   "Preferences"               "Detailed" ... "ModemAuto"
//   "KZBLoader"                 "CheckDuplicates"
//   "ColorErrLog"               "Color" (a colour as 0x00BBGGRR)
//   "Language"                  "LocaleID"
//   "Preferences\Data Block"    "Size"
//   "Alerts"                    "AllowFrom"
//   "Unit"                      "FactoryPassword" (protected)
//   "Calibration"               "AccessCode" (protected)
#include "model/SiteRecords.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace tw {

constexpr int kArchivePathItems = 5;
constexpr int kDefaultMaxLogfile = 200;
constexpr int kDefaultLogPageTab = 7;
constexpr int kDefaultTimeOutKZBLoader = 3;
constexpr int kDefaultColorErrLog = 255; // red
constexpr int kDefaultLocaleID = 0; // English, the language whose texts exist
constexpr int kDefaultDataBlockSize = 8000;
constexpr int kUnitBufferSize = 10000;
// The largest data block: its answer (17 bytes around the data) must fit the
// 10000-byte buffers, also inside a socket message, whose 2-byte length prefix
// shares the buffer.
constexpr int kMaxDataBlockSize = kUnitBufferSize - 17 - 2;

// A colour stored as 0x00BBGGRR, and back.
QColor ColorFromRef(int colorRef);
int ColorToRef(const QColor &color);

// The language codes of the language list: "ENU" for 0, "ITA" for 1, "ENU" else.
QString LanguageCode(int index);
// Whether the texts of the language at `index` of the language list exist: only
// English's (0) do. Another stored language reads as English, the one in use.
bool LanguageAvailable(int index);

// The key of the locale override (value name: the full path of the executable,
// percent-encoded since the store splits names at separators; value: the language
// code). Only English texts exist, so nothing reads it yet.
inline const QString kLocaleOverrideKey = QStringLiteral("Locales");
QString LocaleOverrideValueName(const QString &executablePath);

// A secret of the settings store that is read where it is used (the unit's
// factory password, the calibration access code); a plain value found there is
// protected when the system settings are saved.
struct TSecretSetting {
    QString Key;
    QString Name;
    QString Default; // what an empty or missing value stands for
};
inline const TSecretSetting kFactoryPasswordSetting{QStringLiteral("Unit"), QStringLiteral("FactoryPassword"),
                                                    QStringLiteral("qk")};
inline const TSecretSetting kAccessCodeSetting{QStringLiteral("Calibration"), QStringLiteral("AccessCode"),
                                               QStringLiteral("47395")};

class TAppSettings {
public:
    // System settings.
    TComDescr QuickConnect;
    TRasDescr QuickConnectTcp;
    QStringList ArchivePaths;
    bool ReverseColors = true;
    QString KzbLoaderPath;
    int ModelType = 2;

    // Preferences.
    bool Detailed = true;
    bool BackCompatibility = false;
    bool StartMode = false;
    bool ActivateInstances = false;
    bool Hide = false;
    bool SyncKZBLoader = true;
    int MaxLogfile = kDefaultMaxLogfile; // "MaxLogfile(KBytes)"
    int LogPageTab = kDefaultLogPageTab;
    int TimeOutKZBLoader = kDefaultTimeOutKZBLoader;
    bool CheckDuplicates = false;
    bool ModemAuto = false;
    int ColorErrLog = kDefaultColorErrLog;
    int LocaleID = kDefaultLocaleID;
    quint16 DataBlockSize = kDefaultDataBlockSize;
    // "Alerts\AllowFrom": further senders of events alerts (addresses and subnets,
    // blank- or comma-separated), e.g. a router that translates the units'
    // addresses. Read only: set by the administrator.
    QString AlertsAllowFrom;

    // Reads "System\Quick Connect", "System\Archives Path", "System\Display Color",
    // "System\Login Info", "Model" and "System\Quick Connect tcp", in that order. A
    // missing key leaves its defaults. programFolder ends with a separator.
    void LoadSystemSettings(const QString &programFolder);
    // Reads the preferences; values out of their range keep their default, and the
    // data block size is cut to kMaxDataBlockSize.
    void LoadPreferences();
    // Write the same keys (created when missing), and protect a plain value of
    // the secrets above. False when a key or the store could not be written; the
    // other keys are still written. A password that cannot be protected is written
    // empty, a plain code stays as it was, and *error (when given) says why. A
    // store that cannot be written keeps its file as it was, and *error says so.
    bool SaveSystemSettings(QString *error = nullptr) const;
    bool SavePreferences(QString *error = nullptr) const;
    // Writes the language code of `index` as the locale override of the
    // executable `executablePath`; a save that fails is told to the operator.
    static bool WriteLanguage(int index, const QString &executablePath);

    // The defaults of the preferences (what the registry gives when empty).
    static TAppSettings Defaults();
};

} // namespace tw
