// The main window and the dialogs it opens show their texts whole and as written,
// on a 1600x1000 and on an 800x600 screen: each window fits its screen, no label
// reads markup, no title is cut, the status bar, the nodes list and the dialogs'
// fields are wide enough for what they hold, tabs scroll only where the screen has
// no room for them; the tool buttons follow the page.
#include "TestMain.h"
#include "TextChecks.h"

#include "core/About.h"
#include "core/Main.h"
#include "core/PageSessions.h"
#include "core/PageSites.h"
#include "panel/Calibration.h"
#include "panel/CommPanel.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/GestReadArchives.h"
#include "link/LineDetect.h"
#include "link/SetDateTime.h"
#include "link/SetOpMode.h"
#include "panel/CLIPhones.h"
#include "panel/CalibrPassword.h"
#include "panel/ChangePassword.h"
#include "panel/EditTCPIP.h"
#include "panel/ReadArchives.h"
#include "panel/Setup.h"
#include "panel/SignalGraph.h"
#include "panel/UnitRecords.h"
#include "sessions/KzbError.h"
#include "sessions/Login.h"
#include "sessions/RecoveryKZB.h"
#include "sessions/ScheduleDlg.h"
#include "setups/SetupVQMDlg.h"
#include "sitemap/AddNode.h"
#include "sitemap/FindDialog.h"
#include "sitemap/Quick.h"
#include "platform/DateTime.h"
#include "platform/ElidedLabel.h"
#include "platform/PlainText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QScreen>
#include <QScrollBar>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QToolBox>
#include <QTreeWidget>

#include <array>
#include <functional>

namespace {

// With TW_SHOTS set to a folder, what the window and each dialog show is saved
// there as a picture, for a walk through them by eye.
void shoot(QWidget *w, const QString &name)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("TW_SHOTS"));
    if (!folder.isEmpty())
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The two screens the walk runs on: the process gets both (side by side), and a
// window opens on the one its row names.
const QSize kLargeScreen(1600, 1000);
const QSize kSmallScreen(800, 600);
const QString kArchivesPath = QStringLiteral("/srv/tarnwell/archives/north-district/substation-feeders/"
                                             "power-quality-readings/2026/");

QScreen *screenOf(const QSize &size)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *s : screens)
        if (s->geometry().size() == size)
            return s;
    return nullptr;
}

// Walks a window: every page of its tab widgets and page stacks in turn, each text
// looked at; the window fits its screen and is as wide as its title.
struct Walk {
    QScreen *screen = nullptr;
    QString tag;
    QStringList problems;
    QStringList seen;
    QSet<QString> reported;

    void note(const QString &problem)
    {
        if (!reported.contains(problem)) {
            reported.insert(problem);
            problems << problem;
        }
    }

    static void bringForward(QWidget *w)
    {
        for (QWidget *child = w, *p = w->parentWidget(); p && !child->isWindow(); child = p, p = p->parentWidget())
            if (auto *tabs = qobject_cast<QTabWidget *>(p->parentWidget()); tabs && qobject_cast<QStackedWidget *>(p))
                tabs->setCurrentWidget(child);
            else if (auto *stack = qobject_cast<QStackedWidget *>(p))
                stack->setCurrentWidget(child);
    }

    void lookAt(QWidget *w, const QString &name, const QString &where)
    {
        QCoreApplication::processEvents();
        for (const QString &p : twtest::cutTexts(w))
            note(name + QStringLiteral(" cut: ") + p + where);
        for (const QString &p : twtest::markupLabels(w))
            note(name + QStringLiteral(" markup: ") + p);
        // Tabs scroll only where the screen has no room for them all.
        const int room = screen->availableGeometry().width() - (w->frameGeometry().width() - w->width());
        const QList<QTabBar *> bars = w->findChildren<QTabBar *>();
        for (QTabBar *bar : bars) {
            if (!bar->isVisible() || !bar->usesScrollButtons() || bar->count() == 0)
                continue;
            const int all = bar->sizeHint().width();
            if (all > bar->width() && all + (w->width() - bar->width()) <= room)
                note(QStringLiteral("%1: %2 scrolls its tabs (%3 px, has %4) on a screen with room for them")
                         .arg(name, bar->parentWidget()->objectName()).arg(all).arg(bar->width()));
            // Tabs that scroll get all the room the screen has: the window is as
            // wide as the screen (or as its own largest width) allows.
            else if (all > bar->width() && !w->isMaximized() && w->width() < std::min(room, w->maximumWidth()))
                note(QStringLiteral("%1: %2 scrolls its tabs in a window %3 px wide, the screen has %4")
                         .arg(name, bar->parentWidget()->objectName()).arg(w->width()).arg(room));
        }
    }

