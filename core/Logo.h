#pragma once
// TLogoForm: the splash form shown while the main window is created. Borderless,
// on top, centred, 300 x 340: the program's picture, the version and "Loading...".
#include <QPixmap>
#include <QSplashScreen>

class QLabel;

namespace tw {

// The program's picture, drawn at the given size (splash form, about box).
QPixmap ProgramLogoPixmap(const QSize &size);

class TLogoForm : public QSplashScreen {
    Q_OBJECT
public:
    TLogoForm();
    QLabel *LabelVersion = nullptr;
    QLabel *LabelLoading = nullptr;

private:
    void FormCreate();
};

} // namespace tw
