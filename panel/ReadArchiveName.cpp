/*
 * Runs the naming step before a manual reading. A start page takes the report name and the
 * end-of-reading options, and a files page per module shows the folder and the archive file names
 * derived from that name. Next checks the name, the loader program when the KZB option is on, and
 * files already present, then keeps the name in name_. Finish deletes the files agreed to in
 * overwrite_ and only then writes the name, the file list and the options into the bound record.
 * CleanReportName and ReadingOutputFiles are the free helpers these steps share, and
 * InitFromRecord must bind a record before Next or Finish act.
 */
#include "panel/ReadArchiveName.h"

#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "link/ReadingRecovery.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "panel/StringIds.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/ElidedLabel.h"
#include "platform/FilePaths.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

namespace {

// One prompt for all forms, set through setLoginPrompt; it stays empty until installed, so each
// caller tests it before the call.
TArchiveForm::LoginPrompt &loginPrompt()
{
    static TArchiveForm::LoginPrompt prompt;
    return prompt;
}

TArchiveForm::LoaderPrompt &loaderPrompt()
{
    static TArchiveForm::LoaderPrompt prompt;
    return prompt;
}

QLabel *valueLabel(const char *name)
{
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(name));
    return label;
}

TElidedLabel *pathLabel(const char *name)
{
    auto *label = new TElidedLabel;
    label->setObjectName(QLatin1String(name));
    return label;
}

// A files page: "Path" and one labelled value per file.
QWidget *filesPage(const char *name, TElidedLabel *path, const QList<QPair<QString, QLabel *>> &rows)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto *form = new QFormLayout(page);
    form->addRow(LoadStr(IDS_RD_WIZ_PATH), path);
    for (const auto &row : rows)
        form->addRow(row.first, row.second);
    return page;
}

} // namespace


// Example: "/data\r.qvl" becomes "/data/r.qvl", and "/data/x/../r.qvl" cleans to "/data/r.qvl";
// the "." and ".." test runs on the file part before cleaning, so "/data/.." is refused rather
// than cleaned.
bool CleanReportName(const QString &text, int moduleType, QString &clean)
{
    clean.clear();
    QString name = text;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || !QDir::isAbsolutePath(name))
        return false;
    const QString file = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return false;
    name = QDir::cleanPath(name);
    if (!IsValidFileName(name))
        return false;
    // The report must not be one of the reading's own files.
    const QString ext = QFileInfo(name).suffix().prepend(QLatin1Char('.'));
    QStringList own{QStringLiteral(".tmp"), QStringLiteral(".swp")};
    for (int i = 0; i < kArchiveCount; ++i)
        if (!ArchiveFileExtension(moduleType, i).isEmpty())
            own << ArchiveFileExtension(moduleType, i);
    if (own.contains(ext, Qt::CaseInsensitive))
        return false;
    clean = name;
    return true;
}

// Order matters to callers: the report comes first (they skip it with mid(1)) and the ".tmp" file
// last; an archive file equal to one already listed, such as an extension shared by two archives,
// appears once.
QStringList ReadingOutputFiles(const QString &name, const TRecovDescr &reading)
{
    QStringList files{name};
    for (int i = 0; i < kArchiveCount; ++i) {
        const QString ext = ArchiveFileExtension(reading.ModuleType, i);
        if (ext.isEmpty())
            continue;
        // PWH and TRS: the selected archives' files; VQM and FLK: their one file.
        if ((reading.ModuleType == mtPWH || reading.ModuleType == mtTRS) && !reading.ReadArchive[size_t(i)])
            continue;
        const QString file = ChangeFileExt(name, ext);
        if (!files.contains(file))
            files << file;
    }
    files << ChangeFileExt(name, QStringLiteral(".tmp"));
    return files;
}

// Both setters replace the shared prompt for every form, including forms already open.
void TArchiveForm::setLoginPrompt(LoginPrompt prompt) { loginPrompt() = std::move(prompt); }
void TArchiveForm::setMissingLoaderPrompt(LoaderPrompt prompt) { loaderPrompt() = std::move(prompt); }