    void walk(QWidget *w, const QString &name)
    {
        seen << name;
        const QSize room = screen->availableGeometry().size();
        // A maximised window takes the screen less the title bar: what it needs
        // is its least size.
        const QSize need = (w->isMaximized() ? w->minimumSizeHint().expandedTo(w->minimumSize()) : w->frameGeometry().size())
            + QSize(0, tw::kTitleBarHeight);
        if (need.width() > room.width() || need.height() > room.height())
            note(QStringLiteral("%1: needs %2x%3 with its title bar, the screen has %4x%5")
                     .arg(name).arg(need.width()).arg(need.height()).arg(room.width()).arg(room.height()));
        if (w->width() < tw::TitleBarWidth(w))
            note(QStringLiteral("%1: title needs %2 px, has %3").arg(name).arg(tw::TitleBarWidth(w)).arg(w->width()));
        lookAt(w, name, QString());
        shoot(w, name + QLatin1Char('-') + tag);
        // The pages of a tab widget are its stack's: one walk over the stacks.
        const QList<QStackedWidget *> stacks = w->findChildren<QStackedWidget *>();
        for (QStackedWidget *stack : stacks) {
            const int shown = stack->currentIndex();
            auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
            for (int i = 0; i < stack->count(); ++i) {
                bringForward(stack);
                if (tabs)
                    tabs->setCurrentIndex(i);
                else
                    stack->setCurrentIndex(i);
                const QString page = tabs ? tabs->tabText(i) : stack->widget(i)->objectName();
                lookAt(w, name, QStringLiteral(" (page %1)").arg(page));
                shoot(w, QStringLiteral("%1-%2-%3%4").arg(name, tag, tabs ? tabs->objectName() : stack->objectName()).arg(i));
            }
            bringForward(stack);
            if (tabs)
                tabs->setCurrentIndex(shown);
            else
                stack->setCurrentIndex(shown);
        }
    }
};

} // namespace

class TestTextShown : public QObject {
    Q_OBJECT
    twtest::ScriptedMessages boxes;

    static void addNode(TMainForm &form, const QString &name)
    {
        auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
        node->Name = name;
        node->GroupName = QStringLiteral("Sites");
        node->Description = QStringLiteral("<B>Substation</B> feeder");
        // A long folder of the same length wherever the test runs.
        node->ArchivesPath = kArchivesPath;
        form.SiteDb.AddNode(std::move(node));
    }

    // A window of the program on the screen of the row, with a few nodes.
    static void placeOn(TMainForm &form, QScreen *screen)
    {
        form.QuitOnClose = false;
        addNode(form, QStringLiteral("PowerMeterAlpha1")); // 16 characters, the longest a name may be
        addNode(form, QStringLiteral("<S>"));
        form.SitesPage->FillNodeList(QStringLiteral("Sites"));
        form.Link.ComPortList = {QStringLiteral("COM1 (/dev/ttyUSB0)"), QStringLiteral("COM12 (/dev/ttyACM0)")};
        form.setScreen(screen);
        form.move(screen->availableGeometry().topLeft());
    }

    // Shown as the program shows it: maximised, laid out for its screen.
    static bool showMain(TMainForm &form)
    {
        form.showMaximized();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
        form.FormActivate();
        QCoreApplication::processEvents();
        return true;
    }

