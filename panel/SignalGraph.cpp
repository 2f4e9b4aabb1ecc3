/*
 * Turns a unit's profile answer into 48 half-hour bars and shows them as a stacked bar chart that
 * can be printed or copied. SetData parses the buffer through ProfileBars and keeps the unit's
 * date, time and title. The first non-spontaneous show runs FormActivate, which fixes the 24-hour
 * window from the unit's time, rebuilds the series through FillSeries and replaces both axes.
 * FillSeries rotates the slots so the current half hour is the last bar, and records the labels,
 * values and colours that the accessors return. PlaceBottomLabels thins the axis labels to every
 * LabelStep()-th bar whenever the plot area changes.
 */
#include "panel/SignalGraph.h"

#include "panel/StringIds.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QCursor>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QShowEvent>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>

namespace tw {

namespace {

// FillSeries finds a bar's set by comparing colours for equality, so ProfileBarColour must return
// exactly these three values.
const QColor kRed(0xFF, 0x00, 0x00), kYellow(0xFF, 0xFF, 0x00), kGreen(0x00, 0x80, 0x00);

// A whole decimal number (optional sign) filling the text; false otherwise.
bool wholeNumber(const QByteArray &text, qint64 &value)
{
    bool ok = false;
    // trimmed() lets " 12" parse; an empty or non-numeric part sets ok to false.
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

// Sets the wait cursor for its scope; the destructor restores it, so an early return cannot leave
// it set.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

std::array<double, kProfileSlots> ProfileBars(const quint8 *buffer, int count, int kind)
{
    std::array<double, kProfileSlots> bars{};
    // A negative count counts as 0; a partial trailing record is dropped, e.g. count 100 gives 8
    // records and ignores the last 4 bytes.
    const int records = std::min(std::max(count, 0) / kProfileRecordSize, kProfileSlots);
    for (int k = 0; k < records; ++k) {
        // Exactly one 12-byte record is copied, so the text can never run into the next record; it
        // is then cut at its first NUL.
        QByteArray text(reinterpret_cast<const char *>(buffer) + k * kProfileRecordSize, kProfileRecordSize);
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        const QList<QByteArray> parts = text.split(';');
        qint64 sum = 0, n = 0;
        // A skipped record leaves its slot at the 0 that bars{} gave it.
        if (parts.size() != 2 || !wholeNumber(parts[0], sum) || !wholeNumber(parts[1], n) || n <= 0)
            continue;
        if (kind == pkGsm) {
            // E.g. sum 620, n 40: the mean 15.5 becomes 15.5 * 100 / 31 = 50.0 percent.
            bars[size_t(k)] = double(sum) / double(n) * 100.0 / 31.0;
        } else {
            qint64 v = sum / n;
            // Rounds to nearest, with an exact half rounding down: sum 7, n 2 gives 3 (remainder 1
            // is not above 1); sum 8, n 3 gives 3 (remainder 2 is above 1).
            if (sum % n > n / 2)
                ++v;
            bars[size_t(k)] = double(v);
        }
    }
    return bars;
}

QColor ProfileBarColour(double value, int kind)
{
    if (kind == pkGsm)
        return value < 33 ? kRed : value > 66 ? kGreen : kYellow;
    return value < 3 ? kRed : kGreen;
}

TSignalGraphForm::TSignalGraphForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SignalGraphForm"));
    setWindowTitle(QStringLiteral("GSM Signal Quality"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(696, 420);
    auto *v = new QVBoxLayout(this);
    Chart = new QChartView(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->setRenderHint(QPainter::Antialiasing);
    Chart->chart()->setBackgroundBrush(Qt::white);
    Chart->chart()->legend()->hide();
    v->addWidget(Chart);
    PopupMenuSignalGraph = new QMenu(this);
    PopupMenuSignalGraph->setObjectName(QStringLiteral("PopupMenuSignalGraph"));
    ItemPrint = PopupMenuSignalGraph->addAction(QStringLiteral("&Print"));
    ItemPrint->setObjectName(QStringLiteral("ItemPrint"));
    ItemCopyToClip = PopupMenuSignalGraph->addAction(QStringLiteral("&Copy to Clipboard"));
    ItemCopyToClip->setObjectName(QStringLiteral("ItemCopyToClip"));
    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuSignalGraph->popup(Chart->mapToGlobal(pos)); });
    connect(ItemPrint, &QAction::triggered, this, [this] { ItemPrintClick(); });
    // A larger form (maximised) names more half hours, a smaller one fewer.
    connect(Chart->chart(), &QChart::plotAreaChanged, this, [this] { PlaceBottomLabels(); });
    connect(ItemCopyToClip, &QAction::triggered, this, [this] { ItemCopyToClipClick(); });
}

void TSignalGraphForm::SetData(const quint8 *buffer, int count, const QString &serialNumber,
                               const QString &description, const QString &nodeName, const QTime &unitTime,
                               const QDate &unitDate, int kind)
{
    // Until FormActivate runs, only the date part counts; the time is set there from UnitTime.
    EndTime = QDateTime(unitDate, QTime(0, 0));
    UnitTime = unitTime;
    // Falls back to the serial number when there is no node name.
    TitleText = nodeName.isEmpty() ? serialNumber : nodeName;
    if (!description.isEmpty())
        TitleText += QStringLiteral(" - ") + description;
    Kind = kind;
    // The graph always has 48 half-hour slots.
    SlotCount = kProfileSlots;
    Bars = ProfileBars(buffer, count, kind);
}

void TSignalGraphForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised. Only a show
    // started by the program rebuilds the chart.
    if (!event->spontaneous())
        FormActivate();
}

void TSignalGraphForm::FormActivate()
{
    // An invalid unit time is taken as midnight.
    const QTime t = UnitTime.isValid() ? UnitTime : QTime(0, 0);
    const QTime rounded(t.hour(), t.minute() < 30 ? 0 : 30);
    EndTime = QDateTime(EndTime.date(), rounded);
    StartTime = EndTime.addDays(-1).addSecs(30 * 60);
    // E.g. unit time 14:40: rounded is 14:30, StartTime is the previous day at 15:00, SlotIndex is
    // 30 and SlotEnd is 15:00.
    SlotIndex = rounded.hour() * 2 + rounded.minute() / 30 + 1;
    SlotEnd = EndTime.addSecs(30 * 60);

    QChart *chart = Chart->chart();
    const bool gsm = Kind == pkGsm;
    const QString title = LoadStr(gsm ? IDS_PANEL_GRAPH_GSM_TITLE : IDS_PANEL_GRAPH_GPS_TITLE);
    setWindowTitle(title);
    chart->setTitle(title + QStringLiteral("<br>") + TitleText.toHtmlEscaped());
    const QLocale locale;
    // When SlotEnd falls in hour 0 only EndTime's date is named; otherwise the title names
    // StartTime's date to EndTime's date. E.g. 23:45 gives a midnight SlotEnd, and all 48 bars
    // then lie on EndTime's date.
    const QString bottom = SlotEnd.time().hour() > 0
        ? Format(IDS_PANEL_GRAPH_FROM_TO, {locale.toString(StartTime.date(), QLocale::ShortFormat),
                                           locale.toString(EndTime.date(), QLocale::ShortFormat)})
        : Format(IDS_PANEL_GRAPH_DATE, {locale.toString(EndTime.date(), QLocale::ShortFormat)});
    FillSeries();
    // Half-hour labels at their bars, as many as the width lets stand side by side.
    auto *axisX = new QCategoryAxis;
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The range -0.5..SlotCount-0.5 centres bar i on value i, so a label appended at i stands
    // under bar i.
    axisX->setRange(-0.5, SlotCount - 0.5);
    axisX->setStartValue(-0.5);
    axisX->setLabelsAngle(-90);
    axisX->setGridLineVisible(false);
    axisX->setTitleText(bottom);
    auto *axisY = new QValueAxis;
    axisY->setTitleText(LoadStr(gsm ? IDS_PANEL_GRAPH_GSM_AXIS : IDS_PANEL_GRAPH_GPS_AXIS));
    axisY->setRange(0, gsm ? 100 : 8);
    // GSM has a tick every 10 percent (0..100, 11 ticks); GPS has one per satellite (0..8, 9
    // ticks).
    axisY->setTickCount(gsm ? 11 : 9);
    axisY->setLabelFormat(QStringLiteral("%d"));
    // Axes from an earlier activation are removed so that they do not pile up.
    for (QAbstractAxis *a : chart->axes())
        chart->removeAxis(a);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(axisX);
        s->attachAxis(axisY);
    }
    // Resetting the step forces PlaceBottomLabels to fill the new axis even if the step it
    // computes is unchanged.
    labelStep_ = 0;
    PlaceBottomLabels();
}

int TSignalGraphForm::LabelStep() const
{
    const auto axes = Chart->chart()->axes(Qt::Horizontal);
    if (axes.isEmpty() || SlotCount <= 0)
        return 1;
    // A label turned upright is one text line wide; with the axis' padding on
    // both sides it needs a little more than that of the axis per label.
    const int needed = QFontMetrics(axes.first()->labelsFont()).height() + 8;
    // E.g. a 480 px plot gives 10 px per slot. If needed is 22, steps 1 and 2 give 10 and 20 px,
    // which is too narrow, so the step is 4 (two hours).
    const qreal slot = Chart->chart()->plotArea().width() / SlotCount;
    // Whole hours, two, three, four, six hours ... apart.
    for (const int step : {1, 2, 4, 6, 8, 12, 24})
        if (slot * step >= needed)
            return step;
    // When even 24 slots cannot hold a label, only the last bar is named, since (48 - 1) % 48 =
    // 47.
    return SlotCount;
}

void TSignalGraphForm::PlaceBottomLabels()
{
    const auto axes = Chart->chart()->axes(Qt::Horizontal);
    auto *axis = axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis *>(axes.first());
    const int step = LabelStep();
    // The labels are rebuilt only when the step changes, not on every plotAreaChanged.
    if (!axis || step == labelStep_)
        return;
    labelStep_ = step;
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
    // Counted back from the last bar, the current half hour, which is always named.
    const int count = int(labels_.size());
    // E.g. 48 labels with step 4 start at 3 and name bars 3, 7, ... 47.
    for (int i = (count - 1) % step; i < count; i += step)
        axis->append(labels_[i], i);
}

QStringList TSignalGraphForm::ShownLabels() const
{
    const auto axes = Chart->chart()->axes(Qt::Horizontal);
    auto *axis = axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis *>(axes.first());
    return axis ? axis->categoriesLabels() : QStringList();
}

void TSignalGraphForm::FillSeries()
{
    TWaitCursor wait;
    labels_.clear();
    values_.clear();
    colours_.clear();
    QChart *chart = Chart->chart();
    // Clears the previous series together with its sets before the new ones are built.
    chart->removeAllSeries();
    // Each bar its own colour: one set per colour, stacked, a bar's value in its
    // colour's set only.
    auto *series = new QStackedBarSeries;
    series->setBarWidth(0.5);
    QBarSet *sets[3] = {new QBarSet(QStringLiteral("red")), new QBarSet(QStringLiteral("yellow")),
                        new QBarSet(QStringLiteral("green"))};
    const QColor colours[3] = {kRed, kYellow, kGreen};
    for (int c = 0; c < 3; ++c) {
        sets[c]->setColor(colours[c]);
        sets[c]->setBorderColor(colours[c]);
    }
    QDateTime t = SlotEnd;
    for (int i = 0; i < SlotCount; ++i) {
        // E.g. SlotIndex 30: bar 0 is slot 30 and bar 47 is slot 29, the rounded current half
        // hour.
        const int j = (i + SlotIndex) % SlotCount;
        const double value = Bars[size_t(j)];
        const QColor colour = ProfileBarColour(value, Kind);
        for (int c = 0; c < 3; ++c)
            *sets[c] << (colour == colours[c] ? value : 0.0);
        // The label is t's time of day as HH:MM, starting at SlotEnd and advancing 30 minutes per
        // bar.
        labels_ << QStringLiteral("%1:%2").arg(t.time().hour(), 2, 10, QLatin1Char('0')).arg(t.time().minute(), 2, 10,
                                                                                            QLatin1Char('0'));
        values_ << value;
        colours_ << colour;
        t = t.addSecs(30 * 60);
    }
    for (QBarSet *s : sets)
        series->append(s);
    chart->addSeries(series);
}

void TSignalGraphForm::ItemPrintClick()
{
    QPrinter printer;
    printer.setPageOrientation(QPageLayout::Landscape);
    // Returns with nothing printed when the print prompt is cancelled.
    if (!PromptPrint(this, printer))
        return;
    TWaitCursor wait;
    QPainter painter(&printer);
    // The chart view is rendered scaled to the printer's viewport.
    Chart->render(&painter, painter.viewport());
}

void TSignalGraphForm::ItemCopyToClipClick()
{
    TWaitCursor wait;
    // grab() renders the chart view as it is shown now.
    QApplication::clipboard()->setPixmap(Chart->grab());
}

QStringList TSignalGraphForm::BarLabels() const { return labels_; }
QList<double> TSignalGraphForm::BarValues() const { return values_; }
QList<QColor> TSignalGraphForm::BarColours() const { return colours_; }
QString TSignalGraphForm::ChartTitle() const { return Chart->chart()->title(); }

QString TSignalGraphForm::BottomTitle() const
{
    const auto axes = Chart->chart()->axes(Qt::Horizontal);
    return axes.isEmpty() ? QString() : axes.first()->titleText();
}

} // namespace tw
