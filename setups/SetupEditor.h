#pragma once
// TSetupEditor: the frame the PWH, TRS and VQM setup editors share. It owns the
// file side of an editor (new, open, save, save as), change tracking, the close
// questions and the checks that run when the operator leaves a field; each editor
// adds its record, its controls and the exchange between the two.
//
// The editor is created by its owner for one setup, shown modally and freed by
// the owner; closing only ends the modal loop.
#include "setups/SetupFile.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QPushButton;
class QWidget;

namespace tw {

class TDateRangeEdit;

// A stretch of a setup record and its name for the operator: a value, or a group
// of values that one control shows together.
struct TSetupField {
    std::size_t offset = 0;
    std::size_t size = 0;
    QString caption;
};

// The field F of a record, named.
template <typename F>
TSetupField SetupField(const QString &caption)
{
    return {F::offset, F::size, caption};
}
// Each element of the array field F, named "caption n" from 1 (or all "caption").
template <typename F>
void AddSetupFields(QList<TSetupField> &fields, const QString &caption, bool numbered = true)
{
    for (std::size_t i = 0; i < F::count; ++i)
        fields.push_back({F::offsetOf(i), F::stride, numbered ? QStringLiteral("%1 %2").arg(caption).arg(i + 1) : caption});
}

// The setup folders of the main window: its open and save dialogs start in Open
// and Save; Documents is the program's "Setup" folder.
struct TSetupFolders {
    QString Documents;
    QString Open;
    QString Save;
};

class TSetupEditor : public QDialog {
    Q_OBJECT
public:
    TSetupEditor(QWidget *owner, TSetupFolders &folders, int moduleType);
    ~TSetupEditor() override;

    // --- State of the setup
    QString SetupFileName;
    bool NewSetupFile = false;
    bool Modified = false;

    // --- The frame's buttons
    QPushButton *BtnSave = nullptr;   // "&Save"
    QPushButton *BtnCancel = nullptr; // "&Close"
    QPushButton *BtnRename = nullptr; // "Save &As"

    // An untitled setup with the defaults, unchanged: Save and Save As are off
    // and Close asks nothing until something is changed.
    void NewSetup();
    // Reads, checks and shows a setup file; false (the editor closed, its message
    // shown) when it did not open it.
    bool OpenSetupFile(const QString &path);
    void SaveSetupFile();
    void SaveSetupFileAs();

    virtual void SetupChanged();
    void BtnSaveClick();
    void BtnCancelClick();
    void BtnRenameClick();
    // The close protocol; true when the close may go on.
    bool FormCloseQuery();
    void FormClose();
    // Closes the editor as its Close button does; true when it closed.
    bool CloseEditor();
    bool IsClosed() const { return closed_; }

    // The folder the Save As dialog starts in.
    QString SaveDlgFolder() const { return saveFolder_; }

    // --- Checks when a field is left
    // The check runs when the field loses the focus; when it fails (the check
    // shows its own message), the field's page comes to the front and the field
    // takes the focus back.
    // A second check of the same field runs after the first one passed.
    void AddExitCheck(QWidget *field, std::function<bool()> check);
    // The order check of a recorder interval: it runs when the focus leaves the
    // range, not when it moves from its start to its finish or to its "always
    // active" box `always` (whose tick makes the range moot); leaving the box
    // unticked runs it. Close does not wait for it: a save that the close
    // question's Yes starts runs it first.
    void AddIntervalCheck(TDateRangeEdit *range, QCheckBox *always);
    // Runs the field's check now, as leaving it does; true when it passed or the
    // field has none.
    bool RunExitCheck(QWidget *field);
    // A frame button acts only when the field that has the focus passes its check.
    bool FrameActionAllowed();
    // Before any save (Save, Save As, the close question's Yes, the close box's
    // too): the check of the field that has the focus, as the frame buttons run
    // it; a failed check keeps the field in front and saves nothing.
    bool SaveChecksPass();
    // Brings every page that holds the widget to the front.
    static void BringToFront(QWidget *widget);

protected:
    // The editor's part.
    virtual void SetDefaults() = 0;
    virtual void RecordToControls() = 0;
    virtual bool ControlsToRecord() = 0;
    virtual SetupRecord Record() const = 0;
    virtual void SetRecord(const SetupRecord &record) = 0;
    // The first showing: the editor brings its first page forward.
    virtual void FormActivate() {}
    // The bytes read first and compared with the header text (PWH and TRS 80, VQM 60).
    virtual int HeaderBytes() const { return 80; }
    // The fields the controls show, named. A field of an opened file that the
    // controls cannot show as it is (a number outside its field's range, a
    // quantity or a choice the lists lack, a date that is none) is saved as it
    // came while its control still shows what it showed at opening.
    virtual QList<TSetupField> Fields() const { return {}; }

    // The frame's buttons in a row, for the editor's layout.
    QWidget *ButtonPanel() const { return buttonPanel_; }
    // Runs `show`, which only brings other values of the setup into view (another
    // trigger, harmonic order or alarm row): choosing what is shown is no change,
    // so the change marks that filling the controls raises are taken back.
    void ShowOnly(const std::function<void()> &show);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetCaption(const QString &name);
    // Just after an opened file is shown: the fields the controls would save
    // otherwise than the file (`opened`) holds them, named in one message.
    void FindUnshownFields(const SetupRecord &opened);
    // Before a save: the unshown fields whose controls were left as they were
    // opened go back to the file's values.
    void KeepUnshownFields();
    // On a screen lower than the editor, its pages scroll and it takes the
    // screen's height.
    void FitToScreen();

    TSetupFolders &folders_;
    int moduleType_;
    QString saveFolder_;
    QWidget *buttonPanel_ = nullptr;
    struct TUnshown {
        TSetupField field;
        QByteArray opened; // as the file held it
        QByteArray shown;  // as the controls gave it back at opening
    };
    QList<TUnshown> unshown_;
    QHash<QWidget *, std::function<bool()>> exitChecks_;
    QHash<QWidget *, QWidget *> exitGroups_; // a part of a recorder interval, and its range
    QHash<QWidget *, QWidget *> intervalBoxes_; // a recorder interval's range, and its "always active" box
    bool checking_ = false;
    bool activated_ = false;
    bool closed_ = false;
};

} // namespace tw
