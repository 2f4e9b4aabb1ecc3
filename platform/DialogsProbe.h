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

// For tests: called in place of a real box or dialog that nothing answers (a
// message box with no answerer, a modal dialog or a common dialog with no runner or
// prompter installed), which would wait for a click nobody makes. It gets what the
// box says (or the dialog's title); the box then closes as its close box would.
using UnansweredHandler = std::function<void(const QString &what)>;
void setUnansweredHandler(UnansweredHandler handler);

} // namespace tw
