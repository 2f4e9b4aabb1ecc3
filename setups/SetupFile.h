#pragma once
// Setup files (".cfg"): one setup record image, nothing else. Reading clamps the
// file to the record (missing bytes zero, extra bytes ignored), brings older VQM
// records to the current size and checks the header text; writing replaces the
// file atomically (temporary file, then rename).
//
// Records in memory hold calendar years. TRS and VQM files hold two-digit years:
// readers expand them, writers store them modulo 100 in the written image only.
#include "setups/FlkSetup.h"
#include "setups/PwhSetup.h"
#include "setups/TrsSetup.h"
#include "setups/VqmSetup.h"

#include <QString>

#include <variant>

namespace tw {

// A setup record of any module type.
using SetupRecord = std::variant<TPWHSetup, TTRSSetup, TVQMSetup, TFLKSetup>;

int SetupRecordModuleType(const SetupRecord &record);
// The new record of a module type (PWH, TRS, VQM defaults; FLK header only);
// false for an unknown type.
bool MakeDefaultSetupRecord(int moduleType, SetupRecord &out);

// Who reads: the editors (their VQM upgrade rule; a wrong header is "Invalid Setup
// file format.") or the transfers to a unit (the transfer rule; "Invalid Setup
// type.").
enum class SetupReader { Editor, Transfer };

enum class SetupFileStatus { Ok, CannotOpen, CannotRead, WrongHeader, CannotWrite, UnknownType };

struct SetupFileResult {
    SetupFileStatus status = SetupFileStatus::Ok;
    QString errorText; // the message for the user; empty when ok

    bool ok() const { return status == SetupFileStatus::Ok; }
    explicit operator bool() const { return ok(); }
};

// Reads a setup file into the record. On any failure the record is left as it was.
SetupFileResult ReadSetupFile(const QString &path, TPWHSetup &record, SetupReader reader);
SetupFileResult ReadSetupFile(const QString &path, TTRSSetup &record, SetupReader reader);
SetupFileResult ReadSetupFile(const QString &path, TVQMSetup &record, SetupReader reader);
SetupFileResult ReadSetupFile(const QString &path, TFLKSetup &record, SetupReader reader);
SetupFileResult ReadSetupFile(const QString &path, int moduleType, SetupRecord &record, SetupReader reader);

// The exact bytes a setup file holds for the record: TRS and VQM with two-digit
// years and their checksums (TRS: both words, by RecordChecksum for the editor,
// by SetupChecksum for a setup received from a unit; VQM: the word at 733 by
// RecordChecksum for the editor, the unit's own word kept for a received setup).
// PWH and FLK: the record as it is.
QByteArray SetupFileImage(const SetupRecord &record, SetupOrigin origin);

// A setup file name as a save dialog gives it: ".cfg" added when it has no
// extension.
QString WithSetupExtension(const QString &name);

// Writes the file image of the record, replacing the file only when the whole
// image was written.
SetupFileResult WriteSetupFile(const QString &path, const SetupRecord &record, SetupOrigin origin);

} // namespace tw
