#pragma once
// Records of the site database: groups, nodes with their serial and TCP/IP
// settings, sessions with their loader settings, and the entries of the two
// recovery lists. Plain value types; the tables of TSiteDatabase (core/MainSite.h)
// own them one by one.
//
// Text is QString in memory. Fields that the instruments and the dial-up layer
// keep as fixed character arrays hold at most (size - 1) characters; the site and
// recovery files are read and written within those limits (FitField). Flags are
// bytes holding 0 or 1.
#include "platform/AnsiText.h"
#include "platform/DateTime.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

namespace tw {

// Sizes of the fixed character fields, terminating NUL included.
constexpr int kModemNameSize = 200;
constexpr int kTelNumberSize = 50;
constexpr int kRasTextSize = 100;

// Archive positions of a reading (archive index 0 to 13).
constexpr int kArchiveCount = 14;
// For a VQM reading, archive index 5 is the Events archive.
constexpr int kEventsArchive = 5;

// The LAN address of a new node and of node lines without TCP/IP fields.
inline const QString kDefaultLanAddress = QStringLiteral("192.168.0.250");

// The text of a fixed character field of `size` bytes: at most size - 1 characters.
inline QString FitField(const QString &text, int size)
{
    return text.size() < size ? text : text.left(size - 1);
}

// A text as the site and recovery files keep it: ";" (their field separator) as
// "," and a line break as a blank.
inline QString SiteFileText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c == QLatin1Char(';'))
            c = QLatin1Char(',');
        else if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    return out;
}

// A unit's serial number as it is compared, wherever it comes from (the unit, a
// recovery entry read back, a recorder note): control characters count as blanks
// (as in every text a unit gives), blanks around it do not count, and it reads as
// the recovery list writes it. Empty when it does not identify a unit: the unit
// gave none, or only blanks and control characters.
inline QString ComparableSerial(const QString &serial) { return SiteFileText(BlankControls(serial)).trimmed(); }

using TArchiveFlags = std::array<quint8, tw::kArchiveCount>;
using TArchiveValues = std::array<qint32, tw::kArchiveCount>;

// A group of the site map.
struct TGroupDescr {
    QString Name;        // unique over groups, nodes and sessions
    QString ParentName;  // empty for a root group
    QString Description;
};

// Serial and modem settings of a node, a recovery entry and the quick connection.
// The field names are also the setting names of the quick connection.
struct TComDescr {
    QString ModemName;      // char[200]: the modem line that dials when Modem is set
    QString TelNumber;      // char[50]
    qint32 ComPort = 0;     // 0 (COM1) to 15
    qint32 BaudRate = 3;    // 0..8: 1200 2400 4800 9600 19200 28800 33600 38400 57600
    qint32 Parity = 0;      // 0 none, 1 odd, 2 even
    qint32 Flow = 0;        // 0 none, 1 XON/XOFF, 2 hardware
    quint8 Modem = 0;       // dialled through a modem
    qint32 NodeId = 1;      // frame address 1..254
    quint8 FastProtocol = 0; // transparent framing

    friend bool operator==(const TComDescr &, const TComDescr &) = default;
};

// TCP/IP and dial-up settings of a node, a recovery entry and the quick connection.
// The field names are also the setting names of the quick connection.
// tcppassword is held in plain form in memory only; files keep it protected. A
// protected password that cannot be decrypted in this run (the key file refused)
// is empty here and kept in tcppasswordKept, to be written back as it was read
// until a new password replaces it.
struct TRasDescr {
    qint32 tcpmode = 1;                   // 0 serial/modem, 1 LAN, 2 dial-up (PPP)
    QString tcpipeth = tw::kDefaultLanAddress; // LAN address, dotted text
    QString tcpipser;                     // address behind the dial-up connection
    QString tcpuserid;                    // char[100]
    QString tcppassword;                  // char[100]
    QString tcptelephone;                 // char[100], used when tcpusetel is set
    quint8 tcpsavepass = 0;
    quint8 tcpusetel = 0;
    QString tcppbEntry;                   // char[100]: phonebook entry for mode 2
    QString tcppasswordKept;              // the stored form of an unreadable password

    friend bool operator==(const TRasDescr &, const TRasDescr &) = default;
};

// The line that the settings of a node, a recovery entry or the quick connection
// open, as one text: the LAN address and port, the address behind the dial-up
// connection, the number the modem dials or the serial port, the last two with
// the frame address. Settings with one key open the same line.
inline QString LineKey(const TComDescr &com, const TRasDescr &ras, quint16 lanPort)
{
    switch (ras.tcpmode) {
    case 1: // LAN
        return QStringLiteral("lan:") + ras.tcpipeth.trimmed().toLower() + QLatin1Char(':') + QString::number(lanPort);
    case 2: // dial-up
        return QStringLiteral("ras:") + ras.tcpipser.trimmed().toLower();
    default:
        if (com.Modem)
            return QStringLiteral("tel:") + com.TelNumber.trimmed() + QLatin1Char('/') + QString::number(com.NodeId);
        return QStringLiteral("com:") + QString::number(com.ComPort) + QLatin1Char('/') + QString::number(com.NodeId);
    }
}

// One instrument.
struct TNodeDescr {
    QString Name;          // unique
    QString GroupName;     // the group that holds the node
    QString Description;
    QString ArchivesSeed;  // prefix of the node's archive and report file names
    QString ArchivesPath;  // folder of the node's readings; (seed, path) is unique
    TComDescr Com;
    TRasDescr Ras;
};

