#pragma once
// The unit's caller-number list (calling line identification) and its dialog
// TCLIDlg ("Calling Line Identification"). The list travels as text, one number
// a line; it is converted in memory. Limits are reported, never cut silently.
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QTreeWidget;

namespace tw {

constexpr int kCliMaxNumbers = 30;
constexpr int kCliMaxDigits = 24;
constexpr int kCliBufferSize = 1024;

// The list as the unit sends it: lines ended by CR LF, LF or CR, a zero byte ends
// the text, blank lines skipped. At most 30 numbers of at most 24 characters are
// kept; note says what was left out (empty when nothing).
QStringList ParseCliList(const QByteArray &bytes, QString *note = nullptr);
// The list as the unit takes it: every number followed by CR LF; none, no bytes.
QByteArray BuildCliList(const QStringList &numbers);
// 1 to 24 characters, each a digit, "+", "*" or "#".
bool IsCliNumber(const QString &text);
// The numbers of an import file, checked line by line (blank lines skipped):
// false with the error text for the first bad line or when the list would grow
// beyond 30 numbers; nothing is taken then.
bool ParseCliImport(const QByteArray &content, int rowsNow, QStringList &numbers, QString &error);

class TCLIDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCLIDlg(QWidget *owner = nullptr);

    bool LoadList(const quint8 *buffer, int length);
    // The unit's list from the rows.
    QByteArray SaveList() const;
    void RenumberList();
    QStringList Numbers() const;

    void ActionNewExecute();
    void ActionChangeExecute();
    void ActionDeleteExecute();
    void ActionExportExecute();
    void ActionImportExecute();
    // The enabling rules of the actions.
    void UpdateActions();

    QTreeWidget *NumberList = nullptr;
    QAction *ActionNew = nullptr, *ActionChange = nullptr, *ActionDelete = nullptr, *ActionImport = nullptr,
            *ActionExport = nullptr, *ActionUpdate = nullptr;
    bool ListChanged = false;
    QString ExportFolder; // the starting folder after an export or import

private:
    // The input box for one number (at most 24 characters), again with the typed
    // text after a refusal; false when cancelled or left empty.
    bool AskNumber(const QString &caption, QString &text);
    void AddRow(const QString &number);
    void Changed();
};

} // namespace tw