TArchiveForm::TArchiveForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ArchiveForm"));
    setWindowTitle(LoadStr(IDS_RD_WIZ_CAPTION));
    auto *box = new QVBoxLayout(this);
    // Pages are added as start, PWH, TRS, VQM, FLK, because BtnNextClick shows page ModuleType +
    // 1.
    Tabs = new QStackedWidget;
    Tabs->setObjectName(QStringLiteral("Tabs"));
    box->addWidget(Tabs);

    auto *start = new QWidget;
    start->setObjectName(QStringLiteral("PageStart"));
    auto *startBox = new QVBoxLayout(start);
    auto *nameGroup = new QGroupBox(LoadStr(IDS_RD_WIZ_NAME_GROUP));
    auto *nameRow = new QHBoxLayout(nameGroup);
    EditName = new QLineEdit;
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setMinimumWidth(360);
    BtnNew = new QPushButton(LoadStr(IDS_RD_WIZ_NEW));
    BtnNew->setObjectName(QStringLiteral("BtnNew"));
    nameRow->addWidget(EditName);
    nameRow->addWidget(BtnNew);
    auto *endGroup = new QGroupBox(LoadStr(IDS_RD_WIZ_END_GROUP));
    auto *endBox = new QVBoxLayout(endGroup);
    CBoxReset = new QCheckBox(LoadStr(IDS_RD_WIZ_RESET));
    CBoxReset->setObjectName(QStringLiteral("CBoxReset"));
    CBoxKzb = new QCheckBox(LoadStr(IDS_RD_WIZ_KZB));
    CBoxKzb->setObjectName(QStringLiteral("CBoxKzb"));
    BtnLogin = new QPushButton(LoadStr(IDS_RD_WIZ_LOGIN));
    BtnLogin->setObjectName(QStringLiteral("BtnLogin"));
    // Login stays disabled until CBoxKzb is checked (CBoxKzbClick).
    BtnLogin->setEnabled(false);
    endBox->addWidget(CBoxReset);
    endBox->addWidget(CBoxKzb);
    endBox->addWidget(BtnLogin, 0, Qt::AlignLeft);
    startBox->addWidget(nameGroup);
    startBox->addWidget(endGroup);
    startBox->addStretch();
    Tabs->addWidget(start);

    LabelPathPwhVal = pathLabel("LabelPathPwhVal");
    LabelPathTrsVal = pathLabel("LabelPathTrsVal");
    LabelPathVqmVal = pathLabel("LabelPathVqmVal");
    LabelPathFlkVal = pathLabel("LabelPathFlkVal");
    QList<QPair<QString, QLabel *>> pwhRows, trsRows;
    for (int i = 0; i < 4; ++i) {
        LabelPwhVal[i] = valueLabel(QStringLiteral("LabelPwhVal%1").arg(i + 1).toLatin1().constData());
        pwhRows.append({ArchiveLabel(mtPWH, i), LabelPwhVal[i]});
    }
    for (int i = 0; i < 2; ++i) {
        LabelTrsVal[i] = valueLabel(QStringLiteral("LabelTrsVal%1").arg(i + 1).toLatin1().constData());
        trsRows.append({ArchiveLabel(mtTRS, i), LabelTrsVal[i]});
    }
    LabelVqmVal = valueLabel("LabelVqmVal");
    LabelFlkVal = valueLabel("LabelFlkVal");
    Tabs->addWidget(filesPage("PagePwh", LabelPathPwhVal, pwhRows));
    Tabs->addWidget(filesPage("PageTrs", LabelPathTrsVal, trsRows));
    Tabs->addWidget(filesPage("PageVqm", LabelPathVqmVal, {{LoadStr(IDS_RD_WIZ_VQM_FILE), LabelVqmVal}}));
    Tabs->addWidget(filesPage("PageFlk", LabelPathFlkVal, {{ArchiveLabel(mtFLK, 0), LabelFlkVal}}));

    auto *buttons = new QHBoxLayout;
    BtnBack = new QPushButton(LoadStr(IDS_RD_WIZ_BACK));
    BtnBack->setObjectName(QStringLiteral("BtnBack"));
    BtnNext = new QPushButton(LoadStr(IDS_RD_WIZ_NEXT));
    BtnNext->setObjectName(QStringLiteral("BtnNext"));
    BtnFinish = new QPushButton(LoadStr(IDS_RD_WIZ_FINISH));
    BtnFinish->setObjectName(QStringLiteral("BtnFinish"));
    BtnCancel = new QPushButton(LoadStr(IDS_RD_WIZ_CANCEL));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    // Enter presses the page's default button (Next, then Finish) wherever the
    // focus is, but on Cancel: the other buttons take it only by a click or the
    // space bar.
    for (QPushButton *b : {BtnNew, BtnLogin, BtnBack, BtnNext, BtnFinish})
        b->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(BtnBack);
    buttons->addWidget(BtnNext);
    buttons->addWidget(BtnFinish);
    buttons->addWidget(BtnCancel);
    box->addLayout(buttons);
    SetDefaultButton(BtnNext);

    // FormCreate.
    BtnBack->setEnabled(false);
    // Next stays disabled until InitFromRecord or a name edit runs UpdateNextButton; Finish stays
    // hidden until a files page is shown.
    BtnNext->setEnabled(false);
    BtnFinish->setEnabled(false);
    BtnFinish->hide();
    CBoxReset->setEnabled(true);
    CBoxReset->setChecked(true);

    connect(EditName, &QLineEdit::textChanged, this, &TArchiveForm::EditNameChange);
    connect(BtnNew, &QPushButton::clicked, this, &TArchiveForm::BtnNewClick);
    connect(BtnNext, &QPushButton::clicked, this, &TArchiveForm::BtnNextClick);
    connect(BtnBack, &QPushButton::clicked, this, &TArchiveForm::BtnBackClick);
    connect(BtnFinish, &QPushButton::clicked, this, &TArchiveForm::BtnFinishClick);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(CBoxKzb, &QCheckBox::toggled, this, &TArchiveForm::CBoxKzbClick);
    connect(BtnLogin, &QPushButton::clicked, this, &TArchiveForm::BtnLoginClick);
}

void TArchiveForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing returns to the start page.
    FormActivate();
}

void TArchiveForm::FormActivate() { Tabs->setCurrentIndex(0); }

// With a null record only the bindings change; the handlers that need the record then return
// without acting.
void TArchiveForm::InitFromRecord(TRecovDescr *record, const TSiteDatabase *db)
{
    Reading = record;
    db_ = db;
    if (!Reading)
        return;
    Reading->ReadingTime = Now();
    int year = 0, month = 0, day = 0;
    DecodeDate(Reading->ReadingTime, year, month, day);
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(Reading->ReadingTime, hour, minute, second, msec);
    if (year >= 2000)
        year -= 2000;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Appends "_YYMMDD_HHMM.qvl" to whatever ReportFile already holds, each part two digits with
    // zero padding and the year counted from 2000.
    Reading->ReportFile += QLatin1Char('_') + two(year) + two(month) + two(day) + QLatin1Char('_') + two(hour)
        + two(minute) + QStringLiteral(".qvl");
    // A second reading in the same minute gets "_2" (or the first free number), as
    // a session's does, rather than the question about the first one's files.
    TRecovDescr names;
    // A scratch record carries the report and the archive file names (file names only, no folder,
    // no ".tmp"); only its report name is copied back.
    names.ReportFile = Reading->ReportFile;
    for (const QString &file : ReadingOutputFiles(Reading->ReportFile, *Reading).mid(1))
        if (!file.endsWith(QLatin1String(".tmp")))
            names.ArchiveFiles << QFileInfo(file).fileName();
    if (MakeReadingNamesUnique(names, db_))
        Reading->ReportFile = names.ReportFile;
    EditName->setText(Reading->ReportFile);
    // The KZB option is offered only for VQM readings.
    CBoxKzb->setEnabled(Reading->ModuleType == mtVQM);
    UpdateNextButton();
}

