#include "platform/Dialogs.h"
#include "platform/DialogsProbe.h"

#include "platform/PlainText.h"

#include <QApplication>
#ifdef TW_HAVE_XCB
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#endif
#include <QDebug>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplashScreen>
#include <utility>

namespace tw {
namespace {
MessageAnswerer g_answerer;
FilePrompter g_prompter;
InputAnswerer g_inputAnswerer;
PrintPrompter g_printPrompter;
ModalRunner g_modalRunner;
UnansweredHandler g_unanswered;
std::vector<MessageRecord> g_log;
// The boxes and dialogs running now, innermost last; whether they were ended.
std::vector<QPointer<QDialog>> g_running;
bool g_ended = false;
// Start-up messages held until the splash form is gone.
bool g_holding = false;
std::vector<MessageRecord> g_held;

// A window given the keyboard (a window manager raises it with it), unless it
// has it already, is hidden or minimised, or a modal window above it is up.
void TakeKeyboard(QWidget *window)
{
    const QWidget *modal = QApplication::activeModalWidget();
    if (!window->isVisible() || (window->windowState() & Qt::WindowMinimized) || window->isActiveWindow()
        || (modal && modal != window))
        return;
    window->activateWindow();
}

// On a box or dialog opened while the program has the keyboard: it takes the
// keyboard when it is shown. A window manager may leave it to nothing (openbox
// does so with the dialogs it is told to offer no minimise), and what is typed
// at once would be lost.
class TKeyboardOnShow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once its window system has it on the screen.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            QMetaObject::invokeMethod(
                watched, [w = static_cast<QWidget *>(watched)] { TakeKeyboard(w); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

// Counts a box or dialog as running for its lifetime. Opened from a window that
// had the keyboard, the box or dialog takes it when shown, and that window takes
// it back when it closes: a window manager may give it to none of the program's
// windows then, and Return on the default button would do nothing until a click.
class RunningModal {
public:
    explicit RunningModal(QDialog *dialog) : dialog_(dialog), opener_(QApplication::activeWindow())
    {
        // A dialog that has just lost the keyboard to nothing is still the one
        // the new one comes from.
        if (!opener_ && !g_running.empty() && g_running.back() && g_running.back()->isVisible())
            opener_ = g_running.back().data();
        g_running.emplace_back(dialog);
        if (opener_)
            dialog->installEventFilter(&keyboardOnShow_);
    }
    ~RunningModal()
    {
        g_running.pop_back();
        if (dialog_)
            dialog_->removeEventFilter(&keyboardOnShow_);
        if (opener_ && opener_ != dialog_ && !g_ended)
            TakeKeyboard(opener_.data());
    }
    RunningModal(const RunningModal &) = delete;
    RunningModal &operator=(const RunningModal &) = delete;

private:
    QPointer<QDialog> dialog_;
    QPointer<QWidget> opener_;
    TKeyboardOnShow keyboardOnShow_;
};

QMessageBox::Icon iconOf(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Confirmation: return QMessageBox::Question;
    case MsgType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

QString titleOf(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QStringLiteral("Warning");
    case MsgType::Error: return QStringLiteral("Error");
    case MsgType::Information: return QStringLiteral("Information");
    case MsgType::Confirmation: return QStringLiteral("Confirm");
    case MsgType::Custom: break;
    }
    return QApplication::applicationName();
}

int defaultClose(unsigned buttons)
{
    if (buttons & mbCancel)
        return mrCancel;
    if (buttons & mbNo)
        return mrNo;
    if (buttons & mbOK)
        return mrOk;
    return mrCancel;
}

FilePromptStart g_lastPrompt;

// In a test, a box or modal dialog that nothing answers goes to the handler
// instead of waiting for ever; true when it did.
bool Unanswered(const QString &what)
{
    if (!g_unanswered)
        return false;
    g_unanswered(what);
    return true;
}

QString runFileDialog(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                      QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, bool confirmOverwrite = true)
{
    // A dir that names a file starts in its folder with that file chosen.
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    RunningModal running(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
} // namespace

int MessageDlg(const QString &text, MsgType type, unsigned buttons, unsigned defaultButton)
{
    int result;
    if (g_ended) {
        // Nobody is there to answer: the text goes to the log.
        qWarning().noquote() << titleOf(type) + QStringLiteral(": ") + text;
        return defaultClose(buttons);
    }
    if (g_holding && buttons == mbOK) {
        qWarning().noquote() << titleOf(type) + QStringLiteral(": ") + text;
        g_held.push_back(MessageRecord{type, text, buttons, mrNone, defaultButton});
        return mrOk;
    }
    if (g_answerer) {
        result = g_answerer(MessageRecord{type, text, buttons, mrNone, defaultButton});
    } else if (!g_modalRunner && Unanswered(titleOf(type) + QStringLiteral(": ") + text)) {
        result = defaultClose(buttons);
    } else {
        // Never on the splash form: the box would go when the splash steps aside.
        QWidget *owner = QApplication::activeWindow();
        if (qobject_cast<QSplashScreen *>(owner))
            owner = nullptr;
        QMessageBox box(iconOf(type), titleOf(type), text, QMessageBox::NoButton, owner);
        const struct { unsigned flag; QMessageBox::StandardButton button; int result; } map[] = {
            {mbYes, QMessageBox::Yes, mrYes}, {mbNo, QMessageBox::No, mrNo},
            {mbOK, QMessageBox::Ok, mrOk}, {mbCancel, QMessageBox::Cancel, mrCancel},
            {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
            {mbIgnore, QMessageBox::Ignore, mrIgnore},
        };
        for (const auto &m : map)
            if (buttons & m.flag) {
                box.addButton(m.button);
                if (m.flag == (defaultButton & buttons))
                    box.setDefaultButton(m.button);
            }
        // The texts hold names users chose ("<S>", "<B>"): never markup.
        box.setTextFormat(Qt::PlainText);
        // The box sizes itself to its text when shown; a spacer across its layout
        // keeps it as wide as the title its title bar shows.
        auto *titleRoom = new QSpacerItem(TitleBarWidth(&box), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addItem(titleRoom, grid->rowCount(), 0, 1, grid->columnCount());
        else if (box.layout())
            box.layout()->addItem(titleRoom);
        else
            delete titleRoom;
        RunningModal running(&box);
        if (g_modalRunner)
            g_modalRunner(&box);
        else
            box.exec();
        result = defaultClose(buttons);
        const auto clicked = box.standardButton(box.clickedButton());
        for (const auto &m : map)
            if (clicked == m.button)
                result = m.result;
    }
    g_log.push_back(MessageRecord{type, text, buttons, result, defaultButton});
    return result;
}

void HoldMessages() { g_holding = true; }

void ShowHeldMessages()
{
    g_holding = false;
    const std::vector<MessageRecord> held = std::exchange(g_held, {});
    for (const MessageRecord &m : held)
        if (!g_ended) // else in the log already
            MessageDlg(m.text, m.type, m.buttons, m.defaultButton);
}

void ShowError(const QString &text) { MessageDlg(text, MsgType::Error, mbOK); }
void ShowInfo(const QString &text) { MessageDlg(text, MsgType::Information, mbOK); }
void ShowWarning(const QString &text) { MessageDlg(text, MsgType::Warning, mbOK); }
bool AskYesNo(const QString &text, MsgType type, unsigned defaultButton)
{
    return MessageDlg(text, type, mbYesNo, defaultButton) == mrYes;
}

QString PromptOpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (g_ended)
        return QString();
    g_lastPrompt = {QStringLiteral("open"), dir};
    if (g_prompter)
        return g_prompter(QStringLiteral("open"), caption);
    return runFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
}

QString PromptSaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                       bool confirmOverwrite)
{
    if (g_ended)
        return QString();
    g_lastPrompt = {QStringLiteral("save"), dir};
    if (g_prompter)
        return g_prompter(QStringLiteral("save"), caption);
    return runFileDialog(parent, caption, dir, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave,
                         confirmOverwrite);
}

void setPrintPrompter(PrintPrompter prompter) { g_printPrompter = std::move(prompter); }

bool PromptPrint(QWidget *parent, QPrinter &printer)
{
    if (g_ended)
        return false;
    if (g_printPrompter)
        return g_printPrompter(printer);
    QPrintDialog dialog(&printer, parent);
    RunningModal running(&dialog);
    return dialog.exec() == QDialog::Accepted && !g_ended;
}

void setInputAnswerer(InputAnswerer answerer) { g_inputAnswerer = std::move(answerer); }

bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value, int maxLength)
{
    if (g_ended)
        return false;
    if (g_inputAnswerer)
        return g_inputAnswerer(caption, prompt, value);
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(value);
    if (QLineEdit *line = dialog.findChild<QLineEdit *>(); line && maxLength > 0)
        line->setMaxLength(maxLength);
    RunningModal running(&dialog);
    if (dialog.exec() != QDialog::Accepted || g_ended)
        return false;
    value = dialog.textValue();
    return true;
}

QString PromptFolder(QWidget *parent, const QString &caption, const QString &dir)
{
    if (g_ended)
        return QString();
    g_lastPrompt = {QStringLiteral("folder"), dir};
    if (g_prompter)
        return g_prompter(QStringLiteral("folder"), caption);
    return runFileDialog(parent, caption, dir, QString(), QFileDialog::Directory, QFileDialog::AcceptOpen);
}

#ifdef TW_HAVE_XCB
namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

QByteArray windowProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
    QByteArray value;
    if (r && r->type == type)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return value;
}

// The name the running window manager gives itself (_NET_SUPPORTING_WM_CHECK).
QByteArray windowManagerName(xcb_connection_t *c)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return {};
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const QByteArray w = windowProperty(c, screen->root, check, XCB_ATOM_WINDOW);
    if (w.size() < int(sizeof(xcb_window_t)))
        return {};
    xcb_window_t wm = 0;
    std::memcpy(&wm, w.constData(), sizeof wm);
    return windowProperty(c, wm, internAtom(c, "_NET_WM_NAME"), internAtom(c, "UTF8_STRING"));
}

// Openbox draws minimise on every dialog whatever its hints say, and takes it away
// only from the tool-bar window type (which it otherwise handles as a dialog:
// title, close box, focus, modality). Other window managers go by the hints.
void markCloseBoxOnly(QWidget *w)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    static const bool openbox = windowManagerName(c) == "Openbox";
    if (!openbox)
        return;
    const xcb_atom_t types[] = {internAtom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                internAtom(c, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(w->winId()), internAtom(c, "_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 2, types);
    xcb_flush(c);
}

} // namespace
#endif

namespace {
// A minimised window shown again, at once (after the state change has been dealt with).
void restoreMinimised(QWidget *w)
{
    QMetaObject::invokeMethod(
        w,
        [w] {
            if (w->windowState() & Qt::WindowMinimized)
                w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        },
        Qt::QueuedConnection);
}

// On the application, from its start: while a modal dialog or message box is open
// nothing else of the program can be used, so a window minimised meanwhile (the
// dialog from its title bar, or the main window, which a window manager takes
// along with its dialogs) comes back at once; otherwise the program would wait
// behind nothing to see.
class TModalWindowsShown : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && (w->windowState() & Qt::WindowMinimized)
                && (w->isModal() || QApplication::activeModalWidget()))
                restoreMinimised(w);
        }
        return QObject::eventFilter(watched, event);
    }
};

