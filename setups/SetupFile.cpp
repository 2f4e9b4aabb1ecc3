/*
 * Reads and writes setup files as one record of the module type the caller names. readRecord opens
 * the file, hands its bytes to the decode overload for that record type, checks the header text,
 * and only then copies the record to the caller. The variant overload of ReadSetupFile first
 * builds a default record so that visiting it picks the right record type. SetupFileImage builds
 * the bytes to write, with two-digit years and checksums for TRS and VQM, and WriteSetupFile hands
 * those bytes to SaveFileContents.
 */
#include "setups/SetupFile.h"

#include "model/Utils.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/StringTable.h"
#include "setups/StringIds.h"

#include <QFile>
#include <QFileInfo>

namespace tw {
namespace {

// Merges several lambdas into one visitor, so SetupFileImage can give each record type in the
// variant its own lambda.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without class template argument deduction for aggregates.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

SetupFileResult failure(SetupFileStatus status, QString text)
{
    return {status, std::move(text)};
}

// The same fault gets a different message depending on the reader: the editor's format message, or
// the transfer's type message.
SetupFileResult wrongHeader(SetupReader reader)
{
    return failure(SetupFileStatus::WrongHeader,
                   LoadStr(reader == SetupReader::Editor ? IDS_INVALID_SETUP_FILE_FORMAT : IDS_INVALID_SETUP_TYPE));
}

// The record from the file's bytes by the reader's rule; false when the bytes
// cannot make one.
bool decode(const QByteArray &bytes, TPWHSetup &r, SetupReader)
{
    r.assign(bytes);
    return true;
}
bool decode(const QByteArray &bytes, TTRSSetup &r, SetupReader)
{
    r.assign(bytes);
    r.expandYears();
    return true;
}
bool decode(const QByteArray &bytes, TFLKSetup &r, SetupReader)
{
    r.assign(bytes);
    return true;
}
// The editor rule cannot fail. The transfer rule can reject the bytes, and readRecord then reports
// that as a wrong header.
bool decode(const QByteArray &bytes, TVQMSetup &r, SetupReader reader)
{
    if (reader == SetupReader::Editor)
        r = TVQMSetup::FromEditorData(bytes);
    else if (!TVQMSetup::FromTransferData(bytes, r))
        return false;
    // Years are expanded on both paths. Of the four types, only TRS and VQM expand them here.
    r.expandYears();
    return true;
}

template <typename Record>
SetupFileResult readRecord(const QString &path, Record &out, SetupReader reader)
{
    QFile file(path);
    QString why;
    if (!OpenRegularFile(file, &why))
        return failure(SetupFileStatus::CannotOpen, Format(IDS_SETUP_FILE_OPEN_ERROR, {path, why}));
    // One byte more than the record tells a longer file from one of the exact size.
    const QByteArray bytes = file.read(static_cast<qint64>(Record::Size) + 1);
    if (file.error() != QFileDevice::NoError)
        return failure(SetupFileStatus::CannotRead, Format(IDS_SETUP_FILE_READ_ERROR, {path, file.errorString()}));
    // Decoding into a local record leaves `out` untouched whenever decoding or the header check
    // fails.
    Record record;
    if (!decode(bytes, record, reader))
        return wrongHeader(reader);
    // The header is checked on the decoded record's first Size bytes, against the module type the
    // record type itself carries. It is not checked against what the caller asked for.
    if (!HasSetupHeader(record.data(), Record::Size, Record::ModuleType))
        return wrongHeader(reader);
    out = record;
    // A default result means Ok with an empty message.
    return {};
}

} // namespace

int SetupRecordModuleType(const SetupRecord &record)
{
    // Returns the ModuleType constant of whichever record type the variant holds at the moment.
    return std::visit([](const auto &r) { return std::decay_t<decltype(r)>::ModuleType; }, record);
}

// Returns false for an unknown type and leaves `out` as it was.
bool MakeDefaultSetupRecord(int moduleType, SetupRecord &out)
{
    switch (moduleType) {
    case mtPWH:
        out = TPWHSetup::Defaults();
        return true;
    case mtTRS:
        out = TTRSSetup::Defaults();
        return true;
    case mtVQM:
        out = TVQMSetup::Defaults();
        return true;
    case mtFLK:
        out = TFLKSetup::Defaults();
        return true;
    default:
        return false;
    }
}

SetupFileResult ReadSetupFile(const QString &path, TPWHSetup &record, SetupReader reader)
{
    return readRecord(path, record, reader);
}
SetupFileResult ReadSetupFile(const QString &path, TTRSSetup &record, SetupReader reader)
{
    return readRecord(path, record, reader);
}
SetupFileResult ReadSetupFile(const QString &path, TVQMSetup &record, SetupReader reader)
{
    return readRecord(path, record, reader);
}
SetupFileResult ReadSetupFile(const QString &path, TFLKSetup &record, SetupReader reader)
{
    return readRecord(path, record, reader);
}

SetupFileResult ReadSetupFile(const QString &path, int moduleType, SetupRecord &record, SetupReader reader)
{
    // The default record selects the variant alternative, and so selects which readRecord and
    // decode run for the file.
    SetupRecord fresh;
    if (!MakeDefaultSetupRecord(moduleType, fresh))
        return failure(SetupFileStatus::UnknownType, LoadStr(IDS_INVALID_SETUP_TYPE));
    const SetupFileResult result =
        std::visit([&](auto &r) { return readRecord(path, r, reader); }, fresh);
    // The caller's record changes only on success; on failure it keeps its old value.
    if (result)
        record = fresh;
    return result;
}

QByteArray SetupFileImage(const SetupRecord &record, SetupOrigin origin)
{
    return std::visit(Overloaded{
                          [](const TPWHSetup &r) { return r.toByteArray(); },
                          [](const TFLKSetup &r) { return r.toByteArray(); },
                          [origin](const TTRSSetup &r) {
                              // Works on a copy, so the caller's record keeps its calendar years
                              // and its checksums stay as they were.
                              TTRSSetup image = r.withTwoDigitYears();
                              image.stampChecksums(origin);
                              return image.toByteArray();
                          },
                          [origin](const TVQMSetup &r) {
                              TVQMSetup image = r.withTwoDigitYears();
                              // A VQM checksum is stamped only for the editor's writes; any other
                              // origin writes the word the record already holds.
                              if (origin == SetupOrigin::Editor)
                                  image.stampChecksum();
                              return image.toByteArray();
                          },
                      },
                      record);
}

QString WithSetupExtension(const QString &name)
{
    // For example, "site" becomes "site.cfg", "site.txt" stays as it is, and an empty name stays
    // empty, so a cancelled dialog still reads as empty.
    return name.isEmpty() || !QFileInfo(name).suffix().isEmpty() ? name : name + QStringLiteral(".cfg");
}

SetupFileResult WriteSetupFile(const QString &path, const SetupRecord &record, SetupOrigin origin)
{
    QString error;
    // A default result means the write succeeded.
    if (SaveFileContents(path, SetupFileImage(record, origin), TFileAccess::Shared, &error))
        return {};
    return failure(SetupFileStatus::CannotWrite, Format(IDS_SETUP_FILE_CREATE_ERROR, {path, error}));
}

} // namespace tw
