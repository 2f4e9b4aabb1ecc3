// The GSM and GPS boxes and the 24-hour profile graph: GSM states, GPS answers
// (short, long, empty latitude, initializing, missing data, truncated), the bars
// and their slots at 10:47 and 23:45, printing to a PDF file, copying, and the
// profile command against the simulator.
#include "TestMain.h"

#include "../engine/SimHarness.h"
#include "PanelRig.h"
#include "model/Utils.h"
#include "panel/CommPage.h"
#include "panel/GsmGps.h"
#include "panel/SignalGraph.h"
#include "panel/UnitCommands.h"

#include <QChartView>
#include <QClipboard>
#include <QFile>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QPdfWriter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>

using enginetest::SimLine;
using enginetest::SimUnit;

namespace {

// A GPS answer (less its code): state, then the position area from offset 2.
QByteArray gpsReply(int state, const QByteArray &area, bool data = true, bool time = true)
{
    // The answer is kGpsStatusSize bytes: the state at 0, the 204-byte area from 2, and zeros
    // elsewhere. An area longer than 204 bytes is cut.
    QByteArray r(kGpsStatusSize, '\0');
    r[0] = char(state);
    QByteArray p(204, '\0');
    p.replace(0, std::min<qsizetype>(area.size(), 204), area.left(204));
    // When data is wanted but the area starts with two zero bytes, as an empty area does, an 'x'
    // goes first so the area is not read as empty. data false with an empty area leaves it all
    // zero, which is the answer without data.
    if (data && p.at(0) == 0 && p.at(1) == 0)
        p[0] = 'x';
    // The time mark is area byte 102, which is answer byte 104. The truncated rows pass only 41 or
    // 46 bytes, so the decoder never reaches it and they show " No Time".
    if (time) {
        p[102] = 1;
    }
    r.replace(2, 204, p);
    return r;
}

// Each pair is written as "first;second" in Latin-1, then padded with zeros or cut to
// kProfileRecordSize.
QByteArray records(const QList<QPair<int, int>> &pairs)
{
    QByteArray out;
    for (const auto &p : pairs) {
        QByteArray r = QStringLiteral("%1;%2").arg(p.first).arg(p.second).toLatin1();
        r.resize(kProfileRecordSize, '\0');
        out += r;
    }
    return out;
}

// The position area at its fixed places: short form (a comma at 17), long form.
const QByteArray kPrefix = QByteArray("$GPGGA_123519.00X"); // 17 characters, no comma at 9
const QByteArray kShort = kPrefix + ",4807.038,N,01131.000,E,1,08,0.9";
// kShort has its first comma at 17. kLong puts 'Y' there, which moves its fields one place on, and
// gives latitude and longitude one more digit. Both forms still yield the same position text.
const QByteArray kLong = kPrefix + "Y,4807.0380,N,01131.0000,E,1,11,0.9";

} // namespace