void TArchiveForm::SetDefaultButton(QPushButton *button)
{
    BtnNext->setDefault(button == BtnNext);
    BtnFinish->setDefault(button == BtnFinish);
}

// Next is enabled only on the start page, with a name and, when KZB is checked, with both a
// username and a password in the record. Off the start page its visibility is left to BtnNextClick
// and BtnBackClick.
void TArchiveForm::UpdateNextButton()
{
    const bool named = !EditName->text().isEmpty();
    bool login = true;
    if (CBoxKzb->isChecked())
        login = Reading && !Reading->Kzb.Username.isEmpty() && !Reading->Kzb.Password.isEmpty();
    if (Tabs->currentIndex() == 0)
        BtnNext->setVisible(named);
    BtnNext->setEnabled(named && login && Tabs->currentIndex() == 0);
}

void TArchiveForm::EditNameChange() { UpdateNextButton(); }

void TArchiveForm::CBoxKzbClick()
{
    BtnLogin->setEnabled(CBoxKzb->isChecked());
    UpdateNextButton();
}

// Loops on the save dialog until a name is accepted or the dialog is cancelled; each refusal
// reopens it at the name just tried. A Yes in MayOverwrite here is kept in overwrite_, so Next
// does not ask again for that name.
void TArchiveForm::BtnNewClick()
{
    const QString filter = LoadStr(IDS_RD_WIZ_FILTER);
    QString start = EditName->text();
    for (;;) {
        // One question about existing files: the program's, which knows the
        // reading's other files too.
        const QString chosen = PromptSaveFile(this, windowTitle(), start, filter, false);
        if (chosen.isEmpty())
            return;
        QString name;
        // Without a record, the PWH extensions decide which names count as the reading's own
        // files.
        if (!CleanReportName(chosen, Reading ? Reading->ModuleType : mtPWH, name)) {
            ShowError(LoadStr(IDS_RD_INVALID_NAME));
            start = chosen;
            continue;
        }
        if (!MayOverwrite(name)) {
            start = name;
            continue;
        }
        EditName->setText(name);
        return;
    }
}

QString TArchiveForm::CheckedName()
{
    QString name;
    if (!CleanReportName(EditName->text(), Reading ? Reading->ModuleType : mtPWH, name)) {
        ShowError(LoadStr(IDS_RD_INVALID_NAME));
        EditName->setFocus();
        return QString();
    }
    return name;
}

void TArchiveForm::BtnNextClick()
{
    // The checks run in the order name, loader, existing files, and any failure leaves the start
    // page shown.
    if (!Reading)
        return;
    const QString name = CheckedName();
    if (name.isEmpty())
        return;
    if (CBoxKzb->isChecked()) {
        QString &loader = Reading->Kzb.LoaderProgram;
        // A bad loader path is only offered for change: even after OK the wizard stays on the
        // start page, and the next press of Next checks the new path.
        if (!IsValidFileName(loader) || !IsExecutableFile(loader)) {
            QString chosen = loader;
            if (loaderPrompt() && loaderPrompt()(this, chosen) == 1)
                loader = chosen;
            CBoxKzb->setFocus();
            return;
        }
    }
    if (!MayOverwrite(name))
        return;
    // Kept for Finish, which uses this checked name and not the edit's current text.
    name_ = name;
    switch (Reading->ModuleType) {
    case mtPWH: ShowPwhFiles(name); break;
    case mtTRS: ShowTrsFiles(name); break;
    case mtVQM: ShowVqmFiles(name); break;
    case mtFLK: ShowFlkFiles(name); break;
    // An unknown module type stays on the start page.
    default: return;
    }
    Tabs->setCurrentIndex(Reading->ModuleType + 1);
    BtnBack->setEnabled(true);
    // Finish takes Next's place and the focus (hiding Next or the start page
    // first would hand the focus on to Cancel).
    BtnFinish->setEnabled(true);
    BtnFinish->show();
    BtnFinish->setFocus(Qt::OtherFocusReason);
    SetDefaultButton(BtnFinish);
    BtnNext->setEnabled(false);
    BtnNext->hide();
}

