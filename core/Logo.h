#pragma once
// TLogoForm: the splash form shown while the main window is created. Borderless,
// on top, centred, 300 x 340: the program's picture, the version and "Loading...".
// While a box or dialog of the start-up is open the splash steps aside, so that
// it hides nothing of the box's text; it comes back when the last one closes.
// A message that only tells waits for the splash to go (HoldMessages): its text
// is in the log at once, and Finish shows its box once the splash is hidden.
#include <QPixmap>
#include <QSet>
#include <QSplashScreen>

class QLabel;

namespace tw {

// The program's picture, drawn at the given size (splash form, about box).
QPixmap ProgramLogoPixmap(const QSize &size);

class TLogoForm : public QSplashScreen {
    Q_OBJECT
public:
    TLogoForm();
    ~TLogoForm() override;
    // The splash goes; the start-up's held messages are shown now, in order.
    void Finish();
    QLabel *LabelVersion = nullptr;
    QLabel *LabelLoading = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    QSet<QObject *> boxes_; // the boxes open now
};

} // namespace tw
