#pragma once
// The one way the program asks and tells the user something, and runs a modal
// dialog. Every error box, note, question and common dialog goes through here, so
// that tests can answer them without a window and assert on their exact texts.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QDialog;
class QPrinter;
class QWidget;

namespace tw {

enum class MsgType { Warning, Error, Information, Confirmation, Custom };

enum MsgButton : unsigned {
    mbYes = 0x01, mbNo = 0x02, mbOK = 0x04, mbCancel = 0x08,
    mbAbort = 0x10, mbRetry = 0x20, mbIgnore = 0x40,
};
constexpr unsigned mbYesNo = mbYes | mbNo;
constexpr unsigned mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr unsigned mbOKCancel = mbOK | mbCancel;

// Modal results; the numbers are fixed (scripted answers give them as they are).
enum ModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
};

struct MessageRecord {
    MsgType type;
    QString text;
    unsigned buttons;
    int result;
    unsigned defaultButton = 0; // the one Return presses (0: the box's first)
};

// Shows a message box and returns the button chosen (a ModalResult). Closing the box
// without a button gives mrCancel, or mrNo where there is no Cancel button. Return
// presses `defaultButton`, one of `buttons` (0: the first of them).
int MessageDlg(const QString &text, MsgType type, unsigned buttons, unsigned defaultButton = 0);
// Shortcuts: an error box with OK, an information box with OK, a warning with OK.
void ShowError(const QString &text);
void ShowInfo(const QString &text);
void ShowWarning(const QString &text);
// A question with Yes and No; true only on Yes. Return answers `defaultButton`
// (mbNo where Yes loses what cannot be had again).
bool AskYesNo(const QString &text, MsgType type = MsgType::Confirmation, unsigned defaultButton = mbYes);

// While the program starts (its splash form is up), a message that only tells
// (OK alone) is not shown yet: its text goes to the log on standard error at
// once, and its box waits for ShowHeldMessages, which shows the held boxes in
// their order (a message asked meanwhile is shown at once, never on the splash
// form). After EndModalLoops the held boxes are not shown: their texts are in the
// log already.
void HoldMessages();
void ShowHeldMessages();

// The common dialogs. Each returns an empty text when cancelled.
QString PromptOpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
// confirmOverwrite false: the dialog takes an existing file without asking (the
// caller asks its own question).
QString PromptSaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                       bool confirmOverwrite = true);
QString PromptFolder(QWidget *parent, const QString &caption, const QString &dir);

// An input box with a caption, a prompt and one line of text (value in and out);
// true on OK. A maxLength above 0 limits what the line takes.
bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value, int maxLength = 0);

// The print dialog on the printer; true when confirmed.
bool PromptPrint(QWidget *parent, QPrinter &printer);

// Runs a dialog modally and returns its result (QDialog::exec()).
int ExecModal(QDialog *dialog);

// A dialog whose title bar holds a close box and nothing else: the window
// manager draws no minimise or maximise button (a minimised modal dialog would
// leave the program blocked behind nothing to see).
void ShowCloseBoxOnly(QWidget *dialog);
// The same for a dialog that sets its own title-bar flags: its size is fixed when it
// is shown, the window manager is told it offers no minimise (openbox: by the
// window type), and a minimised one comes back at once.
void OfferNoMinimiseOrMaximise(QWidget *dialog);

// An audible beep.
void Beep();

// For a close that nobody watches (a termination signal): ends every message box
// and modal dialog now running, innermost first, as its close box would (a box
// gives the answer of its close box, a dialog is refused, whatever its own steps
// do after that), and shows none from then on: a message goes to the log and
// gets that answer at once, a dialog is refused at once, a file prompt gives no
// name, an input box and the print dialog are cancelled.
void EndModalLoops();
bool ModalLoopsEnded();
// The message boxes and modal dialogs running now, nested ones each counted.
int ModalDepth();

// --- Seams for tests -------------------------------------------------------------
// With an answerer installed, no box is shown: the answerer gives the result.
using MessageAnswerer = std::function<int(const MessageRecord &)>;
void setMessageAnswerer(MessageAnswerer answerer);
// Every box shown or answered since the last clear.
const std::vector<MessageRecord> &messageLog();
void clearMessageLog();

// With a prompter installed, the common dialogs return what it gives.
// kind is "open", "save" or "folder".
using FilePrompter = std::function<QString(const QString &kind, const QString &caption)>;
void setFilePrompter(FilePrompter prompter);

// With an input answerer installed, InputQuery returns what it gives.
using InputAnswerer = std::function<bool(const QString &caption, const QString &prompt, QString &value)>;
void setInputAnswerer(InputAnswerer answerer);

// With a print prompter installed, PromptPrint calls it instead of the print dialog
// (it may point the printer at a PDF file).
using PrintPrompter = std::function<bool(QPrinter &printer)>;
void setPrintPrompter(PrintPrompter prompter);

// With a modal runner installed, ExecModal calls it instead of exec(): it may
// drive the dialog's controls and returns the result the dialog would end with.
// Without a message answerer, a message box is built and handed to it too (its
// result is the button it clicked).
// The dialog counts as running meanwhile (EndModalLoops ends it with done()).
using ModalRunner = std::function<int(QDialog *)>;
void setModalRunner(ModalRunner runner);

// Boxes and dialogs are shown again after EndModalLoops.
void resumeModalLoops();

} // namespace tw
