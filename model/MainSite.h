#pragma once
// The site database: the five tables of groups, nodes, sessions and the two
// recovery lists, the look-ups over them, and their text files in the program's
// documents folder ("anagrafe.dat", "sessioni.dat", "recovery_S<n>.dat",
// "recoveryKZB_S<n>.dat").
//
// No widgets here. Messages go through the message service (platform/Dialogs.h).
// The main window owns one TSiteDatabase and forwards its own operations to it.
#include "model/SiteRecords.h"

#include <QString>
#include <memory>
#include <vector>

namespace tw {

// The program's default address of a unit behind a dial-up (PPP) connection, used
// when the setting "Defaults/DefaultPppAddress" is missing.
inline const QString kDefaultPppAddress = QStringLiteral("192.168.55.1");
// Reads the setting "Defaults/DefaultPppAddress" (default kDefaultPppAddress).
QString ReadDefaultPppAddress();

// True for a reading of the quick connection: the node name "Quick" and a
// report named after the seed "Quick" (which no node may have) and the time.
bool IsQuickConnectionReading(const QString &nodeName, const QString &reportFile);

// True when a "Group" line takes `text` for its version marker ("VERSION 2.1" to
// "VERSION 2.3") rather than for the group's name.
bool IsGroupLineMarker(const QString &text);

// The defaults of the loader hand-off and of the programs started beside it, as
// installed on Linux. A stored setting or file keeps what it holds.
// The loader's folder (setting "KzbLoaderPath"): "kzbloader" in the user's home
// folder, with its trailing separator (the loader's job files are written there).
QString DefaultKzbLoaderPath();
// The loader program in that folder, its log viewer there, and the database of new
// sessions and readings.
inline const QString kLoaderProgramName = QStringLiteral("kzbloader");
inline const QString kLogViewerProgramName = QStringLiteral("quillo");
inline const QString kDefaultDatabase = QStringLiteral("/var/lib/kzb/db/kzb.gdb");
// The converter, in the folder of the program's executable.
inline const QString kConverterProgramName = QStringLiteral("vendrix");

// A fixed-capacity table of records, each owned by its slot. Slots 0..Count()-1
// are in use and in order.
template <typename T>
class TSiteTable {
public:
    explicit TSiteTable(int capacity) : capacity_(capacity) { items_.reserve(static_cast<size_t>(capacity)); }

    int Count() const { return static_cast<int>(items_.size()); }
    int Capacity() const { return capacity_; }
    bool IsFull() const { return Count() >= capacity_; }

    // The record in slot i (0 <= i < Count()).
    T *At(int i) const { return items_[static_cast<size_t>(i)].get(); }
    T *operator[](int i) const { return At(i); }

    // Stores a complete record in slot Count(). False (and the record is dropped)
    // when the table is full; no message (TSiteDatabase::Add* show one).
    bool Add(std::unique_ptr<T> record)
    {
        if (IsFull() || !record)
            return false;
        items_.push_back(std::move(record));
        Touch();
        return true;
    }
    // Frees the record in slot i and moves the later records down one slot.
    void Delete(int i)
    {
        items_.erase(items_.begin() + i);
        Touch();
    }
    // Removes the record in slot i without freeing it; later records move down.
    std::unique_ptr<T> Take(int i)
    {
        std::unique_ptr<T> r = std::move(items_[static_cast<size_t>(i)]);
        items_.erase(items_.begin() + i);
        Touch();
        return r;
    }
    void Swap(int i, int j)
    {
        std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
        Touch();
    }
    void Clear()
    {
        items_.clear();
        Touch();
    }
    // Changes with every change of the table, and with Touch() (records edited in
    // place, then saved): what is built from the records is built again.
    quint64 Generation() const { return generation_; }
    void Touch() { ++generation_; }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    int capacity_;
    std::vector<std::unique_ptr<T>> items_;
    quint64 generation_ = 0;
};

// How a load ended. After any outcome but Missing and Complete, the next rewrite of
// the file first keeps the old one as "<name>.bak".
enum class TLoadOutcome {
    Missing,    // no file
    Complete,   // every line read and stored
    Partial,    // read to its end, but lines were skipped or dropped
    Stopped,    // stopped early (an empty or keyword-less line, or a full table)
    Unreadable, // the file exists but could not be read (an error box was shown)
};

// The four data files. Each is written with its own record keywords only: "Group"
// and "Node" lines the sites file, "Session" lines the sessions file, "Recovery"
// and "RecoveryKZB" lines the two recovery files. The two site files read every
// keyword (an older file set keeps nodes in "sessioni.dat"); the recovery files
// read only their own.
enum class TSiteFile { Sites, Sessions, Recovery, KzbRecovery };

class TSiteDatabase {
public:
    static constexpr int MaxGroups = 1000;
    static constexpr int MaxNodes = 3000;
    static constexpr int MaxSessions = 1000;
    static constexpr int MaxRecoveries = 1000;
    static constexpr int MaxKzbRecoveries = 1000;

