/*
 * Builds and runs the missing-loader dialog. The constructor lays out an error icon, two labels,
 * the loader path with a browse button, a rule and OK/Cancel, and works out the file browser's
 * start from the given path. Browsing to an existing file whose lowercased name equals
 * kLoaderProgramName enables OK. OK and Cancel set OkClicked before closing, and the overridden
 * done asks FormClose, so an OK whose text is not a valid executable file name keeps the dialog
 * open. RunMissingLoaderPrompt runs it modally and copies the edited path back only on acceptance.
 */
#include "sessions/KzbError.h"

#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "sessions/StringIds.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tw {

TErrorDlg::TErrorDlg(const QString &loaderFile, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ErrorDlg"));
    setWindowTitle(LoadStr(IDS_KZBERR_CAPTION));
    resize(400, 190);
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    ImageErr = named(new QLabel(this), "ImageErr");
    ImageErr->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    Label1 = named(new QLabel(LoadStr(IDS_KZBERR_LABEL1), this), "Label1");
    Label2 = named(new QLabel(LoadStr(IDS_KZBERR_LABEL2), this), "Label2");
    Edit1 = named(new QLineEdit(loaderFile, this), "Edit1");
    BtnBrowse = named(new QPushButton(LoadStr(IDS_KZBERR_BROWSE), this), "BtnBrowse");
    Bevel1 = named(new QFrame(this), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    BtnOk = named(new QPushButton(LoadStr(IDS_KZBERR_OK), this), "BtnOk");
    BtnOk->setDefault(true);
    // OK starts disabled; only BtnBrowseClick enables it, and typing into Edit1 does not.
    BtnOk->setEnabled(false);
    BtnCancel = named(new QPushButton(LoadStr(IDS_KZBERR_CANCEL), this), "BtnCancel");

    auto *top = new QHBoxLayout;
    top->addWidget(ImageErr, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(Label1);
    texts->addWidget(Label2);
    auto *edit = new QHBoxLayout;
    edit->addWidget(Edit1, 1);
    edit->addWidget(BtnBrowse);
    texts->addLayout(edit);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Bevel1);
    layout->addLayout(buttons);

    // With loaderFile "/opt/kzb/kzbloader.sh" the folder is "/opt/kzb", the name "kzbloader.sh"
    // and the default extension ".sh". An empty path leaves all three empty, so the browser starts
    // with no folder.
    if (!loaderFile.isEmpty()) {
        const QFileInfo info(loaderFile);
        OpenDlgFolder = info.path();
        OpenDlgFileName = info.fileName();
        // A name without a suffix leaves OpenDlgDefaultExt empty rather than a lone dot.
        if (!info.suffix().isEmpty())
            OpenDlgDefaultExt = QLatin1Char('.') + info.suffix();
    }
    connect(BtnBrowse, &QPushButton::clicked, this, &TErrorDlg::BtnBrowseClick);
    connect(BtnOk, &QPushButton::clicked, this, &TErrorDlg::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TErrorDlg::BtnCancelClick);
}

void TErrorDlg::BtnBrowseClick()
{
    // The browser starts on the loader's own file: its folder, with its name and
    // extension chosen.
    const QString start = OpenDlgFileName.isEmpty() ? OpenDlgFolder : QDir(OpenDlgFolder).filePath(OpenDlgFileName);
    const QString picked = tw::PromptOpenFile(this, windowTitle(), start, tw::LoadStr(IDS_KZBERR_FILTER));
    // Cancelling the browser leaves both the text and the OK state as they were.
    if (picked.isEmpty())
        return;
    Edit1->setText(picked);
    const QFileInfo info(picked);
    // Nothing disables OK again, so a later pick of another file keeps it enabled; FormClose makes
    // the final check of the text.
    if (info.fileName().toLower() == kLoaderProgramName && info.exists())
        BtnOk->setEnabled(true);
}

void TErrorDlg::BtnOkClick()
{
    // The flag tells FormClose that this close comes from OK and must be checked; accept reaches
    // the overridden done.
    OkClicked = true;
    accept();
}

void TErrorDlg::BtnCancelClick()
{
    // Clearing the flag lets FormClose pass the close through without checking the text.
    OkClicked = false;
    reject();
}

bool TErrorDlg::FormClose()
{
    if (!OkClicked)
        return true;
    // The flag is reset before the check, so after a refused OK a later close by Escape or the
    // title bar is not checked as an OK.
    OkClicked = false;
    const QString text = Edit1->text();
    if (!tw::IsValidFileName(text) || !tw::IsExecutableFile(text)) {
        Edit1->setFocus();
        return false;
    }
    return true;
}

// Every close goes through here (accept, reject, Escape); a false FormClose swallows it and the
// dialog stays open.
void TErrorDlg::done(int result)
{
    if (!FormClose())
        return;
    QDialog::done(result);
}

int RunMissingLoaderPrompt(QWidget *owner, QString &loaderProgram)
{
    TErrorDlg dlg(loaderProgram, owner);
    // Any result other than Accepted returns 0 and leaves loaderProgram unchanged.
    if (ExecModal(&dlg) != QDialog::Accepted)
        return 0;
    loaderProgram = dlg.Edit1->text();
    return 1;
}

} // namespace tw
