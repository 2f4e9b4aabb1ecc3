#pragma once
// The archive-name wizard TArchiveForm ("Archive Names"): before a manual reading
// the operator names its report (".qvl"); the archive files take the report's
// name with their own extensions, in the report's folder. The start page also
// takes the two end-of-reading options: erase the archives on the unit, and hand
// the data to the database loader with its login.
//
// The wizard works on the reading record the caller built; the name, the file list
// and the options reach the record at Finish only, the default name and the login
// at once.
#include "model/SiteRecords.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace tw {

class TElidedLabel;

// The operator's report name made safe to use: separators made "/", the path
// cleaned. False ("Invalid filename.") for a relative name, a trailing separator,
// an empty file part, "." or "..", a name IsValidFileName refuses, or a name that
// one of the reading's own files would take (its temporary, ".swp" or an archive
// file).
bool CleanReportName(const QString &text, int moduleType, QString &clean);

// The output files of a reading named `name` (full paths): the report, each
// selected archive's file and the temporary file of an older reading.
QStringList ReadingOutputFiles(const QString &name, const TRecovDescr &reading);

class TArchiveForm : public QDialog {
    Q_OBJECT
public:
    // The database login and the missing-loader dialog belong to the session
    // layer; the program installs them (tests install scripts).
    // The login prompt edits the loader settings (true after OK; the password only
    // as EncryptToHex text).
    using LoginPrompt = std::function<bool(QWidget *owner, TKzbDescr &kzb)>;
    // The missing-loader prompt: 1 after OK with the new program in `loader`.
    using LoaderPrompt = std::function<int(QWidget *owner, QString &loader)>;
    static void setLoginPrompt(LoginPrompt prompt);
    static void setMissingLoaderPrompt(LoaderPrompt prompt);

    explicit TArchiveForm(QWidget *owner = nullptr);

    // Binds the wizard to the record and sets the default name.
    void InitFromRecord(TRecovDescr *record);

    void FormActivate();
    void EditNameChange();
    void BtnNewClick();
    void BtnNextClick();
    void BtnBackClick();
    void BtnFinishClick();
    void CBoxKzbClick();
    void BtnLoginClick();

    bool OutputFilesExist(const QString &name) const;
    void DeleteOutputFiles(const QString &name) const;
    void ShowPwhFiles(const QString &name);
    void ShowTrsFiles(const QString &name);
    void ShowVqmFiles(const QString &name);
    void ShowFlkFiles(const QString &name);

    TRecovDescr *Reading = nullptr;

    QStackedWidget *Tabs = nullptr;
    QLineEdit *EditName = nullptr;
    QPushButton *BtnNew = nullptr;
    QCheckBox *CBoxReset = nullptr;
    QCheckBox *CBoxKzb = nullptr;
    QPushButton *BtnLogin = nullptr;
    // The folder of the files: shown whole, or cut with the whole of it in its tooltip.
    TElidedLabel *LabelPathPwhVal = nullptr, *LabelPathTrsVal = nullptr, *LabelPathVqmVal = nullptr,
           *LabelPathFlkVal = nullptr;
    QLabel *LabelPwhVal[4] = {};
    QLabel *LabelTrsVal[2] = {};
    QLabel *LabelVqmVal = nullptr;
    QLabel *LabelFlkVal = nullptr;
    QPushButton *BtnBack = nullptr, *BtnNext = nullptr, *BtnCancel = nullptr, *BtnFinish = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateNextButton();
    // The cleaned name of EditName, or empty after "Invalid filename.".
    QString CheckedName();
    QString name_; // the name the files page shows
};

} // namespace tw