    using Opener = std::function<void(TMainForm &)>;
    struct DialogRow {
        const char *name;
        Opener open;
        bool closeBoxOnly = false; // its title bar: a close box and no minimise or maximise button
    };
    // Each dialog as the program builds and opens it.
    static const QList<DialogRow> &dialogRows()
    {
        static const QList<DialogRow> rows{
            {"new group", [](TMainForm &f) { f.SitesPage->ItemFileNewGroupClick(); }},
            {"new node", [](TMainForm &f) { f.SitesPage->ItemFileNewNodeClick(); }},
            // The selected node, whose archives folder is long.
            {"edit node", [](TMainForm &f) { f.SitesPage->ItemEditNodeClick(); }},
            {"find site", [](TMainForm &f) { f.SitesPage->FindSite(); }},
            {"quick connection", [](TMainForm &f) { f.BtnQuickClick(); }},
            {"auto detect", [](TMainForm &f) {
                 TSearchDlg d(&f);
                 ExecModal(&d);
             }},
            {"line detection", [](TMainForm &f) {
                 TConnectDlg d(&f, f.Link, f.Link.ComPortList);
                 const bool flags[4] = {true, true, true, true};
                 TComDescr com;
                 d.Setup(flags, &com);
                 ExecModal(&d);
             }},
            {"modem dialling", [](TMainForm &f) {
                 showDialForm<TDialForm>(f, f.Tapi.get(),
                                         QStringLiteral("Dialling +39 02 1234567 on the modem of /dev/ttyUSB0 ..."));
             }},
            {"TCP/IP connection", [](TMainForm &f) {
                 showDialForm<TDialSocketForm>(f, f.SocketDial.get(), QStringLiteral("Connecting to 192.168.0.250 ..."));
             }},
            {"new session", [](TMainForm &f) {
                 f.SelectNavigationButton(f.VertListViewSite, 1, true);
                 f.SessionsPage->ItemFileNewSessionClick();
             }, true},
            {"attach nodes", [](TMainForm &f) {
                 TAddNodeDlg d(&f, f.SiteDb);
                 ExecModal(&d);
             }, true},
            {"database login", [](TMainForm &f) {
                 TLoginDescr login;
                 TLoginDlg d(&f, &login);
                 ExecModal(&d);
             }},
            {"missing loader", [](TMainForm &f) {
                 TErrorDlg d(QStringLiteral("/opt/kzbloader/bin/kzbloader"), &f);
                 ExecModal(&d);
             }},
            {"countdown", [](TMainForm &f) {
                 TScheduleDlg d(&f);
                 ExecModal(&d);
             }},
            {"loader recovery", [](TMainForm &f) {
                 TRecovKZBDescr entry;
                 entry.NodeName = QStringLiteral("PowerMeterAlpha1");
                 entry.ReportFile = QStringLiteral("/srv/readings/PowerMeterAlpha1/2026-12-15 0600.qvl");
                 TKzbRecoverySettings settings;
                 settings.KzbLoaderPath = QStringLiteral("/opt/kzbloader/bin/");
                 TRecoveryKZBForm d(settings, &f);
                 d.SetRecoveryEntry(&entry, 5);
                 ExecModal(&d);
             }},
            {"preferences", [](TMainForm &f) { f.ItemFilePreference->trigger(); }},
            {"about", [](TMainForm &f) { f.ItemAbout->trigger(); }},
            {"upgrade notice", [](TMainForm &f) {
                 TUpgradeDlg d(&f);
                 ExecModal(&d);
             }},
            {"PWH editor", [](TMainForm &f) { f.ItemNewPWHSetup->trigger(); }},
            {"TRS editor", [](TMainForm &f) { f.ItemNewTRSSetup->trigger(); }},
            {"VQM editor", [](TMainForm &f) { f.ItemNewVQMSetup->trigger(); }},
            {"transients setup", [](TMainForm &f) { fromVqmEditor(f, [](TVQMSetupDlg &e) { e.BtnTransientsAdvClick(); }); }},
            {"SMS thresholds", [](TMainForm &f) { fromVqmEditor(f, [](TVQMSetupDlg &e) { e.BtnThresholdsClick(); }); }},
            {"harmonics group action", [](TMainForm &f) { fromVqmEditor(f, [](TVQMSetupDlg &e) { e.BtnLinkArmClick(true); }); }},
            {"setup transfer", [](TMainForm &f) {
                 TSetupDlg d(&f, f.Link, f.SocketDial.get());
                 const int mode = lmSerial;
                 d.Prepare(mtVQM, true, twtest::tempHome() + QStringLiteral("/unit.cfg"), nullptr, &mode,
                           QString(), TComDescr(), false);
                 ExecModal(&d);
             }},
            {"setup transfer, file error", [](TMainForm &f) {
                 // A file to send that is not there: its message names a long path,
                 // whose folders' names hold no blank or hyphen to break a line at.
                 TSetupDlg d(&f, f.Link, f.SocketDial.get());
                 const int mode = lmSerial;
                 d.Prepare(mtFLK, false,
                           twtest::tempHome()
                               + QStringLiteral("/Substation_North_Feeder_Transformer_Bay_Setups/Sent_to_the_units_"
                                                "in_December_after_the_new_thresholds_of_the_regional_grid_"
                                                "operator_were_agreed_with_the_maintenance_team/unit.cfg"),
                           nullptr, &mode, QString(), TComDescr(), false);
                 d.FormActivate();
                 d.SetupTimerTimer();
                 ExecModal(&d);
             }},
            {"archive names", [](TMainForm &f) {
                 TReadingEnv env;
                 env.Link = &f.Link;
                 env.Db = &f.SiteDb;
                 TReadingSource source;
                 source.QuickConnected = true;
                 source.ProgramFolder = twtest::tempHome() + QLatin1Char('/');
                 source.KzbLoaderPath = QStringLiteral("/opt/kzbloader/bin/");
                 std::array<quint8, 14> selected;
                 selected.fill(1);
                 StartArchiveReading(&f, env, source, mtVQM, selected);
             }},
            {"calibration password", [](TMainForm &f) {
                 TCalibrPasswordDlg d(&f);
                 ExecModal(&d);
             }},
            {"caller list", [](TMainForm &f) {
                 TCLIDlg d(&f);
                 const QByteArray list("+390212345678901234567890\r\n0039 02 1234567\r\n");
                 d.LoadList(reinterpret_cast<const quint8 *>(list.constData()), int(list.size()));
                 ExecModal(&d);
             }, true},
            {"unit TCP/IP settings", [](TMainForm &f) {
                 TUnitTCPIPParams params;
                 TEditTCPIPDlg d(&f);
                 d.SetRecord(&params);
                 ExecModal(&d);
             }},
            {"unit password", [](TMainForm &f) {
                 TChangePasswordDlg d(&f);
                 ExecModal(&d);
             }},
            {"unit clock", [](TMainForm &f) {
                 TDateTimeDlg d(&f);
                 ExecModal(&d);
             }},
            {"operating mode", [](TMainForm &f) {
                 TOpModeDlg d(&f, f.Link, f.SocketDial.get());
                 d.Init(QStringLiteral("Switching to Voltage Quality Monitor"), 3, omkModeChange, nullptr, false,
                        false, 1, 0);
                 ExecModal(&d);
             }},
            {"GSM profile", [](TMainForm &f) { showProfile(f, pkGsm); }},
            {"GPS profile", [](TMainForm &f) { showProfile(f, pkGps); }},
        };
        return rows;
    }

