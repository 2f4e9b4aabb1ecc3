/*
 * Turns the unit's GSM state and GPS answer into the texts and widget states of the communication
 * page's GSM and GPS boxes. GsmStateText and DecodeGpsStatus only produce text, and TGsmGpsBoxes
 * writes their results into the labels and progress bar of the TCommPage it holds. GPS decoding
 * reads the answer through TArea, which checks every access against the byte count received. A
 * countdown kept by the caller holds back a short run of answers that lack data or time before
 * that is shown.
 */
#include "panel/GsmGps.h"

#include "model/Utils.h"
#include "panel/CommPage.h"
#include "panel/StringIds.h"

#include <QLabel>
#include <QProgressBar>

namespace tw {

namespace {

// Highest GSM quality value: GsmStateText treats values above it as errors, and ShowGsmQuality
// clamps to it and scales the percentage by it.
constexpr int kGsmBarMax = 31;
constexpr int kAreaOffset = 2; // the position area within the reply

// The position area, read only within the bytes received.
class TArea {
public:
    // Offsets given to the methods are relative to the area, which starts at reply byte
    // kAreaOffset. A reply of 2 bytes or fewer leaves an empty area, so every read returns its
    // empty value.
    TArea(const quint8 *reply, int count) : p_(reply + kAreaOffset), n_(std::max(0, count - kAreaOffset)) {}
    // True only when bytes at through at+width-1 were all received. For example, with n_ at 10,
    // Has(8,2) is true and Has(9,2) is false.
    bool Has(int at, int width = 1) const { return at >= 0 && at + width <= n_; }
    char At(int at) const { return Has(at) ? char(p_[at]) : '\0'; }
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    quint16 U16(int at) const { return Has(at, 2) ? quint16(p_[at] | p_[at + 1] << 8) : 0; }
    // The field's text, or empty when it was not wholly received.
    QString Text(int at, int width) const
    {
        return Has(at, width) ? QString::fromLatin1(reinterpret_cast<const char *>(p_ + at), width) : QString();
    }
    int Number(int at) const
    {
        int v = 0;
        // Reads decimal digits until a non-digit or the end of the area. The v < 100000 bound
        // stops before int could overflow; "07," gives 7, and no digit at all gives 0.
        for (int i = at; Has(i) && p_[i] >= '0' && p_[i] <= '9' && v < 100000; ++i)
            v = v * 10 + (p_[i] - '0');
        return v;
    }

private:
    const quint8 *p_;
    int n_;
};

void setColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, colour);
    // Without auto-fill a QLabel does not paint its Window colour, so the palette change would not
    // show.
    label->setAutoFillBackground(true);
    label->setPalette(pal);
}

} // namespace

QString GsmStateText(qint16 state, bool &error)
{
    // Each of the listed states returns a message and counts as an error.
    error = true;
    switch (state) {
    case -1: return LoadStr(IDS_PANEL_GSM_NOT_RESPONDING);
    case -2: return LoadStr(IDS_PANEL_GSM_ON_LINE);
    case -3: return LoadStr(IDS_PANEL_GSM_SOCKET);
    case -4: return LoadStr(IDS_PANEL_GSM_OVERFLOW);
    case -5: return LoadStr(IDS_PANEL_GSM_WRONG_ANSWER);
    case -6: return LoadStr(IDS_PANEL_GSM_NO_LINE);
    case 99: return LoadStr(IDS_PANEL_GSM_NOT_DETECTABLE);
    default: break;
    }
    // Other states have no text and are errors only outside 0..31, so 20 gives empty text and
    // false, while 40 gives empty text and true.
    error = state < 0 || state > kGsmBarMax;
    return QString();
}