    // programFolder: the program's documents folder (a trailing separator is added
    // when missing). The default PPP address is read from the settings here.
    TSiteDatabase(const QString &programFolder, int instanceNumber,
                  const QString &kzbLoaderPath = tw::DefaultKzbLoaderPath());

    // --- What the database takes from the main window -------------------------
    QString ProgramFolder() const { return programFolder_; }
    void SetProgramFolder(const QString &folder);
    int InstanceNumber() const { return instanceNumber_; }
    void SetInstanceNumber(int instance) { instanceNumber_ = instance; }
    // The loader's folder, ending with a separator; old lines without a loader
    // block get KzbLoaderPath() + kLoaderProgramName.
    QString KzbLoaderPath() const { return kzbLoaderPath_; }
    void SetKzbLoaderPath(const QString &path) { kzbLoaderPath_ = path; }
    // The serial-line (PPP) address of new nodes and of lines without TCP/IP fields.
    QString DefaultPppAddress() const { return defaultPppAddress_; }
    void SetDefaultPppAddress(const QString &address) { defaultPppAddress_ = address; }

    // --- Tables ---------------------------------------------------------------
    TSiteTable<TGroupDescr> &Groups() { return groups_; }
    const TSiteTable<TGroupDescr> &Groups() const { return groups_; }
    TSiteTable<TNodeDescr> &Nodes() { return nodes_; }
    const TSiteTable<TNodeDescr> &Nodes() const { return nodes_; }
    TSiteTable<TSessionDescr> &Sessions() { return sessions_; }
    const TSiteTable<TSessionDescr> &Sessions() const { return sessions_; }
    TSiteTable<TRecovDescr> &Recoveries() { return recoveries_; }
    const TSiteTable<TRecovDescr> &Recoveries() const { return recoveries_; }
    TSiteTable<TRecovKZBDescr> &KzbRecoveries() { return kzbRecoveries_; }
    const TSiteTable<TRecovKZBDescr> &KzbRecoveries() const { return kzbRecoveries_; }

    int GroupCount() const { return groups_.Count(); }
    int NodeCount() const { return nodes_.Count(); }
    int SessionCount() const { return sessions_.Count(); }
    int RecoveryCount() const { return recoveries_.Count(); }
    int KzbRecoveryCount() const { return kzbRecoveries_.Count(); }

    // Add a complete record at the end of its table. At capacity: "Structure full."
    // in an error box, nothing added, false.
    bool AddGroup(std::unique_ptr<TGroupDescr> record);
    bool AddNode(std::unique_ptr<TNodeDescr> record);
    bool AddSession(std::unique_ptr<TSessionDescr> record);
    bool AddRecovery(std::unique_ptr<TRecovDescr> record);
    bool AddKzbRecovery(std::unique_ptr<TRecovKZBDescr> record);