void TArchiveForm::BtnBackClick()
{
    // Back takes the agreement to replace the files back: the next Next asks again.
    overwrite_.clear();
    Tabs->setCurrentIndex(0);
    // Next comes back with the focus before Back and Finish go (either going
    // first would hand the focus on to Cancel, and Enter would cancel the reading).
    UpdateNextButton();
    if (BtnNext->isEnabled())
        BtnNext->setFocus(Qt::OtherFocusReason);
    else
        EditName->setFocus(Qt::OtherFocusReason);
    BtnBack->setEnabled(false);
    BtnFinish->setEnabled(false);
    BtnFinish->hide();
    SetDefaultButton(BtnNext);
}

// Returns true without asking when none of the reading's files exist or when the operator already
// agreed for this same name. A Yes is still refused when the files belong to a kept reading, and
// overwrite_ is then left as it was.
bool TArchiveForm::MayOverwrite(const QString &name)
{
    if (!OutputFilesExist(name) || overwrite_ == name)
        return true;
    if (!AskYesNo(LoadStr(IDS_RD_FILE_EXISTS)))
        return false;
    const QString kept = KeptReadingOf(name);
    if (!kept.isEmpty()) {
        ShowError(kept);
        return false;
    }
    // Deleted when the reading starts (Finish): Back or Cancel keep them, and
    // after Back the question comes again.
    overwrite_ = name;
    return true;
}

QString TArchiveForm::KeptReadingOf(const QString &name) const
{
    if (!Reading)
        return QString();
    // Without a database only the temporary file is checked.
    if (db_) {
        // The reading about to be made under `name`, with the files it would take:
        // the rule that spares files at a Delete keeps them here too (a recovery
        // entry, a hand-off on the Transfer to KZB list, another report).
        TRecovDescr names;
        names.ReportFile = name;
        for (const QString &file : ReadingOutputFiles(name, *Reading).mid(1))
            if (!file.endsWith(QLatin1String(".tmp")))
                names.ArchiveFiles << QFileInfo(file).fileName();
        QString claimant;
        // The claimant is looked up first among recoveries, then among KZB hand-offs; a name found
        // in neither is reported by name only.
        if (!FilesClaimedBesides(*db_, names, false, &claimant).isEmpty()) {
            int index = -1;
            if (db_->FindRecovery(claimant, index))
                return Format(IDS_RD_KEPT_READING, {name, db_->Recoveries()[index]->NodeName, claimant});
            if (db_->FindKzbRecovery(claimant, index))
                return Format(IDS_RD_LOADER_READING, {name, db_->KzbRecoveries()[index]->NodeName, claimant});
            return Format(IDS_RD_NAMED_READING, {name, claimant});
        }
    }
    // A reading's temporary file is a reading stopped part-way, listed or not.
    const QString temp = ChangeFileExt(name, QStringLiteral(".tmp"));
    if (QFileInfo::exists(temp))
        return Format(IDS_RD_KEPT_TEMP, {name, temp});
    return QString();
}

