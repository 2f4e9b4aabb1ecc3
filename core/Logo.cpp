/*
 * Draws the program's picture and runs the splash form shown during start-up. Once created, the
 * splash filters every event of the application: a top-level dialog shown anywhere hides it, and
 * hiding the last such dialog brings it back. Finish removes the filter and forgets the open boxes
 * before hiding, then lets out the held messages; the destructor lets them out as well.
 */
#include "core/Logo.h"

#include "model/StringIds.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tw {

QPixmap ProgramLogoPixmap(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x10, 0x2a, 0x5c));
    sky.setColorAt(1, QColor(0x3a, 0x7b, 0xc8));
    p.fillRect(pixmap.rect(), sky);
    // A waveform across the picture: the program watches the mains.
    QPen pen(QColor(0xff, 0xd0, 0x40), qMax(2, size.width() / 100));
    p.setPen(pen);
    QPainterPath wave;
    const double mid = size.height() * 0.45;
    const double amp = size.height() * 0.12;
    for (int x = 0; x <= size.width(); ++x) {
        // The angle grows over the whole width, so the wave makes two and a half periods across
        // the picture at any size.
        const double y = mid - amp * std::sin(x * 6.2831853 * 2.5 / size.width());
        if (x == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.drawPath(wave);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(qMax(12, size.height() / 7));
    p.setFont(font);
    p.setPen(Qt::white);
    // The name sits in a band starting at 62% of the height and a quarter of the height tall; at
    // 340 high it runs from y 210 to 295.
    p.drawText(QRect(0, int(size.height() * 0.62), size.width(), size.height() / 4), Qt::AlignCenter,
               LoadStr(IDS_PROGRAM_NAME));
    return pixmap;
}

TLogoForm::TLogoForm() : QSplashScreen(ProgramLogoPixmap(QSize(300, 340)), Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("LogoForm"));
    setFixedSize(300, 340);
    auto *layout = new QVBoxLayout(this);
    // The stretch pushes both labels to the bottom, below the drawn picture.
    layout->addStretch(1);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setAlignment(Qt::AlignCenter);
    LabelVersion->setStyleSheet(QStringLiteral("color: white;"));
    LabelLoading = new QLabel(LoadStr(IDS_LOADING), this);
    LabelLoading->setObjectName(QStringLiteral("LabelLoading"));
    LabelLoading->setAlignment(Qt::AlignCenter);
    LabelLoading->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(LabelVersion);
    layout->addWidget(LabelLoading);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    FormCreate();
}

void TLogoForm::FormCreate()
{
    LabelVersion->setText(LoadStr(IDS_VERSION));
    // The filter is set on the application rather than on the form, so the Show and Hide of every
    // window reach eventFilter.
    qApp->installEventFilter(this);
    HoldMessages();
}

// A splash that goes without Finish lets the held messages go all the same.
TLogoForm::~TLogoForm() { ShowHeldMessages(); }

void TLogoForm::Finish()
{
    qApp->removeEventFilter(this);
    boxes_.clear();
    hide();
    ShowHeldMessages();
}

bool TLogoForm::eventFilter(QObject *watched, QEvent *event)
{
    // A box that closes, or goes with its owner, is let go by its pointer: in its
    // destructor it is no dialog any more.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()
        && qobject_cast<QDialog *>(watched) && static_cast<QWidget *>(watched)->isWindow()) {
        boxes_.insert(watched);
        hide();
    } else if (event->type() == QEvent::Hide && boxes_.remove(watched) && boxes_.isEmpty()) {
        show();
    }
    return QSplashScreen::eventFilter(watched, event);
}

} // namespace tw