    // A new node with the defaults of the node dialog: ArchivesPath =
    // ProgramFolder() + "Archives", COM1 at 9600 baud, node id 1, LAN mode on
    // "192.168.0.250", tcpipser = DefaultPppAddress().
    TNodeDescr NewNodeDefaults() const;

    // --- Look-ups (first match from slot 0; index untouched when none) --------
    // Names compared without regard to case.
    bool FindGroup(const QString &name, int &index) const;
    bool FindNode(const QString &name, int &index) const;
    bool FindSession(const QString &name, int &index) const;
    // Keys compared exactly.
    bool FindRecovery(const QString &key, int &index) const;
    bool FindKzbRecovery(const QString &key, int &index) const;
    // True when a group, node or session has the name; then it has shown
    // "Cannot rename. Name already exists. Input a different name." first.
    bool IsNameInUse(const QString &name) const;
    // The first Active session whose NodeNames holds the node (any case).
    bool FindActiveSessionOfNode(const QString &nodeName, int &index) const;

    // --- Renames carried into the sessions ------------------------------------
    // A renamed node keeps its place in the sessions: every session's NodeNames
    // entry that names oldName (any case, as the look-ups compare) becomes
    // newName. The number of sessions changed (their file is then to be saved).
    int RenameNodeInSessions(const QString &oldName, const QString &newName);
    // The same for the two recovery lists: every entry filed under oldName (any
    // case) is filed under newName, but for the quick connection's readings.
    // Which lists changed (their files are then to be saved).
    struct TRecoveryRenames {
        bool Communication = false;
        bool Loader = false;
    };
    TRecoveryRenames RenameNodeInRecoveries(const QString &oldName, const QString &newName);
    // Where a recovery entry's node is on the Sites Map (the quick connection's
    // readings have none, and are always Found). A copy other than instance 1
    // also looks at the Sites Map file as it is on the disk, where instance 1
    // saves its renames: there the node of the entry's name must still have the
    // entry's line and frame address, else the name now names another node (two
    // renames put it on another unit's node, or the node was given another line).
    enum class TRecoveryNode { Found, Gone, Another };
    TRecoveryNode RecoveryNode(const TRecovDescr &entry) const;
    // True when a recovery entry's node is no longer on the Sites Map.
    bool RecoveryNodeGone(const TRecovDescr &entry) const { return RecoveryNode(entry) == TRecoveryNode::Gone; }

    // --- Line grammar --------------------------------------------------------
    // Takes the text before the first ";" off the front of line. No ";": false,
    // line and field unchanged. Else field gets the text, line the rest, and the
    // result is true only when the text is not empty.
    static bool CutField(QString &line, QString &field);

    // Results of the line parsers.
    static constexpr int RecordStop = 0;    // no keyword or a full table: stop reading
    static constexpr int RecordStored = 1;
    static constexpr int RecordDropped = 2; // an old VQM recovery line
    static constexpr int RecordSkipped = 3; // a keyword `file` does not hold, or a refused line

    // Dispatches one line of `file` by its keyword.
    int ParseSiteRecord(const QString &line, TSiteFile file);
    // Each takes the rest of the line after the keyword.
    int ParseGroupRecord(QString line);
    int ParseNodeRecord(QString line);
    int ParseSessionRecord(QString line);
    int ParseRecoveryRecord(QString line);
    int ParseKzbRecoveryRecord(QString line);

    // The lines the writers write (without the line break). A password that
    // cannot be protected is written empty and *secretError (when given and still
    // empty) says why.
    static QString FormatGroupRecord(const TGroupDescr &group);
    static QString FormatNodeRecord(const TNodeDescr &node, QString *secretError = nullptr);
    static QString FormatSessionRecord(const TSessionDescr &session);
    static QString FormatRecoveryRecord(const TRecovDescr &entry, QString *secretError = nullptr);
    static QString FormatKzbRecoveryRecord(const TRecovKZBDescr &entry);

