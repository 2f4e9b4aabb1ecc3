#pragma once
// TSignalGraphForm: the unit's profile of the last 24 hours as a bar chart, one
// bar per half hour (GSM signal quality in percent, or the number of GPS
// satellites), printed or copied to the clipboard.
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QTime>

#include <array>

class QChartView;
class QMenu;
class QAction;

namespace tw {

constexpr int kProfileSlots = 48;
constexpr int kProfileRecordSize = 12;
enum : int { pkGps = 0, pkGsm = 1 };

// The bars of a profile answer: record k ("sum;count", a bounded 12-byte text) in
// slot k, missing records 0, records after the 48th ignored; a record that is not
// two numbers or has a count of 0 or less gives 0. GSM: the mean quality as a
// percentage of 31; GPS: the mean number of satellites, an exact half rounding down.
std::array<double, kProfileSlots> ProfileBars(const quint8 *buffer, int count, int kind);
// The colour of a bar: GSM below 33 red, 33 to 66 yellow, above green; GPS below
// 3 red, else green.
QColor ProfileBarColour(double value, int kind);

class TSignalGraphForm : public QDialog {
    Q_OBJECT
public:
    explicit TSignalGraphForm(QWidget *owner = nullptr);

    void SetData(const quint8 *buffer, int count, const QString &serialNumber, const QString &description,
                 const QString &nodeName, const QTime &unitTime, const QDate &unitDate, int kind);
    void FormActivate();
    void FillSeries();
    void ItemPrintClick();
    void ItemCopyToClipClick();

    // What the chart shows, for the caller and the tests.
    QStringList BarLabels() const;
    QList<double> BarValues() const;
    QList<QColor> BarColours() const;
    QString ChartTitle() const;
    QString BottomTitle() const;
    // The half-hour labels the bottom axis shows (one every LabelStep() bars).
    QStringList ShownLabels() const;
    int LabelStep() const;

    QChartView *Chart = nullptr;
    QMenu *PopupMenuSignalGraph = nullptr;
    QAction *ItemPrint = nullptr, *ItemCopyToClip = nullptr;

    int Kind = pkGsm;
    QTime UnitTime;
    QDateTime EndTime, StartTime;
    int SlotIndex = 0;
    QDateTime SlotEnd;
    std::array<double, kProfileSlots> Bars{};
    int SlotCount = kProfileSlots;
    QString TitleText;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The bottom axis names every LabelStep()-th half hour.
    void PlaceBottomLabels();

    int labelStep_ = 0;
    QStringList labels_;
    QList<double> values_;
    QList<QColor> colours_;
};

} // namespace tw
