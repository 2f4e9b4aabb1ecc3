#pragma once
// The about box and the notice that a unit's firmware is too old.
#include <QDialog>
#include <QLabel>

class QPushButton;

namespace tw {

// A label showing the maker's web address, underlined, with the hand cursor; a
// click opens the address.
class TUrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit TUrlLabel(QWidget *parent = nullptr);
    // The address a click opens (the label's text).
    void LabelUrlClick();

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget *parent = nullptr);
    QLabel *ImageLogo = nullptr;
    QLabel *LabelVersion = nullptr;
    QLabel *LabelLogo = nullptr;
    TUrlLabel *LabelUrl = nullptr;
    QPushButton *BtnOk = nullptr;

    void FormActivate();

protected:
    void showEvent(QShowEvent *event) override;
};

class TUpgradeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TUpgradeDlg(QWidget *parent = nullptr);
    TUrlLabel *LabelUrl = nullptr;
    QPushButton *BtnOk = nullptr;
};

} // namespace tw
