#pragma once
// The archive-name wizard TArchiveForm ("Archive Names"): before a manual reading
// the operator names its report (".qvl"); the archive files take the report's
// name with their own extensions, in the report's folder. The start page also
// takes the two end-of-reading options: erase the archives on the unit, and hand
// the data to the database loader with its login.
//
// The wizard works on the reading record the caller built; the name, the file list
// and the options reach the record at Finish only, the default name and the login
// at once. The default name is the first one that no earlier reading of the
// folder holds (its files, or a recovery entry); files that the operator agreed
// to overwrite are deleted at Finish, when the reading starts, and never those
// of a kept reading (files another reading claims, or a reading's ".tmp").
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
class TSiteDatabase;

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

    // Binds the wizard to the record and sets the default name; `db` holds the
    // recovery list whose readings the wizard never overwrites.
    void InitFromRecord(TRecovDescr *record, const TSiteDatabase *db = nullptr);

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
    // The text that names the kept reading whose files `name` would take (files
    // that Delete would spare: a recovery entry's report, temporary or archive
    // files, a hand-off on the Transfer to KZB list, the archives another report
    // names; or a reading's ".tmp"); empty when there is none.
    QString KeptReadingOf(const QString &name) const;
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
    // The button Return presses: the page's way forward (Next on the start page,
    // Finish on the files page).
    void SetDefaultButton(QPushButton *button);
    // The cleaned name of EditName, or empty after "Invalid filename.".
    QString CheckedName();
    // The question about files in the way: true when `name` may be taken (no
    // files, or Yes and no kept reading among them).
    bool MayOverwrite(const QString &name);
    QString name_; // the name the files page shows
    QString overwrite_; // the name whose files the operator agreed to replace
    const TSiteDatabase *db_ = nullptr;
};

} // namespace tw
