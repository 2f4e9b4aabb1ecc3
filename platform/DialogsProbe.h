#pragma once
// For tests of the common dialogs: where the last one was asked to start, whether
// a prompter answered it or not.
#include <QString>

#include <functional>

namespace tw {

struct FilePromptStart {
    QString kind; // "open", "save" or "folder"
    QString dir;  // a folder, or a file in it (the dialog then starts on that file)
};
const FilePromptStart &lastFilePrompt();

// For tests: called in place of a real message box or modal dialog that nothing
// answers (no answerer and no runner installed), which would wait for a click
// nobody makes. It gets what the box says (or the dialog's title); the box then
// closes as its close box would. The common dialogs (files, input, print) are left
// out: a test that removes their prompter drives the real one itself.
using UnansweredHandler = std::function<void(const QString &what)>;
void setUnansweredHandler(UnansweredHandler handler);

} // namespace tw