// Loader settings of a session and of a recovery entry.
struct TKzbDescr {
    quint8 InsertIntoKzb = 0;    // hand the readings to the loader
    quint8 RemoteConnection = 0;
    quint8 UseIPAddress = 0;
    QString LoaderProgram;       // full path of the loader program
    QString RemotePCName;
    QString RemoteIPAddress;
    QString Database;
    QString Username;
    QString Rolename;
    QString Password;            // always EncryptToHex text, never plain
    quint8 NewCampaign = 1;

    friend bool operator==(const TKzbDescr &, const TKzbDescr &) = default;
};

// A scheduled session.
struct TSessionDescr {
    QString Name;           // unique
    QString Description;
    QString SetupFile;
    QString LogFile;
    QString RunBefore;
    QString RunAfter;
    QStringList NodeNames;  // in visiting order
    quint8 Active = 0;
    quint8 SendSetup = 0;
    quint8 LogEnabled = 0;
    qint32 ModuleType = 0;  // 0 PWH, 1 TRS, 2 VQM, 3 FLK
    qint32 DateKind = 0;    // 0 every day, 1 days of the week, 2 day of the month
    qint32 Days = 0;        // kind 1: bit 0 Sunday .. bit 6 Saturday; kind 2: 1..31, 0 = last
    qint32 EveryHours = 0;  // 0 once a day at Hour:Minute, else every Hour hours
    quint16 Hour = 0;
    quint16 Minute = 0;
    TArchiveFlags ReadArchive{};
    quint8 EraseAfterRead = 0;
    quint8 SyncClock = 0;
    qint32 Instance = 1;    // 1..100; 0: no instance runs it
    qint32 Retries = 3;     // attempts per node, 1..100
    TArchiveFlags ReadIfEvents{}; // VQM: read only when events occurred
    quint8 SmartMode = 0;   // read the Events archive first
    TKzbDescr Kzb;
};

// One entry of the running session's node list.
struct TSessionNode {
    QString NodeName;
    qint32 AttemptsLeft = 0;
    quint8 Failed = 0;
    QString RecoveryKey; // ReportFile of the node's reading record
    // The attempt waits for its unit or device since then, on the engine's
    // monotonic clock in milliseconds (-1: it does not wait).
    qint64 WaitSince = -1;
    // The serial number the node's unit last identified itself with in this run:
    // its lock is looked at before the line is opened again.
    QString UnitSerial;
};

// An entry of the communication recovery list: a reading that failed or stopped
// part-way, and the record of a reading in progress.
struct TRecovDescr {
    QString ReportFile;       // full path of the reading report; the entry's key
    QString NodeName;
    QString NodeDescription;
    QString SerialNumber;     // as others read it: at most its first 15 characters
    QString FullSerialNumber; // the whole number the unit gave (empty: SerialNumber is whole)
    QString FirmwareVersion;
    qint32 ModuleType = 0;
    TArchiveFlags ReadArchive{};
    TArchiveFlags ArchiveDone{};
    qint32 BlocksRead = 0;
    qint32 BytesRead = 0;
    qint32 ArchiveSize = 0;
    TArchiveFlags FirstArchiveRecorder{};
    quint8 FirstRecorderOn = 0;
    TArchiveFlags ArchiveRecorder{};
    quint8 RecorderOn = 0;
    TDateTime ReadingTime = 0;
    TComDescr Com;
    quint8 EraseAfterRead = 0;
    QStringList ArchiveFiles; // final file name per archive position
    TKzbDescr Kzb;
    TRasDescr Ras;
    TArchiveFlags ReadIfEvents{};
    quint8 SmartMode = 0;
    TArchiveValues ContainerBytes{}; // VQM: bytes of each archive in the container
    // The unit no longer holds the bytes read of the current archive (it gave that
    // archive smaller, or empty, when the reading went on): its partial file is
    // their only copy, and they are never continued.
    quint8 ArchiveCut = 0;
    // The acknowledge file of a hand-off of this reading that the loader was
    // started on and that no loader recovery entry holds (its wait given up while
    // that list was full): its answer says whether the loader has the reading.
    QString HandOffAck;
    // The session that made the reading (empty: a manual reading).
    QString SessionName;
};

// An entry of the loader recovery list: a hand-off to the loader that failed.
struct TRecovKZBDescr {
    quint8 RemoteConnection = 0;
    quint8 UseIPAddress = 0;
    QString RemotePCName;
    QString RemoteIPAddress;
    QString Database;
    QString Username;
    QString Rolename;
    QString Password;          // EncryptToHex text
    QString SessionName;
    QString SessionDescription;
    QString NodeName;
    QString NodeDescription;
    QString SerialNumber;
    qint32 ModuleType = 0;
    QString ReportFile;        // the entry's key
    quint8 NewCampaign = 0;
    qint32 Instance = 0;
    QString AcknowledgeFile;
    quint8 CheckDuplicates = 0; // not kept in the file
    TDateTime LoaderTime = 0;
    qint32 ExitCode = 0;
    QString ErrorMessage;
    TArchiveValues ArchiveResults{};
};

// While Active is set, the next loader job names ReportFile as its report.
struct TKZBLoaderInsert {
    quint8 Active = 0;
    QString ReportFile;
};

} // namespace tw
