#pragma once
// For tests of the common dialogs: where the last one was asked to start, whether
// a prompter answered it or not.
#include <QString>

namespace tw {

struct FilePromptStart {
    QString kind; // "open", "save" or "folder"
    QString dir;  // a folder, or a file in it (the dialog then starts on that file)
};
const FilePromptStart &lastFilePrompt();

} // namespace tw
