#pragma once
// A TRS or VQM setup editor on a form never shown, new or opened on a file, and the
// record a save wrote.
#include "SetupSamples.h"
#include "setups/SetupEditor.h"
#include "setups/SetupFile.h"

#include <QTemporaryDir>

#include <memory>

namespace twtest {

template <typename Editor, typename Record>
struct EditorFixture {
    QTemporaryDir dir;
    tw::TSetupFolders folders;

    void reset()
    {
        folders = {dir.path(), dir.path(), dir.path()};
        tw::clearMessageLog();
    }
    std::unique_ptr<Editor> newEditor()
    {
        auto e = std::make_unique<Editor>(nullptr, folders);
        e->NewSetup();
        return e;
    }
    // Opens a file holding these bytes; null when the editor refused it.
    std::unique_ptr<Editor> openBytes(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("setup.cfg"));
        if (!writeRaw(path, bytes))
            return nullptr;
        auto e = std::make_unique<Editor>(nullptr, folders);
        return e->OpenSetupFile(path) ? std::move(e) : nullptr;
    }
    // Opens the file image of the record (two-digit years, as a file holds them).
    std::unique_ptr<Editor> openEditor(const Record &record)
    {
        return openBytes(tw::SetupFileImage(record, tw::SetupOrigin::Editor));
    }
    // Saves the editor's setup and reads the record back from its file.
    static Record savedRecord(Editor &e)
    {
        e.SaveSetupFile();
        Record r;
        r.assign(readAll(e.SetupFileName));
        r.expandYears();
        return r;
    }
};

} // namespace twtest