void TArchiveForm::BtnFinishClick()
{
    if (!Reading || name_.isEmpty())
        return;
    // Deletion needs the agreement recorded for this exact name, and the kept-reading check runs
    // again because the lists may have changed since Next.
    if (overwrite_ == name_ && OutputFilesExist(name_)) {
        // The reading starts: the files the operator agreed to replace go now,
        // unless a kept reading took them meanwhile.
        const QString kept = KeptReadingOf(name_);
        if (!kept.isEmpty()) {
            ShowError(kept);
            return;
        }
        DeleteOutputFiles(name_);
    }
    Reading->ReportFile = name_;
    // ArchiveFiles gets one entry per archive slot of the module: four for PWH and two for TRS,
    // empty for unselected archives; for VQM the one file repeated in every selected slot of
    // kArchiveCount; for FLK a single entry.
    QStringList files;
    switch (Reading->ModuleType) {
    case mtPWH:
        for (QLabel *label : LabelPwhVal)
            files << label->text();
        break;
    case mtTRS:
        for (QLabel *label : LabelTrsVal)
            files << label->text();
        break;
    case mtVQM:
        for (int i = 0; i < kArchiveCount; ++i)
            files << (Reading->ReadArchive[size_t(i)] ? LabelVqmVal->text() : QString());
        break;
    case mtFLK:
        files << LabelFlkVal->text();
        break;
    default:
        break;
    }
    Reading->ArchiveFiles = files;
    // The options reach the record only here, so Cancel leaves them, like the name, as they were.
    Reading->EraseAfterRead = CBoxReset->isChecked() ? 1 : 0;
    Reading->Kzb.InsertIntoKzb = CBoxKzb->isChecked() ? 1 : 0;
    done(mrOk);
}

void TArchiveForm::BtnLoginClick()
{
    // The prompt edits Reading->Kzb in place, so the login reaches the record at once, whatever
    // the prompt returns; Next is then re-evaluated for the new username and password.
    if (Reading && loginPrompt())
        loginPrompt()(this, Reading->Kzb);
    UpdateNextButton();
}

bool TArchiveForm::OutputFilesExist(const QString &name) const
{
    // Without a record only the report itself is checked, and DeleteOutputFiles deletes nothing.
    if (!Reading)
        return QFileInfo::exists(name);
    for (const QString &file : ReadingOutputFiles(name, *Reading))
        if (QFileInfo::exists(file))
            return true;
    return false;
}

void TArchiveForm::DeleteOutputFiles(const QString &name) const
{
    if (!Reading)
        return;
    // The same list as OutputFilesExist, the temporary file included.
    for (const QString &file : ReadingOutputFiles(name, *Reading))
        if (QFileInfo::exists(file))
            QFile::remove(file);
}

namespace {
// Example: "/d/r.qvl" gives the folder "/d/" and, with ".rpy", the file "r.rpy".
QString folderText(const QString &name) { return QFileInfo(name).absolutePath() + QLatin1Char('/'); }
QString fileText(const QString &name, const QString &ext) { return QFileInfo(ChangeFileExt(name, ext)).fileName(); }
} // namespace

void TArchiveForm::ShowPwhFiles(const QString &name)
{
    LabelPathPwhVal->setText(folderText(name));
    // Unselected archives show an empty label, which BtnFinishClick copies into ArchiveFiles as an
    // empty entry.
    for (int i = 0; i < 4; ++i)
        LabelPwhVal[i]->setText(Reading->ReadArchive[size_t(i)] ? fileText(name, ArchiveFileExtension(mtPWH, i)) : QString());
}

void TArchiveForm::ShowTrsFiles(const QString &name)
{
    LabelPathTrsVal->setText(folderText(name));
    for (int i = 0; i < 2; ++i)
        LabelTrsVal[i]->setText(Reading->ReadArchive[size_t(i)] ? fileText(name, ArchiveFileExtension(mtTRS, i)) : QString());
}

void TArchiveForm::ShowVqmFiles(const QString &name)
{
    // VQM and FLK show a fixed extension rather than one from ArchiveFileExtension.
    LabelPathVqmVal->setText(folderText(name));
    LabelVqmVal->setText(fileText(name, QStringLiteral(".rpy")));
}

void TArchiveForm::ShowFlkFiles(const QString &name)
{
    LabelPathFlkVal->setText(folderText(name));
    LabelFlkVal->setText(fileText(name, QStringLiteral(".fms")));
}

} // namespace tw