    // A connection's progress form with a line in its memo.
    template <typename Form, typename Dial>
    static void showDialForm(TMainForm &f, Dial *dial, const QString &line)
    {
        if (!dial)
            return;
        Form d(&f, *dial);
        d.AddMemoLine(line);
        ExecModal(&d);
    }

    // A dialog of the VQM editor, opened as its button opens it.
    static void fromVqmEditor(TMainForm &f, const std::function<void(TVQMSetupDlg &)> &open)
    {
        TVQMSetupDlg e(&f, f.SetupFolders);
        e.NewSetup();
        open(e);
    }

    static void showProfile(TMainForm &f, int kind)
    {
        QByteArray records;
        for (int i = 0; i < 48; ++i) {
            QByteArray r = QStringLiteral("%1;%2").arg(kind == pkGsm ? 40 + i : i % 12).arg(1).toLatin1();
            r.resize(kProfileRecordSize, '\0');
            records += r;
        }
        TSignalGraphForm d(&f);
        d.SetData(reinterpret_cast<const quint8 *>(records.constData()), 48, QStringLiteral("VQ2026123"),
                  QStringLiteral("Substation feeder"), QStringLiteral("PowerMeterAlpha1"), QTime(10, 47),
                  QDate(2026, 12, 15), kind);
        ExecModal(&d);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
        if (!screenOf(kLargeScreen) || !screenOf(kSmallScreen))
            QSKIP("the walk runs on the offscreen platform's two screens");
    }

