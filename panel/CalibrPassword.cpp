/*
 * Asks for the calibration access code and sets Granted only when the typed text equals it. The
 * code is fetched once in the constructor. Each text change compares the typed text with it
 * through SameSecret and enables OK only on a match, and btnOKClick repeats that check before
 * accepting. A non-spontaneous show centres the dialog on the primary screen and clears Granted.
 * done() and the destructor both call Forget, which wipes the stored code and the edit, so the
 * same object can never grant again once closed.
 */
#include "panel/CalibrPassword.h"

#include "panel/UnitSecrets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tw {

TCalibrPasswordDlg::TCalibrPasswordDlg(QWidget *owner) : QDialog(owner), code_(CalibrationAccessCode())
{
    setObjectName(QStringLiteral("CalibrPasswordDlg"));
    setWindowTitle(QStringLiteral("Calibration Password"));
    // A title bar without system buttons, so the dialog closes through OK, Cancel or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Password"), this));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    row->addWidget(EditPassword, 1);
    v->addLayout(row);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    // Disabled until EditPasswordChange sees the right code.
    btnOK->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);

    connect(EditPassword, &QLineEdit::textChanged, this, [this] { EditPasswordChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TCalibrPasswordDlg::~TCalibrPasswordDlg() { Forget(); }

void TCalibrPasswordDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as a restore from minimised, neither move the dialog nor reset
    // Granted.
    if (event->spontaneous())
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormActivate();
}

void TCalibrPasswordDlg::done(int result)
{
    Forget();
    QDialog::done(result);
}

void TCalibrPasswordDlg::Forget()
{
    {
        // Keeps the clearing from running EditPasswordChange against the code that is about to go.
        const QSignalBlocker block(EditPassword);
        EditPassword->clear();
    }
    // The characters are overwritten before the string is released.
    code_.fill(QChar(0));
    code_.clear();
}

void TCalibrPasswordDlg::FormActivate() { Granted = false; }

void TCalibrPasswordDlg::EditPasswordChange()
{
    // An empty code never enables OK, whatever is typed.
    btnOK->setEnabled(!code_.isEmpty() && SameSecret(EditPassword->text(), code_));
}

void TCalibrPasswordDlg::btnOKClick()
{
    // OK is enabled only on the right code; a click that gets here otherwise
    // (the default button's key) grants nothing.
    if (code_.isEmpty() || !SameSecret(EditPassword->text(), code_))
        return;
    Granted = true;
    accept();
}

} // namespace tw
