/*
 * Fills the unit area of the communication page from the link's records: identity texts, model
 * panel, range lists and clock. The free functions turn option bytes, the serial number and the
 * status record into plain values (a model picture, range lists, clock text) with no widget
 * involved. The TUnitInfo methods read link_ and write those values into page_ widgets.
 * ShowModelPanel and ShowUnitClock read link_.OnLine when called, so what they show reflects the
 * line state only as of that call.
 */
#include "panel/UnitInfo.h"

#include "panel/CommPage.h"
#include "panel/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tw {

namespace {

// The size comes from sizeof of the fixed array at each call, so the conversion is bounded by the
// field rather than by a terminating zero.
QString textField(const char *field, int size)
{
    return fromAnsiField(field, size);
}

// Child widgets such as QFrame and QLabel paint the Window colour only when auto-fill is on, so
// the palette change alone would not show.
void paint(QWidget *w, const QColor &colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

QColor ModelPanelOnlineColour() { return QColor(0xFB, 0xFC, 0xBC); }
QColor ModelPanelOfflineColour() { return QColor(0xC0, 0xC0, 0xC0); }

// The option bytes are tested in a fixed order, so the first one set decides the model. If bytes
// 28 and 9 are both set, the result is PembaA.
TModelPicture ChooseModelPicture(const TUnitOptions &o, const QString &serialNumber)
{
    if (o.Byte(28))
        return TModelPicture::PembaA;
    if (o.Byte(29))
        return TModelPicture::PembaB;
    // Leading spaces are skipped. The word ends at the next space or after 15 characters. For "
    // AYP12 X" the word is "AYP12", which gives PembaIP. In a longer word, a "YP" starting at the
    // 15th character is not seen.
    if (o.Byte(9)) {
        // The first word of the serial number, at most 15 characters.
        QString word;
        for (const QChar ch : serialNumber) {
            if (ch.isSpace()) {
                if (!word.isEmpty())
                    break;
            } else if (word.size() < 15) {
                word += ch;
            } else {
                break;
            }
        }
        return word.contains(QLatin1String("YP")) ? TModelPicture::PembaIP : TModelPicture::Pemba;
    }
    if (o.Byte(8))
        return TModelPicture::Vesk2000;
    return o.Byte(10) ? TModelPicture::PembaRtu : TModelPicture::Vesk;
}

// Item positions are the range codes. With byte 9 set and OptionValue2 equal to 3, Current is 5A
// AC, 3V, FLEX300, FLEX3000 (codes 0 to 3) and Aux is 3V, FLEX. Any other OptionValue2 leaves the
// base lists.
TInputRanges InputRangesOf(const TUnitOptions &o)
{
    TInputRanges r;
    const int opt = o.OptionValue2;
    const auto s = [](int id) { return LoadStr(id); };
    if (o.Byte(9) || o.Byte(10)) {
        r.Voltage = {s(IDS_PANEL_RANGE_600V), s(IDS_PANEL_RANGE_100V)};
        r.Current = {s(IDS_PANEL_RANGE_5A_AC), s(IDS_PANEL_RANGE_3V)};
        if (opt == 1 || opt == 3)
            r.Current << s(IDS_PANEL_RANGE_FLEX300) << s(IDS_PANEL_RANGE_FLEX3000);
        r.Aux = {s(IDS_PANEL_RANGE_3V)};
        if (opt == 1)
            r.Aux << s(IDS_PANEL_RANGE_FLEX300);
        else if (opt == 3)
            r.Aux << s(IDS_PANEL_RANGE_FLEX);
    } else if (o.Byte(8)) {
        r.Voltage = {s(IDS_PANEL_RANGE_600V), s(IDS_PANEL_RANGE_100V)};
        r.Current = {s(IDS_PANEL_RANGE_5A_ACDC), s(IDS_PANEL_RANGE_1V), s(IDS_PANEL_RANGE_3V)};
        r.Aux = {s(IDS_PANEL_RANGE_1V), s(IDS_PANEL_RANGE_3V)};
    } else {
        r.Voltage = {s(IDS_PANEL_RANGE_600V)};
        r.Current = {s(IDS_PANEL_RANGE_5A_ACDC)};
        if (opt == 1) {
            r.Voltage << s(IDS_PANEL_RANGE_1V) << s(IDS_PANEL_RANGE_3V);
            r.Current << s(IDS_PANEL_RANGE_1V) << s(IDS_PANEL_RANGE_3V);
        }
        r.Aux = {s(IDS_PANEL_RANGE_1V), s(IDS_PANEL_RANGE_3V)};
    }
    return r;
}

namespace {

// The place of the clock in the status record of the model code; -1 for none.
int clockOffset(int unitModel)
{
    switch (unitModel) {
    case 0:
    case 3: return 71;
    case 4:
    case 8: return 33;
    case 16: return 103;
    default: return -1;
    }
}

} // namespace

// The outputs are cleared first, so a model code with no clock field, or a bad date or time,
// leaves them invalid. For model 4 (offset 33) the fields are: year u16 at 33, day 35, month 36,
// minute 37, hour 38, second 40. Day and month are read as signed bytes, so a byte above 127 goes
// negative and fails the encode.
void UnitClockValue(const TUnitStatus &s, int unitModel, QDate &date, QTime &time)
{
    date = QDate();
    time = QTime();
    const int at = clockOffset(unitModel);
    if (at < 0)
        return;
    const int year = s.U16(at);
    const int day = qint8(s.U8(at + 2));
    const int month = qint8(s.U8(at + 3));
    TDateTime value = 0;
    // The date is built only after TryEncodeDate accepts it, so an impossible day such as 31
    // February gives an invalid QDate.
    if (TryEncodeDate(year, month, day, value))
        date = QDate(year, month, day);
    if (TryEncodeTime(s.U8(at + 5), s.U8(at + 4), s.U8(at + 7), 0, value))
        time = QTime(s.U8(at + 5), s.U8(at + 4), s.U8(at + 7));
}

// The values are taken from UnitClockValue and encoded back to TDateTime so that DateToStr and
// TimeToStr format them. A part that is invalid keeps its text empty.
TUnitClockText UnitClockText(const TUnitStatus &s, int unitModel)
{
    TUnitClockText out;
    const int at = clockOffset(unitModel);
    if (at < 0)
        return out;
    QDate date;
    QTime time;
    UnitClockValue(s, unitModel, date, time);
    TDateTime value = 0;
    if (date.isValid() && TryEncodeDate(date.year(), date.month(), date.day(), value))
        out.Date = DateToStr(value);
    if (time.isValid() && TryEncodeTime(time.hour(), time.minute(), time.second(), 0, value))
        out.Time = TimeToStr(value);
    return out;
}

TUnitInfo::TUnitInfo(TUnitLink &link, TCommPage &page) : link_(link), page_(page) {}

void TUnitInfo::ShowUnitIdentity()
{
    const TUnitTexts &t = link_.UnitTexts;
    page_.LabelMatrVal->setText(textField(t.SerialNumber, int(sizeof t.SerialNumber)));
    page_.LabelCalDateVal->setText(textField(t.CalibrationDate, int(sizeof t.CalibrationDate)));
    page_.LabelCpuVal->setText(textField(t.CpuFirmware, int(sizeof t.CpuFirmware)));
    page_.LabelDspVal->setText(textField(t.DspFirmware, int(sizeof t.DspFirmware)));
}

void TUnitInfo::ShowModelPanel()
{
    struct Row {
        QFrame *panel;
        QLabel *caption;
        int captionId; // 0: the caption stays
        QLabel *offline;
        QLabel *online;
        QList<QLabel *> hidden;
    };
    TCommPage &p = page_;
    const QList<QLabel *> fieldUnit = {p.ImageFieldUnit, p.ImageFieldUnitColor};
    const QList<QLabel *> plain = {p.ImagePemba, p.ImagePembaColor};
    const QList<QLabel *> ip = {p.ImagePembaIP, p.ImagePembaIPColor};
    const QList<QLabel *> a = {p.ImagePembaA, p.ImagePembaAColor};
    // By TModelPicture.
    const Row rows[] = {
        {p.PanelWhitePemba, p.ProLabel2, IDS_PANEL_MODEL_PEMBA_A, p.ImagePembaA, p.ImagePembaAColor,
         fieldUnit + plain + ip},
        {p.PanelWhitePemba, p.ProLabel2, IDS_PANEL_MODEL_PEMBA_B, p.ImagePembaA, p.ImagePembaAColor,
         fieldUnit + plain + ip},
        {p.PanelWhitePemba, p.ProLabel2, IDS_PANEL_MODEL_PEMBA_IP, p.ImagePembaIP, p.ImagePembaIPColor,
         plain + fieldUnit + a},
        {p.PanelWhitePemba, p.ProLabel2, IDS_PANEL_MODEL_PEMBA, p.ImagePemba, p.ImagePembaColor, ip + fieldUnit + a},
        {p.PanelWhite2k, p.ProLabel3, 0, p.Image2k, p.Image2kColor, {}},
        {p.PanelWhite99, p.ProLabel1, 0, p.Image99, p.Image99Color, {}},
        {p.PanelWhitePemba, p.ProLabel2, IDS_PANEL_MODEL_PEMBA_RTU, p.ImageFieldUnit, p.ImageFieldUnitColor,
         plain + ip + a},
    };
    const TUnitTexts &t = link_.UnitTexts;
    // The rows array is indexed by the enum's integer value, so its order must match TModelPicture
    // exactly, and a new enum value needs its own row at the same position.
    const Row &row = rows[int(ChooseModelPicture(link_.UnitOptions, textField(t.SerialNumber, int(sizeof t.SerialNumber))))];
    const bool online = link_.OnLine;
    const QColor colour = online ? ModelPanelOnlineColour() : ModelPanelOfflineColour();
    paint(row.panel, colour);
    paint(row.caption, colour);
    if (row.captionId)
        row.caption->setText(LoadStr(row.captionId));
    // The Pemba variants share PanelWhitePemba, so the other variants' pictures are hidden. The
    // Vesk rows have their own panels and hide nothing.
    for (QLabel *picture : row.hidden)
        picture->setVisible(false);
    // Exactly one of the row's two pictures is visible: the coloured one online, the other
    // offline.
    row.offline->setVisible(!online);
    row.online->setVisible(online);
    row.caption->setEnabled(online);
}

void TUnitInfo::ShowInputRanges()
{
    // Clearing first keeps repeated calls from appending a second copy of the items.
    page_.ComboV->clear();
    page_.ComboA->clear();
    page_.ComboAux->clear();
    // Byte 7 only enables or disables the aux controls; ComboAux is filled with items either way.
    const bool aux = link_.UnitOptions.Byte(7) != 0;
    page_.EditXt->setEnabled(aux);
    page_.ComboAux->setEnabled(aux);
    page_.RadioAuxMode->setEnabled(aux);
    const TInputRanges r = InputRangesOf(link_.UnitOptions);
    page_.ComboV->addItems(r.Voltage);
    page_.ComboA->addItems(r.Current);
    page_.ComboAux->addItems(r.Aux);
}

void TUnitInfo::ShowUnitClock()
{
    // Offline, both labels are emptied instead of keeping the last reading.
    if (!link_.OnLine) {
        page_.LabelDateVal->clear();
        page_.LabelTimeVal->clear();
        return;
    }
    const TUnitClockText clock = UnitClockText(link_.UnitStatus, link_.UnitModel);
    page_.LabelDateVal->setText(clock.Date);
    page_.LabelTimeVal->setText(clock.Time);
}

} // namespace tw