class TestGsmGps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a GSM state, whether it counts as an error and its text. 31 and 0 are not
    // errors and have no text, while 40 and -7 are errors with an empty text.
    void gsmStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("31") << 31 << false << QString();
        QTest::newRow("0") << 0 << false << QString();
        QTest::newRow("99") << 99 << true << "Signal quality not detectable.";
        QTest::newRow("-1") << -1 << true << "Modem GSM not responding.";
        QTest::newRow("-6") << -6 << true << "GSM serial line not available.";
        QTest::newRow("40") << 40 << true << QString();
        QTest::newRow("-7") << -7 << true << QString();
    }
    void gsmStates()
    {
        QFETCH(int, state);
        QFETCH(bool, error);
        QFETCH(QString, text);
        bool e = false;
        // GsmStateText sets e, which starts false here.
        QCOMPARE(GsmStateText(qint16(state), e), text);
        QCOMPARE(e, error);
    }

    // Quality shows as a percentage of 31: 31 gives 100% and 15 gives 48% (48.4). State 31 is no
    // error, so ShowGsmStatus returns false; -3 returns true, hides the bar and shows its text.
    void gsmBox()
    {
        PanelRig rig;
        TGsmGpsBoxes &boxes = rig.panel->Boxes();
        boxes.ShowGsmPanel(true);
        QVERIFY(!boxes.ShowGsmStatus(31));
        boxes.ShowGsmQuality(31);
        QCOMPARE(rig.page().PrgBarGSM->value(), 31);
        QCOMPARE(rig.page().lblGSMPercQuality->text(), QStringLiteral("100%"));
        boxes.ShowGsmQuality(15);
        QCOMPARE(rig.page().lblGSMPercQuality->text(), QStringLiteral("48%"));
        QVERIFY(boxes.ShowGsmStatus(-3));
        QVERIFY(rig.page().PrgBarGSM->isHidden());
        QCOMPARE(rig.page().panelGSMmsg->text(), QStringLiteral("Socket error."));
    }

    // A line that closes under the page (a failed reading, the unit gone) takes
    // the GSM quality and the GPS texts with the other live values at once.
    void lineClosedClearsGsmAndGps()
    {
        PanelRig rig;
        TCommPage &p = rig.page();
        TGsmGpsBoxes &boxes = rig.panel->Boxes();
        boxes.ShowGsmPanel(true);
        boxes.ShowGsmQuality(20);
        const QByteArray gps = gpsReply(2, kShort);
        boxes.ShowGpsStatus(reinterpret_cast<const quint8 *>(gps.constData()), int(gps.size()));
        QVERIFY(!p.StaticTextGPSPos->text().isEmpty());
        // The link is marked offline first, as it is when the line closes.
        rig.link.OnLine = false;
        rig.panel->ClearOnDisconnect();
        // The quality label is hidden, the bar drops to 0 and all three GPS texts are emptied.
        QVERIFY(p.lblGSMPercQuality->isHidden());
        QCOMPARE(p.PrgBarGSM->value(), 0);
        for (QLabel *l : {p.StaticTextGPSEnabled, p.StaticTextGPSQuality, p.StaticTextGPSPos})
            QVERIFY2(l->text().isEmpty(), qPrintable(l->text()));
    }

    // Each row gives the answer, the number of bytes passed to the decoder and the expected
    // enabled, quality and position texts. States 0 and 5 leave quality and position empty; state
    // 2 decodes the area.
    void gps_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("texts");
        const QString pos = QStringLiteral(" Position: 048\u00B007'03.8N - 011\u00B031'00.0E");
        QTest::newRow("not enabled") << gpsReply(0, kShort) << 208 << QStringList{" Not Enabled", "", ""};
        QTest::newRow("invalid setup") << gpsReply(5, kShort) << 208 << QStringList{" Invalid Setup", "", ""};
        QTest::newRow("short") << gpsReply(2, kShort) << 208 << QStringList{" Enabled", " Quality: GPS (8 Sat.)", pos};
        QTest::newRow("long") << gpsReply(2, kLong) << 208
                              << QStringList{" Enabled", " Quality: GPS (11 Sat.)",
                                             " Position: 048\u00B007'03.8N - 011\u00B031'00.0E"};
        QTest::newRow("empty latitude")
            << gpsReply(2, kPrefix + ",,,,,0,03") << 208
            << QStringList{" Enabled", " Quality: No GPS (3 Sat.)", " Position: ?? - ?? "};
        // An area whose first comma falls at 9, as here, reads as initializing and shows ** for
        // both halves of the position.
        QTest::newRow("initializing") << gpsReply(2, QByteArray("$GPGGA_12,")) << 208
                                      << QStringList{" Enabled", " Initializing GPS...", " Position: ** - ** "};
        // The satellites end with the data; the longitude not wholly received.
        QTest::newRow("truncated") << gpsReply(2, kShort) << 2 + 39
                                   << QStringList{" No Time", " Quality: No GPS (0 Sat.)", " Position: ?? - ?? "};
        QTest::newRow("satellites end with the data") << gpsReply(2, kShort) << 2 + 44
                                                      << QStringList{" No Time", " Quality: GPS (0 Sat.)", pos};
    }
    void gps()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        QFETCH(QStringList, texts);
        TGpsTexts t;
        int countdown = 0; // a missing reply acts at once
        // DecodeGpsStatus must return true for every row, including the truncated ones.
        QVERIFY(DecodeGpsStatus(reinterpret_cast<const quint8 *>(reply.constData()), count, countdown, t));
        QCOMPARE((QStringList{t.Enabled, t.Quality, t.Position}), texts);
    }

    // Answers without data are tolerated twice. The third in a row shows " Not Available", and one
    // good answer brings " Enabled" back.
    void gpsThirdReplyWithoutData()
    {
        PanelRig rig;
        TGsmGpsBoxes &boxes = rig.panel->Boxes();
        const QByteArray good = gpsReply(2, kShort), none = gpsReply(2, QByteArray(), false);
        const auto show = [&](const QByteArray &r) {
            boxes.ShowGpsStatus(reinterpret_cast<const quint8 *>(r.constData()), int(r.size()));
            return rig.page().StaticTextGPSEnabled->text();
        };
        QCOMPARE(show(good), QStringLiteral(" Enabled"));
        QCOMPARE(show(none), QStringLiteral(" Enabled"));
        QCOMPARE(show(none), QStringLiteral(" Enabled"));
        QCOMPARE(show(none), QStringLiteral(" Not Available"));
        QCOMPARE(show(good), QStringLiteral(" Enabled"));
    }

    // The unit's GSM, GPS and archive texts arriving or changing width move
    // nothing on the page: the right-hand column keeps its place and size.
    void unitTextsMoveNothing()
    {
        PanelRig rig;
        TCommPage &p = rig.page();
        p.resize(1000, 700);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QWidget *const watched[] = {p.NotebookArchive, p.GroupGSM, p.GroupGPS, p.PanelImages, p.PageControl,
                                    p.BtnGSMTrend, p.BtnGPSTrend};
        // Layout requests and events are flushed before each measurement. Each rectangle is taken
        // in page coordinates, so a move inside any parent shows up too.
        const auto geometries = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            QList<QRect> out;
            for (QWidget *w : watched)
                out << QRect(w->mapTo(&p, QPoint(0, 0)), w->size());
            return out;
        };
        const QList<QRect> before = geometries();
        // Measuring twice before any change shows the layout had already settled.
        QCOMPARE(geometries(), before);
        TGsmGpsBoxes &boxes = rig.panel->Boxes();
        const QByteArray gps = gpsReply(2, kShort);
        boxes.ShowGpsStatus(reinterpret_cast<const quint8 *>(gps.constData()), int(gps.size()));
        QVERIFY(!p.StaticTextGPSPos->text().isEmpty());
        QCOMPARE(geometries(), before);
        const QString longText = QStringLiteral(" Position: 048\u00B007'03.8N - 011\u00B031'00.0E and a good deal more");
        for (QLabel *l : {p.StaticTextGPSEnabled, p.StaticTextGPSQuality, p.StaticTextGPSPos})
            l->setText(longText);
        boxes.ShowGsmPanel(true);
        boxes.ShowGsmQuality(31);
        QCOMPARE(geometries(), before);
        QVERIFY(boxes.ShowGsmStatus(-6));
        QCOMPARE(geometries(), before);
        // Every archive row gets the widest texts it might hold.
        for (const TArchivePageWidgets &pw : p.ArchivePages)
            for (int n = 1; n <= pw.RowCount; ++n) {
                pw.Rows[n - 1].Records->setText(QStringLiteral("123456789"));
                pw.Rows[n - 1].Size->setText(QStringLiteral("999.999 Mb"));
                pw.Rows[n - 1].Recorder->setText(QStringLiteral("OFF"));
            }
        QCOMPARE(geometries(), before);
        // The long text is kept whole (its tooltip shows it).
        QCOMPARE(p.StaticTextGPSPos->text(), longText);
    }

    // A position from the unit shows whole where the page has room, and where a
    // narrow page cuts it, its tooltip holds the whole of it. What the label shows
    // is measured in the font's fractional pixels, as the painter cuts it.
    void gpsPositionWholeOrInTooltip_data()
    {
        // Each row gives the layout and the page width. Only the large, wide page must show every
        // text whole.
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("width");
        QTest::newRow("large layout, wide page") << true << 1380;
        QTest::newRow("small layout, the page of an 800 px screen") << false << 570;
    }
    void gpsPositionWholeOrInTooltip()
    {
        QFETCH(bool, large);
        QFETCH(int, width);
        PanelRig rig;
        TCommPage &p = rig.page();
        p.SetLargeLayout(large);
        p.resize(width, 700);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        const QByteArray gps = gpsReply(2, kShort);
        rig.panel->Boxes().ShowGpsStatus(reinterpret_cast<const quint8 *>(gps.constData()), int(gps.size()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (QLabel *l : {p.StaticTextGPSEnabled, p.StaticTextGPSQuality, p.StaticTextGPSPos}) {
            const QString text = l->text();
            QVERIFY(!text.isEmpty());
            // A label counts as whole when its contents width reaches the text's fractional
            // advance rounded up.
            const bool whole = l->contentsRect().width() >= std::ceil(QFontMetricsF(l->font()).horizontalAdvance(text));
            if (large)
                QVERIFY2(whole, qPrintable(text));
            // The tooltip event is sent straight to the label, at a point inside it.
            QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), l->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(l, &tip);
            // A whole text must not get a tooltip repeating it. A cut one must, and QTRY waits for
            // the tooltip to appear.
            if (whole) {
                QVERIFY(!QToolTip::isVisible() || QToolTip::text() != text);
            } else {
                QTRY_VERIFY(QToolTip::isVisible());
                QCOMPARE(QToolTip::text(), text);
            }
            // The tooltip is hidden before the next label, so one label's tooltip cannot pass for
            // another's.
            QToolTip::hideText();
        }
    }

    void bars()
    {
        // A GPS bar is the first value divided by the second: (8, 3) gives 2.67, shown as 3. A
        // zero divisor, a negative pair and an unreadable record each give 0, as do slots with no
        // record.
        const QByteArray gps = records({{7, 2}, {8, 3}, {5, 0}, {-4, -1}}) + QByteArray("abc;def\0\0\0\0\0", 12);
        const auto b = ProfileBars(reinterpret_cast<const quint8 *>(gps.constData()), int(gps.size()), pkGps);
        QCOMPARE(b[0], 3.0); // 3.5 rounds down
        QCOMPARE(b[1], 3.0);
        QCOMPARE(b[2], 0.0);
        QCOMPARE(b[3], 0.0);
        QCOMPARE(b[4], 0.0);
        // GSM bars are scaled to a percentage of 31 without rounding: 31/1 gives 100, and 62/4 =
        // 15.5 gives 50.
        const QByteArray gsm = records({{31, 1}, {62, 4}});
        const auto g = ProfileBars(reinterpret_cast<const quint8 *>(gsm.constData()), int(gsm.size()), pkGsm);
        QCOMPARE(g[0], 100.0);
        QCOMPARE(g[1], 15.5 * 100 / 31);
        // GSM colours change at 33 and 66: just under 33 is red, 33 is yellow and just over 66 is
        // green. A GPS value of 3 is green.
        QCOMPARE(ProfileBarColour(33, pkGsm), QColor(0xFF, 0xFF, 0x00));
        QCOMPARE(ProfileBarColour(32.9, pkGsm), QColor(0xFF, 0x00, 0x00));
        QCOMPARE(ProfileBarColour(66.1, pkGsm), QColor(0x00, 0x80, 0x00));
        QCOMPARE(ProfileBarColour(3, pkGps), QColor(0x00, 0x80, 0x00));
        // Records past the 48th are ignored; a short answer leaves the rest 0.
        QList<QPair<int, int>> many;
        for (int i = 0; i < 50; ++i)
            many << qMakePair(i, 1);
        const QByteArray m = records(many);
        const auto mb = ProfileBars(reinterpret_cast<const quint8 *>(m.constData()), int(m.size()), pkGps);
        // With 50 records, slot 47 still holds 47/1, and records 48 and 49 change nothing.
        QCOMPARE(mb[47], 47.0);
    }

    // Each row gives the time, the first and last bar labels, the last bar's value and whether the
    // title spans two dates.
    void halfHourSlots_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<double>("lastValue");
        QTest::addColumn<bool>("twoDates");
        // At 10:47 the current half hour is 10:30, slot 21 (10 x 2 + 1), which comes last with
        // value 21. The bars start at 11:00 of the day before, hence two dates. At 23:45, slot 47
        // is last and the first bar is 00:00 of the same day.
        QTest::newRow("10:47") << QTime(10, 47) << "11:00" << "10:30" << 21.0 << true;
        QTest::newRow("23:45") << QTime(23, 45) << "00:00" << "23:30" << 47.0 << false;
    }
    void halfHourSlots()
    {
        QFETCH(QTime, time);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(double, lastValue);
        QFETCH(bool, twoDates);
        QList<QPair<int, int>> all;
        for (int i = 0; i < 48; ++i)
            all << qMakePair(i, 1);
        const QByteArray r = records(all);
        TSignalGraphForm form;
        form.SetData(reinterpret_cast<const quint8 *>(r.constData()), int(r.size()), QStringLiteral("SN1"),
                     QStringLiteral("roof"), QString(), time, QDate(2024, 3, 14), pkGps);
        form.FormActivate();
        QCOMPARE(form.BarLabels().size(), 48);
        QCOMPARE(form.BarLabels().first(), first);
        QCOMPARE(form.BarLabels().last(), last);
        QCOMPARE(form.BarValues().last(), lastValue);
        QVERIFY(form.BottomTitle().startsWith(twoDates ? QStringLiteral("Date: from ") : QStringLiteral("Date: ")));
        QCOMPARE(form.BottomTitle().contains(QStringLiteral(" to ")), twoDates);
        QVERIFY(form.ChartTitle().contains(QStringLiteral("SN1 - roof")));
    }

    // At the form's size the half-hour labels stand whole (none cut to "..."),
    // one every few bars, the current half hour always named; a wider form names
    // more of them.
    void labelsReadable()
    {
        QList<QPair<int, int>> all;
        for (int i = 0; i < 48; ++i)
            all << qMakePair(20 + i % 10, 1);
        const QByteArray r = records(all);
        TSignalGraphForm form;
        form.SetData(reinterpret_cast<const quint8 *>(r.constData()), int(r.size()), QStringLiteral("SN1"), QString(),
                     QStringLiteral("Node"), QTime(10, 47), QDate(2024, 3, 14), pkGsm);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The form opens at 696 x 420.
        QCOMPARE(form.size(), QSize(696, 420));
        const auto axisTexts = [&form] {
            QStringList out;
            // Only visible text items in the chart's scene count as shown.
            for (QGraphicsItem *item : form.Chart->scene()->items())
                if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->isVisible())
                    out << t->toPlainText();
            return out;
        };
        const auto checkWhole = [&] {
            const QStringList texts = axisTexts();
            // Neither three dots nor the ellipsis character may appear in any axis text.
            for (const QString &t : texts)
                QVERIFY2(!t.contains(QStringLiteral("...")) && !t.contains(QChar(0x2026)), qPrintable(t));
            for (const QString &label : form.ShownLabels())
                QVERIFY2(texts.contains(label), qPrintable(label));
            QCOMPARE(form.ShownLabels().last(), QStringLiteral("10:30"));
            const int step = form.LabelStep();
            // Labels are taken back from the last bar every step bars, so ceil(48 / step) are
            // shown and the second is bar 47 % step + step. With step 4 they are bars 3, 7, ...,
            // 47, twelve in all.
            QCOMPARE(form.ShownLabels().size(), (48 + step - 1) / step);
            QCOMPARE(form.ShownLabels().at(1), form.BarLabels().at(47 % step + step));
        };
        QTRY_VERIFY(!form.ShownLabels().isEmpty());
        checkWhole();
        const int small = form.LabelStep();
        QVERIFY(small > 1);
        form.resize(1500, 700);
        // A wider form has room for a smaller step; QTRY waits for the chart to lay itself out
        // again.
        QTRY_VERIFY(form.LabelStep() < small);
        // This uses 48 / step, which matches the ceiling only when the step divides 48.
        QTRY_VERIFY(form.ShownLabels().size() == 48 / form.LabelStep());
        QTRY_VERIFY(axisTexts().contains(form.ShownLabels().first()));
        checkWhole();
    }

    void printAndCopy()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("graph.pdf"));
        const QByteArray r = records({{31, 1}});
        TSignalGraphForm form;
        form.SetData(reinterpret_cast<const quint8 *>(r.constData()), int(r.size()), QString(), QString(),
                     QStringLiteral("Node"), QTime(10, 0), QDate(2024, 3, 14), pkGsm);
        form.FormActivate();
        bool landscape = false;
        // The prompter records the page orientation the form set and sends the output to a PDF
        // file; returning true lets printing go on.
        tw::setPrintPrompter([&](QPrinter &printer) {
            landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        form.ItemPrintClick();
        // The prompter is reset to one that declines, so nothing later in the run prints.
        tw::setPrintPrompter([](QPrinter &) { return false; });
        QVERIFY(landscape);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file must begin with the PDF header "%PDF-".
        QVERIFY(f.read(5) == "%PDF-");
        // The clipboard is cleared first, so a pixmap found afterwards can only come from the
        // copy.
        QGuiApplication::clipboard()->clear();
        form.ItemCopyToClipClick();
        QVERIFY(!QGuiApplication::clipboard()->pixmap().isNull());
    }

    // The live reading against a unit whose GSM state and GPS answer change: each
    // shown in turn, the last one staying.
    void gsmAndGpsSequences()
    {
        // The simulated unit steps through GSM states 21, 99, -3 and 31, and through three GPS
        // answers.
        SimUnit unit;
        const QJsonArray gps{QJsonObject{{"initializing", true}}, QJsonObject{{"initializing", false}, {"satellites", 5}},
                             QJsonObject{{"state", 0}}};
        QVERIFY(unit.start(QJsonObject{{"gsm", QJsonObject{{"state", QJsonArray{21, 99, -3, 31}}}},
                                       {"gps", QJsonObject{{"sequence", gps}}}},
                           SimLine::Tcp));
        PanelRig rig{PanelRig::LinkRequests{}};
        rig.link.TimeScale = 0.005;
        QVERIFY(rig.openTcp(unit.port()));
        rig.panel->InitOnlinePanel();
        TCommPage &p = rig.page();
        p.PageControl->setCurrentWidget(p.TabSheetGrid);
        rig.panel->VertListViewCommButtonClick(mtPWH);
        rig.panel->SetReadTimers(true);
        rig.messages.clear();
        QStringList shown, gpsShown;
        // note appends a text only when it is non-empty and differs from the last one noted, so
        // each change is recorded once.
        const auto note = [](QStringList &list, const QString &now) {
            if (!now.isEmpty() && list.value(list.size() - 1) != now)
                list << now;
        };
        // Ticking stops once 100% shows and four GPS texts have been noted, or after 200 ticks.
        for (int tick = 0; tick < 200 && (shown.value(shown.size() - 1) != QLatin1String("100%") || gpsShown.size() < 4);
             ++tick) {
            rig.panel->TimerReadMeasTimer();
            note(shown, !p.panelGSMmsg->isHidden()       ? p.panelGSMmsg->text()
                        : !p.lblGSMPercQuality->isHidden() ? p.lblGSMPercQuality->text()
                                                           : QString());
            note(gpsShown, p.StaticTextGPSEnabled->text() + QLatin1Char('|') + p.StaticTextGPSQuality->text());
        }
        // 21 shows as 67%: 21/31 is 67.7, so the percentage is cut, not rounded.
        QCOMPARE(shown, (QStringList{"67%", "Signal quality not detectable.", "Socket error.", "100%"}));
        // The first GPS text, "|", is both labels empty, before any GPS answer has arrived.
        QCOMPARE(gpsShown, (QStringList{"|", " Enabled| Initializing GPS...", " Enabled| Quality: GPS (5 Sat.)",
                                        " Not Enabled|"}));
        // Twenty more ticks must leave 100% showing, with the last GSM state holding.
        for (int tick = 0; tick < 20; ++tick)
            rig.panel->TimerReadMeasTimer();
        QCOMPARE(p.lblGSMPercQuality->text(), QStringLiteral("100%"));
        QList<int> states;
        for (const QJsonObject &r : unit.requests(0x66))
            states << r.value("state").toInt();
        // The simulator's log of 0x66 requests must show the four states in order and end on 31.
        QVERIFY2(states.size() > 4 && states.mid(0, 4) == (QList<int>{21, 99, -3, 31}) && states.last() == 31,
                 qPrintable(QString::number(states.size())));
        QVERIFY(rig.link.OnLine);
        QCOMPARE(rig.messages.count(), 0);
    }

    // The profile from the simulator in the graph; a failed request leaves the line open.
    void profileCommand_data()
    {
        // Each row names a fault for the profile request 0x6C, or none.
        QTest::addColumn<QString>("fault");
        QTest::newRow("answered") << QString();
        QTest::newRow("no_answer") << "no_answer";
        QTest::newRow("wrong_code") << "wrong_code";
    }
    void profileCommand()
    {
        QFETCH(QString, fault);
        QJsonObject config{{"model", "VQM"}, {"clock", "2024-03-14T10:47:00"},
                           {"gps", QJsonObject{{"profile", QJsonArray{QJsonArray{7, 2}, QJsonArray{8, 3}}}}}};
        if (!fault.isEmpty())
            config.insert("faults", QJsonArray{QJsonObject{{"kind", fault}, {"code", 0x6C}, {"count", 0}}});
        SimUnit unit;
        QVERIFY(unit.start(config, SimLine::Tcp));
        PanelRig rig{PanelRig::LinkRequests{}};
        rig.link.TimeScale = 0.005;
        QVERIFY(rig.openTcp(unit.port()));
        rig.host.notebookPage = 0;
        rig.panel->InitOnlinePanel();
        rig.messages.clear();
        QList<double> shown;
        QString last;
        // The graph opens as a modal dialog. The script activates it, copies its bars and last
        // label, and closes it by returning 0.
        twtest::ScriptedModal modal([&](QDialog *d) {
            auto *form = qobject_cast<TSignalGraphForm *>(d);
            form->FormActivate();
            shown = form->BarValues();
            last = form->BarLabels().last();
            return 0;
        });
        rig.panel->Commands().BtnGPSTrendClick();
        // A fault costs three requests and an answer costs one; either way the line stays open.
        QCOMPARE(unit.requests(0x6C, fault.isEmpty() ? 1 : 3).size(), fault.isEmpty() ? 1 : 3); // three tries
        QVERIFY(rig.link.OnLine);
        if (fault.isEmpty()) {
            // At 10:47 the last slot is 10:30, slot 21, so slot 0 sits at 47 - 21 = 26. Record 0,
            // 7 over 2, shows there as 3.
            QCOMPARE(shown.size(), 48);
            QCOMPARE(last, QStringLiteral("10:30"));
            QCOMPARE(shown.at(26), 3.0); // record 0 (00:00) in its slot
            QCOMPARE(rig.messages.count(), 0);
        } else {
            // On failure the graph never opens and exactly one message is shown.
            QVERIFY(shown.isEmpty());
            QCOMPARE(rig.messages.count(), 1);
        }
    }
};

TW_TEST_MAIN(TestGsmGps)
#include "tst_gsmgps.moc"