    // --- Files ----------------------------------------------------------------
    QString SitesFileName() const;       // ProgramFolder() + "anagrafe.dat"
    QString SessionsFileName() const;    // ProgramFolder() + "sessioni.dat"
    QString RecoveryFileName() const;    // ProgramFolder() + "recovery_S<n>.dat"
    QString KzbRecoveryFileName() const; // ProgramFolder() + "recoveryKZB_S<n>.dat"

    // Empties Groups and Nodes and reads "anagrafe.dat"; a missing file gives the
    // one root group "Sites".
    TLoadOutcome LoadSitesFile();
    // Empties Sessions and reads "sessioni.dat"; a missing file leaves it empty.
    TLoadOutcome LoadSessionsFile();
    // Empty their list and read this instance's recovery file. Any outcome but
    // Missing means the file exists (the caller then sorts the recovery lists by
    // date, newest first).
    TLoadOutcome LoadRecoveryFile();
    TLoadOutcome LoadKzbRecoveryFile();
    // The lines of the file's last load that were not stored in its own table
    // (skipped, dropped, or another file's record); the old file keeps them as
    // "<name>.bak" at the next save.
    int SetAsideLines(TSiteFile file) const { return setAside_[static_cast<int>(file)]; }

    // Writers. Each file is written to a temporary file and renamed over the old
    // one. After a load that stopped early, the old file is first kept as
    // "<name>.bak"; a ".bak" there already (what an earlier load set aside) keeps
    // its lines, and the old file's lines that it lacks are added to it. The sessions and recovery files, and their copies, are for the
    // user alone (mode 0600). On failure the result is false and *errorText (when given)
    // gets the reason; the first three also show it in an error box. A password
    // that cannot be protected is a failure too, though the file is written
    // (with that password empty).
    // The two site files are written only by instance 1 (other instances: true,
    // nothing written).
    bool SaveSitesFile(QString *errorText = nullptr);
    bool SaveSessionsFile(QString *errorText = nullptr, bool showErrors = true);
    // showErrors false: no box (the session engine logs the failure).
    bool SaveRecoveryFile(QString *errorText = nullptr, bool showErrors = true);
    // Shows no box (the session engine calls it unattended): the caller logs.
    bool SaveKzbRecoveryFile(QString *errorText = nullptr);

private:
    static constexpr int FileCount = 4;
    TLoadOutcome loadFile(const QString &fileName, TSiteFile file, bool reportDrops);
    bool saveFile(const QString &fileName, TSiteFile file, const QString &content, bool showErrors,
                  QString *errorText, const QString &secretError = QString());
    void setLoaderDefaults(TKzbDescr &kzb) const;
    void setRasDefaults(TRasDescr &ras) const;
    bool addWithCheck(bool full);
    // Removes the records stored from these slots on that cannot stand as read:
    // a group, node or session whose name (any case) an earlier record has, and a
    // group that is its own ancestor. The number removed of the kinds that `file`
    // holds (the others were counted as lines of another file already).
    int setAsideMisfits(TSiteFile file, int groupsFrom, int nodesFrom, int sessionsFrom);

    QString programFolder_;
    int instanceNumber_ = 1;
    QString kzbLoaderPath_;
    QString defaultPppAddress_;

    TSiteTable<TGroupDescr> groups_{MaxGroups};
    TSiteTable<TNodeDescr> nodes_{MaxNodes};
    TSiteTable<TSessionDescr> sessions_{MaxSessions};
    TSiteTable<TRecovDescr> recoveries_{MaxRecoveries};
    TSiteTable<TRecovKZBDescr> kzbRecoveries_{MaxKzbRecoveries};

    // Set when the last load of that file did not take every line: its next
    // rewrite keeps the old file as "<name>.bak" first.
    bool keepBackup_[FileCount] = {};
    int setAside_[FileCount] = {};
};

} // namespace tw
