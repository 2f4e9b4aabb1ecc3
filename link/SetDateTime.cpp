/*
 * A dialog that sets the date and time to send to the unit, read by the caller from Date and Time
 * after it closes with mrOk. Showing it calls FormActivate, which fills both pickers with the
 * computer's clock and starts a one-second timer that keeps them on the clock while the checkbox
 * is clear. Ticking the checkbox enables the pickers and stops the timer so the operator's choice
 * stays. Send takes the picked values, or the clock at that moment, and closes.
 */
#include "link/SetDateTime.h"

#include "link/StringIds.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/StringTable.h"
#include "platform/TimeOfDayEdit.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

TDateTimeDlg::TDateTimeDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DateTimeDlg"));
    setWindowTitle(LoadStr(IDS_LINK_DATETIME_CAPTION));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(LoadStr(IDS_LINK_DATETIME_GROUP), this);
    auto *grid = new QGridLayout(group);
    DateTimePicker1 = new QDateEdit(group);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QTimeEdit(group);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // Digits typed go to the sections, as in the other date and time fields.
    new TSectionKeys(DateTimePicker1);
    new TSectionKeys(DateTimePicker2);
    // Disabled while the checkbox starts clear: the pickers then only show the running clock.
    DateTimePicker1->setEnabled(false);
    DateTimePicker2->setEnabled(false);
    grid->addWidget(new QLabel(LoadStr(IDS_LINK_DATETIME_DATE), group), 0, 0);
    grid->addWidget(DateTimePicker1, 0, 1);
    grid->addWidget(new QLabel(LoadStr(IDS_LINK_DATETIME_TIME), group), 1, 0);
    grid->addWidget(DateTimePicker2, 1, 1);
    CBoxSystem = new QCheckBox(LoadStr(IDS_LINK_DATETIME_USER), group);
    CBoxSystem->setObjectName(QStringLiteral("CBoxSystem"));
    grid->addWidget(CBoxSystem, 2, 0, 1, 2);
    layout->addWidget(group);
    auto *buttons = new QHBoxLayout;
    BtnSend = new QPushButton(LoadStr(IDS_LINK_BTN_SEND), this);
    BtnSend->setObjectName(QStringLiteral("BtnSend"));
    BtnSend->setDefault(true);
    BtnCancel = new QPushButton(LoadStr(IDS_LINK_BTN_CANCEL), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addStretch();
    buttons->addWidget(BtnSend);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDateTimeDlg::Timer1Timer);
    connect(CBoxSystem, &QCheckBox::clicked, this, &TDateTimeDlg::CBoxSystemClick);
    connect(BtnSend, &QPushButton::clicked, this, &TDateTimeDlg::BtnSendClick);
    // Cancel leaves Date and Time as they were, so a caller must look at the result before reading
    // them.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TDateTimeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TDateTimeDlg::FormActivate()
{
    // Each showing starts again from the clock, even if the checkbox stayed ticked from an earlier
    // showing.
    const QDateTime now = ToQDateTime(Now());
    DateTimePicker1->setDate(now.date());
    DateTimePicker2->setTime(now.time());
    Timer1->start();
}

void TDateTimeDlg::Timer1Timer()
{
    // FormActivate starts the timer whatever the checkbox says, so a tick must leave a picked
    // value alone here.
    if (CBoxSystem->isChecked())
        return;
    const QDateTime now = ToQDateTime(Now());
    DateTimePicker1->setDate(now.date());
    DateTimePicker2->setTime(now.time());
}

void TDateTimeDlg::CBoxSystemClick()
{
    const bool user = CBoxSystem->isChecked();
    DateTimePicker1->setEnabled(user);
    DateTimePicker2->setEnabled(user);
    // Clearing the checkbox lets the timer overwrite the pickers again from the next tick.
    if (user)
        Timer1->stop();
    else
        Timer1->start();
}

void TDateTimeDlg::BtnSendClick()
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (CBoxSystem->isChecked()) {
        const QDate d = DateTimePicker1->date();
        const QTime t = DateTimePicker2->time();
        year = d.year();
        month = d.month();
        day = d.day();
        hour = t.hour();
        minute = t.minute();
        second = t.second();
        // A picked time has no sub-second part, so the sub-second byte goes out as 0.
        msec = 0;
    } else {
        // The computer's clock at the moment of Send.
        const TDateTime now = Now();
        DecodeDate(now, year, month, day);
        DecodeTime(now, hour, minute, second, msec);
    }
    Date.Year = quint16(year);
    Date.Day = quint8(day);
    Date.Month = quint8(month);
    Time.Minute = quint8(minute);
    Time.Hour = quint8(hour);
    // Only the low byte of the milliseconds fits the sub-second byte: 500 ms is 0x1F4 and goes out
    // as 0xF4, that is 244.
    Time.Hundredths = quint8(msec & 0xFF);
    Time.Second = quint8(second);
    // Stopped before closing, so no tick rewrites the pickers after Send.
    Timer1->stop();
    done(mrOk);
}

} // namespace tw
