#include "sessions/ScheduleDlg.h"

#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "platform/SteadyClock.h"
#include "sessions/Schedule.h"
#include "sessions/StringIds.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tw {

namespace {
template <class W>
W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}
} // namespace

TScheduleDlg::TScheduleDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ScheduleDlg"));
    setWindowTitle(LoadStr(IDS_SCHED_DLG_CAPTION));
    auto *layout = new QVBoxLayout(this);
    Label1 = named(new QLabel(LoadStr(IDS_SCHED_DLG_LABEL1), this), "Label1");
    Label2 = named(new QLabel(LoadStr(IDS_SCHED_DLG_LABEL2), this), "Label2");
    Bar = named(new QProgressBar(this), "Bar");
    Bar->setTextVisible(false);
    // It comes up on its own, while the operator types elsewhere: it takes no focus
    // when shown, and no key starts or cancels a run. No button is the default
    // (Return clicks none); OK and Yes take a click only (a space for another
    // window never presses them).
    setAttribute(Qt::WA_ShowWithoutActivating);
    BtnOk = named(new QPushButton(LoadStr(IDS_SCHED_DLG_OK), this), "BtnOk");
    BtnOk->setFocusPolicy(Qt::ClickFocus);
    BtnCancel = named(new QPushButton(LoadStr(IDS_SCHED_DLG_CANCEL), this), "BtnCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Bar);
    layout->addLayout(buttons);

    // The confirmation panel: the question's image beside its text over the whole
    // width, then "Are you sure ?" with Yes and No.
    PanelStop = named(new QWidget(this), "PanelStop");
    auto *stop = new QVBoxLayout(PanelStop);
    stop->setContentsMargins(0, 0, 0, 0);
    auto *image = named(new QLabel(PanelStop), "ImageStop");
    image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    image->setAlignment(Qt::AlignTop);
    LabelStop1 = named(new QLabel(LoadStr(IDS_SCHED_DLG_STOP1), PanelStop), "LabelStop1");
    LabelStop1->setWordWrap(true);
    LabelStop2 = named(new QLabel(LoadStr(IDS_SCHED_DLG_STOP2), PanelStop), "LabelStop2");
    BtnYes = named(new QPushButton(LoadStr(IDS_SCHED_DLG_YES), PanelStop), "BtnYes");
    BtnNo = named(new QPushButton(LoadStr(IDS_SCHED_DLG_NO), PanelStop), "BtnNo");
    BtnYes->setFocusPolicy(Qt::ClickFocus);
    for (QPushButton *button : {BtnOk, BtnCancel, BtnYes, BtnNo})
        button->setAutoDefault(false);
    auto *question = new QHBoxLayout;
    question->addWidget(image);
    question->addWidget(LabelStop1, 1);
    auto *answer = new QHBoxLayout;
    answer->addWidget(LabelStop2);
    answer->addStretch(1);
    answer->addWidget(BtnYes);
    answer->addWidget(BtnNo);
    stop->addLayout(question);
    stop->addLayout(answer);
    layout->addWidget(PanelStop);

    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TScheduleDlg::Timer1Timer);
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, &TScheduleDlg::BtnCancelClick);
    connect(BtnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(BtnNo, &QPushButton::clicked, this, &TScheduleDlg::BtnNoClick);
    FormCreate();
}

void TScheduleDlg::FitSize()
{
    // At least the dialog's own size; wider and higher when the texts need it at
    // the font in use (the long lines never wrap, the panel's text wraps).
    QLayout *box = layout();
    box->activate();
    // Label2, hidden while the panel is shown, keeps its room: the width never
    // changes with the panel.
    const QMargins margins = box->contentsMargins();
    const int width = std::max({kClientWidth, box->totalMinimumSize().width(),
                                Label2->sizeHint().width() + margins.left() + margins.right(), TitleBarWidth(this)});
    const int needed = box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalMinimumSize().height();
    const int least = PanelStop->isVisibleTo(this) ? kClientHeightAsking : kClientHeight;
    setFixedSize(width, qMax(least, needed));
}

void TScheduleDlg::showEvent(QShowEvent *event)
{
    // The style and font are final now.
    FitSize();
    MsLeft();
    QDialog::showEvent(event);
}

qint64 TScheduleDlg::steadyNow() const
{
    if (Clock)
        return Clock();
    return SteadyMs();
}

qint64 TScheduleDlg::MsLeft()
{
    // The wall clock may have been set back meanwhile: the countdown stays within
    // 0..30 s, and runs out on the steady clock; a wall clock set forward past the
    // due time ends it too (the session is due then).
    const qint64 span = qint64(TScheduler::kCountdownSeconds) * 1000;
    const qint64 ahead = DueInstant != 0 ? DueInstant * 1000 - NowInstantMs()
                                         : std::llround((DueTime - Now()) * 86400000.0);
    const qint64 wall = qBound(qint64(0), ahead, span);
    const qint64 now = steadyNow();
    if (startedAt_ < 0) {
        startedAt_ = now;
        msAtStart_ = wall;
    }
    return qMin(wall, qMax(qint64(0), msAtStart_ - (now - startedAt_)));
}

void TScheduleDlg::FormCreate()
{
    PanelStop->hide();
    FitSize();
    Bar->setRange(0, TScheduler::kCountdownSeconds);
    Bar->setValue(TScheduler::kCountdownSeconds);
    Timer1->start();
}

void TScheduleDlg::Timer1Timer()
{
    const qint64 left = MsLeft() / 1000;
    Bar->setValue(static_cast<int>(left));
    if (OnTick)
        OnTick();
    if (left < 2) {
        Timer1->stop();
        done(mrCancel);
    }
}

void TScheduleDlg::BtnCancelClick()
{
    PanelStop->show();
    BtnCancel->hide();
    Label2->hide();
    FitSize();
}

void TScheduleDlg::BtnNoClick()
{
    PanelStop->hide();
    BtnCancel->show();
    Label2->show();
    FitSize();
}

} // namespace tw