bool DecodeGpsStatus(const quint8 *reply, int count, int &missingCountdown, TGpsTexts &texts)
{
    // An empty reply counts as state 0, GPS not enabled.
    const int state = count >= 1 ? reply[0] : 0;
    if (state == 0 || state != 2) {
        texts = {LoadStr(state == 0 ? IDS_PANEL_GPS_NOT_ENABLED : IDS_PANEL_GPS_INVALID_SETUP), QString(), QString()};
        return true;
    }
    const TArea p(reply, count);
    QString enabled;
    // A zero word at the start of the area means no data. With the countdown at 2, the first two
    // such answers return false, so the last texts stay shown; the third shows "not available" and
    // resets the countdown to 2.
    if (p.U16(0) == 0) {
        if (missingCountdown-- > 0)
            return false;
        missingCountdown = 2;
        texts = {LoadStr(IDS_PANEL_GPS_NOT_AVAILABLE), QString(), QString()};
        return true;
    }
    // A zero word at offset 102 means the answer has no time. It uses the same countdown, but once
    // the countdown runs out the position is still decoded.
    if (p.U16(102) == 0) {
        if (missingCountdown-- > 0)
            return false;
        enabled = LoadStr(IDS_PANEL_GPS_NO_TIME);
    } else {
        enabled = LoadStr(IDS_PANEL_GPS_ENABLED);
    }
    // Any answer that gets this far resets the countdown, so only answers missing data in a row
    // are held back.
    missingCountdown = 2;
    texts.Enabled = enabled;
    // A comma at offset 9 is shown as initializing with the starred position, and nothing more is
    // decoded.
    if (p.At(9) == ',') {
        texts.Quality = LoadStr(IDS_PANEL_GPS_INITIALIZING);
        texts.Position = LoadStr(IDS_PANEL_GPS_POS_STARS);
        return true;
    }
    // The fields sit at one of two sets of offsets, chosen by a comma at offset 17. In the short
    // form each coordinate is one byte narrower and the later fields shift, so latitude is read at
    // 18 (8 wide) instead of 19 (9 wide).
    const bool shortForm = p.At(17) == ',';
    const int lat = shortForm ? 18 : 19, latW = shortForm ? 8 : 9, latH = shortForm ? 27 : 29;
    const int lon = shortForm ? 29 : 31, lonW = shortForm ? 9 : 10, lonH = shortForm ? 39 : 42;
    const bool emptyLatitude = p.At(lat) == ',';
    // With an empty latitude, the fix and satellite fields are read nearer the start: 22/24 in the
    // short form, 24/26 in the long one.
    const int fixAt = emptyLatitude ? (shortForm ? 22 : 24) : (shortForm ? 41 : 44);
    const int satAt = emptyLatitude ? (shortForm ? 24 : 26) : (shortForm ? 43 : 46);
    const QString latText = p.Text(lat, latW), lonText = p.Text(lon, lonW);
    // Any coordinate or hemisphere that was not wholly received gives "unknown" rather than a
    // partial position.
    if (emptyLatitude || latText.isEmpty() || lonText.isEmpty() || !p.Has(latH) || !p.Has(lonH)) {
        texts.Position = LoadStr(IDS_PANEL_GPS_POS_UNKNOWN);
    } else {
        texts.Position = Format(IDS_PANEL_GPS_POSITION,
                                {FormatCoordinate(latText, latW) + QLatin1Char(p.At(latH)),
                                 FormatCoordinate(lonText, lonW) + QLatin1Char(p.At(lonH))});
    }
    // A fix character not received counts as no fix.
    const char fix = p.At(fixAt);
    // The satellite count comes from Number and is 0 when no digit was received.
    texts.Quality = Format(IDS_PANEL_GPS_QUALITY,
                           {(fix == '0' || fix == '\0') ? QStringLiteral("No GPS") : QStringLiteral("GPS"),
                            p.Number(satAt)});
    return true;
}

bool TGsmGpsBoxes::ShowGsmStatus(qint16 state)
{
    // Each status starts with the bar shown and the message hidden; only an error state swaps
    // them.
    page_.panelGSMmsg->clear();
    page_.panelGSMmsg->hide();
    page_.PrgBarGSM->show();
    bool error = false;
    const QString text = GsmStateText(state, error);
    if (error) {
        page_.panelGSMmsg->setText(text);
        page_.panelGSMmsg->show();
        page_.PrgBarGSM->hide();
    }
    return error;
}

void TGsmGpsBoxes::ShowGsmQuality(qint16 quality)
{
    // For example, 15 shows 48% (1500 divided by 31 in integer arithmetic), and 40 is shown as 31,
    // which is 100%.
    const int q = std::min<int>(quality, kGsmBarMax);
    page_.PrgBarGSM->setValue(std::max(q, 0));
    page_.lblGSMPercQuality->setText(QString::number(q * 100 / kGsmBarMax) + QLatin1Char('%'));
}

void TGsmGpsBoxes::ShowGsmPanel(bool on)
{
    page_.lblGSMPercQuality->setText(QStringLiteral("0%"));
    if (on) {
        // The three level panels are coloured while GSM is on and turn grey when it is off.
        setColour(page_.panelGSMLow, QColor(0xFF, 0x00, 0x00));
        setColour(page_.panelGSMEnough, QColor(0xFF, 0xFF, 0x00));
        setColour(page_.panelGSMGood, QColor(0x00, 0x80, 0x00));
        page_.lblGSMPercQuality->show();
        page_.panelGSMmsg->hide();
        page_.PrgBarGSM->show();
    } else {
        page_.PrgBarGSM->setValue(0);
        for (QLabel *l : {page_.panelGSMLow, page_.panelGSMEnough, page_.panelGSMGood})
            setColour(l, QColor(0x80, 0x80, 0x80));
        page_.lblGSMPercQuality->hide();
    }
}

void TGsmGpsBoxes::ShowGpsStatus(const quint8 *reply, int count)
{
    TGpsTexts texts;
    // A false return keeps the three labels as they were.
    if (!DecodeGpsStatus(reply, count, gpsMissingCountdown_, texts))
        return;
    page_.StaticTextGPSEnabled->setText(texts.Enabled);
    page_.StaticTextGPSQuality->setText(texts.Quality);
    page_.StaticTextGPSPos->setText(texts.Position);
}

void TGsmGpsBoxes::ClearGpsTexts()
{
    for (QLabel *l : {page_.StaticTextGPSEnabled, page_.StaticTextGPSQuality, page_.StaticTextGPSPos})
        l->clear();
}

} // namespace tw