void keepModalWindowsShown()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new TModalWindowsShown(app));
}

// Before the window is mapped: its size is fixed (a window manager offers no
// maximise for a window that cannot change its size) and, on X11, its type says
// what the window manager may offer. A window manager that minimises it all the
// same gets it back at once, modal or not.
class TCloseBoxOnly : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show) {
            w->setFixedSize(w->size());
#ifdef TW_HAVE_XCB
            markCloseBoxOnly(w);
#endif
        } else if (event->type() == QEvent::WindowStateChange && (w->windowState() & Qt::WindowMinimized)) {
            restoreMinimised(w);
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

Q_COREAPP_STARTUP_FUNCTION(keepModalWindowsShown)

void ShowCloseBoxOnly(QWidget *dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    OfferNoMinimiseOrMaximise(dialog);
}

void OfferNoMinimiseOrMaximise(QWidget *dialog) { dialog->installEventFilter(new TCloseBoxOnly(dialog)); }

int ExecModal(QDialog *dialog)
{
    if (g_ended)
        return QDialog::Rejected;
    if (!g_modalRunner && Unanswered(dialog->windowTitle()))
        return QDialog::Rejected;
    RunningModal running(dialog);
    const int result = g_modalRunner ? g_modalRunner(dialog) : dialog->exec();
    // Ended from outside: refused, whatever its own steps did after that.
    return g_ended ? int(QDialog::Rejected) : result;
}

void Beep() { QApplication::beep(); }

void EndModalLoops()
{
    g_ended = true;
    // Innermost first: each loop returns to its caller as the one below ends.
    for (auto it = g_running.rbegin(); it != g_running.rend(); ++it)
        if (QDialog *dialog = it->data())
            dialog->done(QDialog::Rejected);
}

bool ModalLoopsEnded() { return g_ended; }
int ModalDepth() { return int(g_running.size()); }
void resumeModalLoops() { g_ended = false; }

void setMessageAnswerer(MessageAnswerer answerer) { g_answerer = std::move(answerer); }
const std::vector<MessageRecord> &messageLog() { return g_log; }
void clearMessageLog() { g_log.clear(); }
void setFilePrompter(FilePrompter prompter) { g_prompter = std::move(prompter); }
const FilePromptStart &lastFilePrompt() { return g_lastPrompt; }
void setModalRunner(ModalRunner runner) { g_modalRunner = std::move(runner); }
void setUnansweredHandler(UnansweredHandler handler) { g_unanswered = std::move(handler); }

} // namespace tw
