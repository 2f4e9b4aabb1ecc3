#pragma once
// The recorder interval of a setup record (start and stop dates with their times)
// between the record and its controls: "Recorder is always active" and the date
// range. The PWH, TRS and VQM editors share these rules.
#include "platform/Dialogs.h"
#include "platform/StringTable.h"
#include "setups/SetupCommon.h"
#include "setups/SetupControls.h"
#include "setups/SetupEditor.h"
#include "setups/StringIds.h"

#include <QCheckBox>
#include <QDateTime>

namespace tw {

// Shows the interval. A start day of 255 (no limit), or a date or time that is no
// calendar value, ticks the box and leaves the range without dates.
template <typename StartDate, typename StartTime, typename StopDate, typename StopTime, typename Record>
void IntervalToControls(const Record &record, QCheckBox *always, TDateRangeEdit *calendar)
{
    const TSetupDate d0 = record.template get<StartDate>(), d1 = record.template get<StopDate>();
    const TSetupTime t0 = record.template get<StartTime>(), t1 = record.template get<StopTime>();
    bool noLimit = d0.day == kNoLimitDay;
    QDateTime start, finish;
    if (!noLimit) {
        const QTime tStart(t0.hour, t0.minute), tStop(t1.hour, t1.minute);
        start = QDateTime(QDate(d0.year, d0.month, d0.day), tStart);
        finish = QDateTime(QDate(d1.year, d1.month, d1.day), tStop);
        noLimit = !tStart.isValid() || !tStop.isValid() || !start.isValid() || !finish.isValid();
    }
    calendar->SetStart(noLimit ? QDateTime() : start);
    calendar->SetFinish(noLimit ? QDateTime() : finish);
    always->setChecked(noLimit);
    calendar->setEnabled(!always->isChecked());
}

// Takes the interval back. Ticked, or a side without a date: both day bytes 255,
// the other interval bytes as they were. Otherwise the dates (calendar years) and
// the hours and minutes, with second and hundredths 0.
template <typename StartDate, typename StartTime, typename StopDate, typename StopTime, typename Record>
void ControlsToInterval(Record &record, const QCheckBox *always, const TDateRangeEdit *calendar)
{
    const QDateTime start = calendar->Start(), finish = calendar->Finish();
    TSetupDate d0 = record.template get<StartDate>(), d1 = record.template get<StopDate>();
    if (always->isChecked() || !start.isValid() || !finish.isValid()) {
        d0.day = kNoLimitDay;
        d1.day = kNoLimitDay;
        record.template set<StartDate>(d0);
        record.template set<StopDate>(d1);
        return;
    }
    const auto put = [](const QDateTime &at, TSetupDate &date, TSetupTime &time) {
        date = {quint16(at.date().year()), quint8(at.date().day()), quint8(at.date().month())};
        time = {quint8(at.time().minute()), quint8(at.time().hour()), 0, 0};
    };
    TSetupTime t0, t1;
    put(start, d0, t0);
    put(finish, d1, t1);
    record.template set<StartDate>(d0);
    record.template set<StartTime>(t0);
    record.template set<StopDate>(d1);
    record.template set<StopTime>(t1);
}

// Before a save: a range in use (the box not ticked) needs both its sides. One
// without either is refused with a message, and the side that lacks its date
// comes to the front with the focus; nothing is taken back.
inline bool CheckIntervalSides(const QCheckBox *always, TDateRangeEdit *calendar)
{
    if (always->isChecked() || (calendar->Start().isValid() && calendar->Finish().isValid()))
        return true;
    ShowError(Format(IDS_SETUP_INTERVAL_SIDE, {QString(always->text()).remove(QLatin1Char('&'))}));
    QWidget *side = calendar->Start().isValid() ? calendar->FinishEdit : calendar->StartEdit;
    TSetupEditor::BringToFront(side);
    side->setFocus(Qt::OtherFocusReason);
    return false;
}

// "Always active" ticked: the range loses its dates and is disabled.
inline void AlwaysActiveClicked(const QCheckBox *always, TDateRangeEdit *calendar, QWidget *label = nullptr)
{
    const bool ticked = always->isChecked();
    calendar->setEnabled(!ticked);
    if (label)
        label->setEnabled(!ticked);
    if (ticked) {
        calendar->SetStart(QDateTime());
        calendar->SetFinish(QDateTime());
    }
}

// Just before the range's calendar opens: a side without a date takes the present.
inline void IntervalPopup(TDateRangeEdit *calendar, const QDateTime &now)
{
    if (!calendar->Start().isValid())
        calendar->SetStart(now);
    if (!calendar->Finish().isValid())
        calendar->SetFinish(now);
}

} // namespace tw
