/*
 * Builds two fixed-size dialogs, an about box and an upgrade notice, that share TUrlLabel.
 * TUrlLabel shows the maker's address from the string table and opens it in the desktop's browser
 * when clicked. Each dialog sets its final size before centring itself on the primary screen, so
 * the centring uses the real size. The about box fills in its version text each time it is shown
 * rather than once at construction.
 */
#include "core/About.h"

#include "core/Logo.h"
#include "model/StringIds.h"

#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {
namespace {
void centreOnScreen(QWidget *w)
{
    // With no primary screen the dialog keeps its position. Otherwise a 300x350 dialog, whose rect
    // centre is (149,174), on a 1920x1080 screen centred at (959,539) gets its top-left corner at
    // (810,365).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        w->move(screen->geometry().center() - w->rect().center());
}
} // namespace

TUrlLabel::TUrlLabel(QWidget *parent) : QLabel(LoadStr(IDS_MAKER_URL), parent)
{
    setObjectName(QStringLiteral("LabelUrl"));
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setStyleSheet(QStringLiteral("color: blue;"));
    setCursor(Qt::PointingHandCursor);
    setAlignment(Qt::AlignCenter);
}

void TUrlLabel::LabelUrlClick()
{
    // The label's own text is the address. In strict mode a malformed text gives an invalid QUrl,
    // which openUrl does not open.
    QDesktopServices::openUrl(QUrl(text(), QUrl::StrictMode));
}

void TUrlLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Any mouse release over the label runs the base handling first, then emits clicked and opens
    // the address. No button is checked.
    QLabel::mouseReleaseEvent(event);
    Q_EMIT clicked();
    LabelUrlClick();
}

TAboutDlg::TAboutDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(LoadStr(IDS_ABOUT_CAPTION));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // This must precede centreOnScreen at the end of the constructor, which centres by the
    // widget's current rect.
    setFixedSize(300, 350);
    auto *layout = new QVBoxLayout(this);
    ImageLogo = new QLabel(this);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setPixmap(ProgramLogoPixmap(QSize(260, 150)));
    ImageLogo->setAlignment(Qt::AlignCenter);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    QFont bold = LabelVersion->font();
    bold.setBold(true);
    LabelVersion->setFont(bold);
    LabelVersion->setAlignment(Qt::AlignCenter);
    LabelLogo = new QLabel(LoadStr(IDS_PROGRAM_NAME), this);
    LabelLogo->setObjectName(QStringLiteral("LabelLogo"));
    QFont large = LabelLogo->font();
    large.setPointSize(26);
    large.setBold(true);
    LabelLogo->setFont(large);
    LabelLogo->setAlignment(Qt::AlignCenter);
    // setGraphicsEffect takes ownership of the effect, so the label deletes it along with itself.
    auto *shadow = new QGraphicsDropShadowEffect(LabelLogo); // the raised look of the caption
    shadow->setOffset(2, 2);
    shadow->setBlurRadius(2);
    LabelLogo->setGraphicsEffect(shadow);
    LabelUrl = new TUrlLabel(this);
    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ImageLogo);
    layout->addWidget(LabelLogo);
    layout->addWidget(LabelVersion);
    layout->addWidget(LabelUrl);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    centreOnScreen(this);
}

// The version text is read on every activation, so it is in place each time the dialog appears.
void TAboutDlg::FormActivate() { LabelVersion->setText(LoadStr(IDS_VERSION)); }

void TAboutDlg::showEvent(QShowEvent *event)
{
    // Runs before the base show handling, so the label already holds its text when the dialog is
    // first painted.
    FormActivate();
    QDialog::showEvent(event);
}

TUpgradeDlg::TUpgradeDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UpgradeDlg"));
    setWindowTitle(LoadStr(IDS_UPGRADE_CAPTION));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(380, 140);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImageIcon"));
    // The icon is the current style's critical-message icon, drawn at 32x32.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    auto *texts = new QVBoxLayout;
    auto *text1 = new QLabel(LoadStr(IDS_UPGRADE_TEXT1), this);
    text1->setObjectName(QStringLiteral("Label1"));
    auto *text2 = new QLabel(LoadStr(IDS_UPGRADE_TEXT2), this);
    text2->setObjectName(QStringLiteral("Label2"));
    LabelUrl = new TUrlLabel(this);
    texts->addWidget(text1);
    texts->addWidget(text2);
    texts->addWidget(LabelUrl);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(BtnOk, 0, Qt::AlignCenter);
    centreOnScreen(this);
}

} // namespace tw
