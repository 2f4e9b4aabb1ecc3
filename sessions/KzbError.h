#pragma once
// The missing-loader dialog TErrorDlg: points the program to the KZB loader when
// the loader program of a session or a manual reading is not usable. OK is offered
// once a browse picked an existing "kzbloader" (any case); OK then accepts any
// text that is a valid file name of an executable file.
#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class TErrorDlg : public QDialog {
    Q_OBJECT
public:
    TErrorDlg(const QString &loaderFile, QWidget *owner = nullptr);

    QLabel *ImageErr = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *BtnBrowse = nullptr;
    QFrame *Bevel1 = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
    bool OkClicked = false;
    // The file-open dialog's start: folder, file name and default extension.
    QString OpenDlgFolder, OpenDlgFileName, OpenDlgDefaultExt;

    void BtnBrowseClick();
    void BtnOkClick();
    void BtnCancelClick();
    // False when the close is refused (OK with a text that is no usable program).
    bool FormClose();

    void done(int result) override;
};

// Runs the dialog modally on `loaderProgram`: 1 after OK with the new program in
// it, 0 after Cancel. Installed with TNewSessionDlg::setMissingLoaderPrompt.
int RunMissingLoaderPrompt(QWidget *owner, QString &loaderProgram);
} // namespace tw
