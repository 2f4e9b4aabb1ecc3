#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace tw {
namespace {
MessageAnswerer g_answerer;
FilePrompter g_prompter;
InputAnswerer g_inputAnswerer;
PrintPrompter g_printPrompter;
ModalRunner g_modalRunner;
std::vector<MessageRecord> g_log;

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
} // namespace

int MessageDlg(const QString &text, MsgType type, unsigned buttons)
{
    int result;
    if (g_answerer) {
        result = g_answerer(MessageRecord{type, text, buttons, mrNone});
    } else {
        QMessageBox box(iconOf(type), titleOf(type), text, QMessageBox::NoButton, QApplication::activeWindow());
        const struct { unsigned flag; QMessageBox::StandardButton button; int result; } map[] = {
            {mbYes, QMessageBox::Yes, mrYes}, {mbNo, QMessageBox::No, mrNo},
            {mbOK, QMessageBox::Ok, mrOk}, {mbCancel, QMessageBox::Cancel, mrCancel},
            {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
            {mbIgnore, QMessageBox::Ignore, mrIgnore},
        };
        for (const auto &m : map)
            if (buttons & m.flag)
                box.addButton(m.button);
        box.exec();
        result = defaultClose(buttons);
        const auto clicked = box.standardButton(box.clickedButton());
        for (const auto &m : map)
            if (clicked == m.button)
                result = m.result;
    }
    g_log.push_back(MessageRecord{type, text, buttons, result});
    return result;
}

void ShowError(const QString &text) { MessageDlg(text, MsgType::Error, mbOK); }
void ShowInfo(const QString &text) { MessageDlg(text, MsgType::Information, mbOK); }
void ShowWarning(const QString &text) { MessageDlg(text, MsgType::Warning, mbOK); }
bool AskYesNo(const QString &text, MsgType type) { return MessageDlg(text, type, mbYesNo) == mrYes; }

QString PromptOpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (g_prompter)
        return g_prompter(QStringLiteral("open"), caption);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString PromptSaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    if (g_prompter)
        return g_prompter(QStringLiteral("save"), caption);
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void setPrintPrompter(PrintPrompter prompter) { g_printPrompter = std::move(prompter); }

bool PromptPrint(QWidget *parent, QPrinter &printer)
{
    if (g_printPrompter)
        return g_printPrompter(printer);
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void setInputAnswerer(InputAnswerer answerer) { g_inputAnswerer = std::move(answerer); }

bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
    if (g_inputAnswerer)
        return g_inputAnswerer(caption, prompt, value);
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

QString PromptFolder(QWidget *parent, const QString &caption, const QString &dir)
{
    if (g_prompter)
        return g_prompter(QStringLiteral("folder"), caption);
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

int ExecModal(QDialog *dialog)
{
    if (g_modalRunner)
        return g_modalRunner(dialog);
    return dialog->exec();
}

void Beep() { QApplication::beep(); }

void setMessageAnswerer(MessageAnswerer answerer) { g_answerer = std::move(answerer); }
const std::vector<MessageRecord> &messageLog() { return g_log; }
void clearMessageLog() { g_log.clear(); }
void setFilePrompter(FilePrompter prompter) { g_prompter = std::move(prompter); }
void setModalRunner(ModalRunner runner) { g_modalRunner = std::move(runner); }

} // namespace tw