    // The main window's pages at each screen size: texts whole, names as written,
    // the status bar's panels whole or in their tooltips.
    void mainWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1600x1000") << kLargeScreen;
        QTest::newRow("800x600") << kSmallScreen;
    }
    void mainWindow()
    {
        QFETCH(QSize, size);
        TMainForm form({QStringLiteral("tarnwell")});
        placeOn(form, screenOf(size));
        QVERIFY(showMain(form));
        // The left bar keeps no more room than its captions need: the Sites List
        // beside it shows a group name of 16 characters whole.
        QCOMPARE(form.DCOutBar->width(), form.DCOutBar->minimumWidth());
        const QTreeWidget *tree = form.SitesPage->TreeGroups();
        const int groupName = tree->indentation() + tree->iconSize().width()
                              + tree->fontMetrics().horizontalAdvance(QStringLiteral("North Substation"));
        QVERIFY2(tree->viewport()->width() >= groupName,
                 qPrintable(QStringLiteral("%1 < %2").arg(tree->viewport()->width()).arg(groupName)));
        form.SitesPage->ListNodes()->setCurrentItem(form.SitesPage->ListNodes()->topLevelItem(0));
        form.UpdateStatusBar();
        QCoreApplication::processEvents();

        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelNameVal"))->text(), QStringLiteral("PowerMeterAlpha1"));
        // The node's archives folder shows whole, or cut with the whole of it in its
        // tooltip (at 800 pixels it has no room).
        auto *path = form.findChild<TElidedLabel *>(QStringLiteral("LabelPathVal"));
        QVERIFY(path);
        QCOMPARE(path->text(), kArchivesPath);
        if (size == kSmallScreen)
            QVERIFY(path->Elided());
        if (path->Elided()) {
            QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), path->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(path, &tip);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), kArchivesPath);
            QToolTip::hideText();
        }

        // The status bar: each panel shows its text whole, or its tooltip does.
        for (QLabel *panel : form.StatusPanels) {
            if (panel->text().isEmpty() || twtest::cutTexts(panel).isEmpty())
                continue;
            QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(panel, &tip);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), panel->text());
            QToolTip::hideText();
        }
        // Even at 800 pixels the node's name and its connection show whole.
        for (QLabel *panel : {form.StatusPanels[1], form.StatusPanels[2]})
            QVERIFY2(twtest::cutTexts(panel).isEmpty(), qPrintable(twtest::cutTexts(panel).join(QLatin1Char('\n'))));
        QVERIFY(form.StatusPanels[1]->text().endsWith(QLatin1String("PowerMeterAlpha1")));

        // Every page, the communication page with the calibration controls too (the
        // status bar's panels were looked at above).
        form.Comm->Calibration().ShowCalibrationControls(true);
        form.Comm->Calibration().ShowCalibrationRanges();
        Walk walk;
        walk.screen = screenOf(size);
        walk.tag = QString::fromLatin1(QTest::currentDataTag());
        walk.walk(&form, QStringLiteral("main"));
        QStringList problems;
        for (const QString &p : std::as_const(walk.problems))
            if (!p.contains(QLatin1String("StatusPanel")))
                problems << p;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        form.Comm->Calibration().ShowCalibrationControls(false);
        form.close();
    }

    // Every dialog at each screen size, opened as the program opens it and walked
    // page by page.
    void dialogs_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("size");
        for (const DialogRow &row : dialogRows()) {
            QTest::addRow("%s 1600x1000", row.name) << QString::fromLatin1(row.name) << kLargeScreen;
            QTest::addRow("%s 800x600", row.name) << QString::fromLatin1(row.name) << kSmallScreen;
        }
    }
    void dialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(QSize, size);
        bool closeBoxOnly = false;
        for (const DialogRow &row : dialogRows())
            if (dialog == QLatin1String(row.name))
                closeBoxOnly = row.closeBoxOnly;
        TMainForm form({QStringLiteral("tarnwell")});
        placeOn(form, screenOf(size));
        QVERIFY(showMain(form));
        form.SitesPage->ListNodes()->setCurrentItem(form.SitesPage->ListNodes()->topLevelItem(0));

        Walk walk;
        walk.screen = screenOf(size);
        walk.tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        twtest::ScriptedModal modal([&walk, closeBoxOnly](QDialog *d) {
            // The hints a window manager reads for the title bar's buttons; one
            // that minimises it anyway (openbox) sees it come back.
            const Qt::WindowFlags flags = d->windowFlags();
            if (closeBoxOnly
                && (!flags.testFlag(Qt::CustomizeWindowHint) || !flags.testFlag(Qt::WindowCloseButtonHint)
                    || (flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))))
                walk.note(QStringLiteral("title bar buttons other than the close box: 0x%1").arg(int(flags), 0, 16));
            d->setScreen(walk.screen);
            if (!d->parentWidget())
                d->move(walk.screen->availableGeometry().topLeft());
            d->show();
            if (!QTest::qWaitForWindowExposed(d))
                walk.note(QStringLiteral("not exposed"));
            // A size that cannot change from the moment it is shown: openbox, which
            // goes by no other hint, then offers no maximise.
            if (closeBoxOnly && d->minimumSize() != d->maximumSize())
                walk.note(QStringLiteral("resizable, so maximisable: %1x%2 to %3x%4")
                              .arg(d->minimumWidth()).arg(d->minimumHeight())
                              .arg(d->maximumWidth()).arg(d->maximumHeight()));
            // What runs by itself (countdowns, polls, transfers) stays where it is.
            const QList<QTimer *> timers = d->findChildren<QTimer *>();
            for (QTimer *t : timers)
                t->stop();
            walk.walk(d, d->objectName().isEmpty() ? d->windowTitle() : d->objectName());
            if (closeBoxOnly) {
                d->setWindowState(Qt::WindowMinimized);
                if (!QTest::qWaitFor([d] { return !(d->windowState() & Qt::WindowMinimized); }, 2000))
                    walk.note(QStringLiteral("stays minimised"));
            }
            d->hide();
            return int(QDialog::Rejected);
        });
        for (const DialogRow &row : dialogRows())
            if (dialog == QLatin1String(row.name))
                row.open(form);
        QVERIFY2(!walk.seen.isEmpty(), "no dialog opened");
        QVERIFY2(walk.problems.isEmpty(), qPrintable(walk.problems.join(QLatin1Char('\n'))));
        form.close();
    }

    // The Port list: each device path whole in the list; a usual one in the box
    // itself, a long one in the box's tooltip.
    void portListShowsTheDevicePath()
    {
        TComDescr com;
        TRasDescr ras;
        const QStringList ports{QStringLiteral("COM1 (/dev/ttyUSB0)"),
                                QStringLiteral("COM2 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)")};
        TQuickFormEnv env;
        env.QuickConnect = &com;
        env.QuickConnectTcp = &ras;
        env.ComPortList = &ports;
        TQuickForm form(nullptr, env);
        form.FormActivate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl1->setCurrentIndex(0);
        QCOMPARE(form.ComboPort->currentText(), ports[0]);
        QVERIFY2(twtest::cutTexts(form.ComboPort).isEmpty(), qPrintable(twtest::cutTexts(form.ComboPort).join(QLatin1Char('\n'))));
        QVERIFY(form.ComboPort->view()->minimumWidth() >= form.fontMetrics().horizontalAdvance(ports[1]));
        form.ComboPort->setCurrentIndex(1);
        QCOMPARE(form.ComboPort->toolTip(), ports[1]);
    }

    // The unit's clock dialog: the date and time fields show their last digit.
    void unitClockDialog()
    {
        TDateTimeDlg dlg(nullptr);
        tw::setNowOverride(tw::EncodeDate(2026, 12, 28) + tw::EncodeTime(23, 58, 48, 0));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.Timer1->stop();
        tw::setNowOverride(0);
        QCOMPARE(dlg.DateTimePicker1->text(), QStringLiteral("28/12/2026"));
        QVERIFY2(twtest::cutTexts(&dlg).isEmpty(), qPrintable(twtest::cutTexts(&dlg).join(QLatin1Char('\n'))));
        QVERIFY(dlg.width() >= tw::TitleBarWidth(&dlg));
    }

    // The dialling memo: the box widens to show a line whole; a line wider than
    // its screen shows from its start, the last line in view.
    void dialMemoShowsLineStarts()
    {
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QVERIFY(form.Tapi);
        TDialForm d(&form, *form.Tapi);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.AddMemoLine(QStringLiteral("Dialling +39 02 1234567 on the modem of /dev/serial/by-id/usb-modem ..."));
        QCoreApplication::processEvents();
        QCOMPARE(d.MemoMsg->horizontalScrollBar()->maximum(), 0);
        const QRect room = d.screen()->availableGeometry();
        QVERIFY(d.width() <= room.width());
        const QString part = QStringLiteral("dialling +39 02 1234567 on the modem of /dev/serial/by-id/usb-modem ");
        const QString longer = part.repeated(2 + room.width() / d.MemoMsg->fontMetrics().horizontalAdvance(part));
        for (int i = 0; i < 12; ++i)
            d.AddMemoLine(QStringLiteral("Line %1: %2").arg(i).arg(longer));
        QCoreApplication::processEvents();
        QVERIFY(d.width() <= room.width());
        QVERIFY(d.MemoMsg->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(d.MemoMsg->horizontalScrollBar()->value(), 0);
        QVERIFY(d.MemoMsg->viewport()->rect().contains(d.MemoMsg->cursorRect()));
        QCOMPARE(d.MemoMsg->textCursor().block().text(), QStringLiteral("Line 11: ") + longer);
        form.close();
    }

    // New Session: on the sessions page of instance 1 only, also after the window
    // was activated on another page.
    void newSessionFollowsThePage()
    {
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QCOMPARE(form.InstanceNumber, 1);
        form.FormActivate();
        QCOMPARE(form.Notebook->currentIndex(), 0);
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.SelectNavigationButton(form.VertListViewSite, 1, true);
        QVERIFY(form.BtnNewSession->isEnabled());
        form.FormActivate();
        QVERIFY(form.BtnNewSession->isEnabled());
        form.SelectNavigationButton(form.VertListViewSite, 2, true);
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.FormActivate();
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.InstanceNumber = 2;
        form.SelectNavigationButton(form.VertListViewSite, 1, true);
        form.FormActivate();
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.InstanceNumber = 1;
        form.close();
    }
};

// The offscreen platform gets the two screens of the walk, side by side.
int main(int argc, char *argv[])
{
    // The dialogs show paths in the test's home (the node's archives folder): it
    // lies at a path of one length wherever TMPDIR points.
    QTemporaryDir fixedTemp(QStringLiteral("/tmp/twts-XXXXXX"));
    if (!fixedTemp.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(fixedTemp.path()));
    twtest::isolateEnvironment();
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = twtest::tempHome() + QStringLiteral("/screens.json");
        const QString screens = QStringLiteral(
            R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": %1, "height": %2},)"
            R"( {"name": "small", "x": %1, "y": 0, "width": %3, "height": %4}]})")
            .arg(kLargeScreen.width()).arg(kLargeScreen.height()).arg(kSmallScreen.width()).arg(kSmallScreen.height());
        if (!twtest::writeFile(config, screens.toUtf8()))
            return 1;
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }
    QApplication app(argc, argv);
    tw::SetApplicationNames();
    twtest::isolatePortsAndBoxes();
    twtest::ScriptedMessages guard;
    TestTextShown tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_textshown.moc"
