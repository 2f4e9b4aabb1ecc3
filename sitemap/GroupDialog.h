#pragma once
// TNewGroupDlg: name and description of one group, for a new group or an existing
// one. The caller checks the name after the dialog closes with OK.
#include "model/SiteRecords.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tw {

class TNewGroupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TNewGroupDlg(QWidget *owner = nullptr);

    // Binds the record (not owned); the caption tells a new group from an existing
    // one, with " (read-only)" in any instance but 1.
    void Setup(TGroupDescr *record, bool isNew, int instanceNumber);

    void FormActivate();
    void Edit1Change();
    void BitBtn1Click();

    QLineEdit *Edit1 = nullptr; // "Name:"
    QLineEdit *Edit2 = nullptr; // "Description:"
    QPushButton *BitBtn1 = nullptr; // "&OK"
    QPushButton *BitBtn2 = nullptr; // "&Cancel"

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildLayout();
    void OkPressed();

    TGroupDescr *record_ = nullptr;
    int instanceNumber_ = 1;
};

} // namespace tw
