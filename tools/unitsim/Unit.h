#pragma once
// The simulated instrument: its state, loaded from a JSON description, and its
// answer to every request.
#include "Display.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <array>

namespace unitsim {

// Module (setup) types; the index of the unit's application modules.
enum ModuleType { Pwh = 0, Trs = 1, Vqm = 2, Flk = 3 };
constexpr int kModuleCount = 4;

const char *moduleName(int type);
int moduleArchiveCount(int type);
int moduleModeCode(int type);           // 3, 4, 16, 8
int moduleFromModeCode(int code);        // -1 when unknown; 0 and 3 both give PWH
int moduleSetupSize(int type);           // unit image size: 1120, 386, 735, 91

// One archive of one module.
struct Archive {
    bool given = false;   // content given by the description, used as it is
    QByteArray content;   // the given content
    quint32 size = 0;     // bytes (generated archives)
    qint32 records = 0;
    quint64 seed = 0;
    bool recording = false;
    QList<quint16> eventCodes; // VQM events archive: codes laid on the records in turn

    quint32 byteSize() const { return given ? quint32(content.size()) : size; }
    // Bytes [offset, offset + length) clipped to the archive.
    QByteArray bytes(int module, int position, quint32 offset, quint32 length) const;
    void erase();
};

struct Module {
    bool present = false;
    QList<Archive> archives;
    QByteArray setupImage; // the unit's image (PWH: 1120 bytes; TRS, VQM, FLK: the record)
    QByteArray setupExtra; // PWH extra image (101 bytes)
    QList<float> measures;      // positional values
    QMap<int, float> pwhByCode; // PWH values by measure code
};

// Decoded request, for fault matching before the request is run.
struct RequestInfo {
    int code = -1;
    bool isBlock = false;
    int archive = -1;
    qint64 block = -1;
};

// Adjustments a fault asks of a block answer.
struct BlockTweak {
    bool wrongBlock = false;
    bool wrongArchive = false;
};

struct Reply {
    bool answered = false;
    QByteArray answer;
    QJsonObject fields; // decoded request fields, for the log
    QString error;      // why there is no answer
    bool reboot = false; // a reboot request: the unit drops its line afterwards
    bool modeChanged = false;
    bool setupDone = false;  // a whole setup has been received
};

class Unit {
public:
    Unit();

    // Loads a description (an empty object gives a power meter). False with a
    // message on a value that cannot be used; unknown keys go to warnings.
    bool load(const QJsonObject &json, const QString &baseDir, QString *error, QStringList *warnings);

    RequestInfo inspect(const QByteArray &request) const;
    Reply handle(const QByteArray &request, const BlockTweak &tweak = {});

    int nodeId() const { return nodeId_; }
    bool fastProtocol() const { return fastProtocol_; }
    int runningModule() const { return running_; }
    int modelCode() const;
    int rebootMs() const { return rebootMs_; }
    // The running module's archive at `position` emptied (as an erase does).
    void emptyArchive(int position);

    // Parts exposed for the tests of the tool and the log.
    QByteArray statusRecord() const;     // 120 bytes
    QByteArray statusAnswerBody() const; // as sent (older VQM layouts are shorter)
    QDateTime clock() const;

private:
    bool loadModules(const QJsonObject &json, const QString &baseDir, QString *error, QStringList *warnings);
    bool loadArchive(const QJsonValue &value, int module, int position, const QString &baseDir, Archive &out, QString *error);
    void defaultArchives(int module);
    void defaultSetups(int module);
    void defaultMeasures(int module);
    bool loadOptions(const QJsonObject &json, QString *error, QStringList *warnings);
    bool loadGsmGps(const QJsonObject &json, const QString &baseDir, QString *error, QStringList *warnings);
    bool loadNetwork(const QJsonObject &json, QString *error, QStringList *warnings);
    bool loadParameters(const QJsonObject &json, QString *error, QStringList *warnings);

    QByteArray optionsAnswer() const;
    QByteArray identificationText() const;
    QByteArray blockAnswer(const RequestInfo &info, int requestedSize, const BlockTweak &tweak, QJsonObject &fields, QString *error);
    QByteArray measuresAnswer(const QByteArray &request, QJsonObject &fields) const;
    QByteArray displayAnswer(int page, QJsonObject &fields);
    QByteArray gpsRecord() const;
    void pressKey(quint8 key, quint8 param);
    void setClock(const QDateTime &when);
    bool featurePresent(int bit) const { return ((featureBits_ >> bit) & 1) == 0; }

    int running_ = Pwh;
    int pwhCode_ = 3;
    int nodeId_ = 1;
    bool fastProtocol_ = false;
    quint64 seed_ = 1;
    int blockSize_ = 8000;
    std::array<Module, kModuleCount> modules_;

    QStringList texts_; // six identification texts

    // Options.
    int optionsLength_ = 32;
    quint8 hardwareByte_ = 0;
    qint8 option1_ = 0;
    qint8 option2_ = 0;
    quint64 featureBits_ = 0;
    int featureLevel_ = -1; // -1: by model
    QByteArray build_;
    bool modelA_ = false;
    bool modelB_ = false;

    int statusLength_ = 120;
    QMap<int, quint8> statusBytes_;

    QDateTime clockBase_;
    QElapsedTimer clockRun_;

    bool setupAnswerFull_ = false;
    bool setupErasesArchives_ = true;
    bool pwhMainReceived_ = false;

    DisplayState display_;

    qint16 gsmState_ = 17;
    QList<qint16> gsmStates_; // states still to answer in turn
    QByteArray gsmProfile_;
    QByteArray gpsRaw_; // 208 bytes when given
    QJsonObject gps_;
    QList<QJsonObject> gpsSequence_; // changes still to make, one a request
    QByteArray gpsProfile_;

    QByteArray callerList_;
    QByteArray network_;    // 54 bytes
    QByteArray parameters_; // 32 bytes
    QByteArray calibration_; // 20 bytes, last received

    int rebootMs_ = 0;
};

} // namespace unitsim
