// The communication page inside the main window: the window's controls are the
// page's, its live timers and module items reach the page's logic, and the remote
// display keeps its picture when the window comes back from a dialog.
#include "TestMain.h"

#include "core/Main.h"
#include "core/MainState.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "panel/RemoteDisplay.h"

#include <QCheckBox>
#include <QDialog>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageInWindow()
    {
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QVERIFY(form.Comm);
        TCommPage *page = form.Comm->Page();
        QCOMPARE(form.Notebook->widget(tw::pgComm)->findChild<TCommPage *>(), page);
        QCOMPARE(form.Comm->Page()->HGrid, page->HGrid);
        QCOMPARE(form.Comm->Page()->ArchivePages[tw::mtVQM].Rows[7].Box, page->ArchivePages[tw::mtVQM].Rows[7].Box);
        QCOMPARE(form.TimerReadMeas->interval(), 500);
        QCOMPARE(form.TimerReadDisplay->interval(), 1000);

        // Offline a module item shows its page without a request.
        form.VertListViewComm->setCurrentRow(2);
        form.Comm->VertListViewCommButtonClick(2);
        QCOMPARE(form.Notebook->currentIndex(), int(tw::pgComm));
        QCOMPARE(form.Comm->ActiveModuleIndex, 2);
        QCOMPARE(page->NotebookArchive->currentIndex(), 2);
        QCOMPARE(form.Comm->Page()->HGrid->rowCount(), 10);
        QVERIFY(!form.TimerReadMeas->isActive());

        // Online on the communication page the tab decides which timer runs.
        form.Link.OnLine = true;
        QVERIFY(form.Link.OnLine);
        form.Comm->Page()->PageControl->setCurrentWidget(form.Comm->Page()->TabSheetDisplay);
        QVERIFY(form.TimerReadDisplay->isActive());
        QVERIFY(!form.TimerReadMeas->isActive());
        // The live cycle starts over at its own step; the session engine's step stays.
        form.SessionEngine->ReadStep = 4;
        form.CommState.ReadStep = 3;
        form.Comm->SetReadTimers(true);
        QCOMPARE(form.CommState.ReadStep, 0);
        QCOMPARE(form.SessionEngine->ReadStep, 4);
        form.Disconnect();
        QVERIFY(!form.Link.OnLine);
        QVERIFY(!form.TimerReadDisplay->isActive());
        form.close();
    }

    // After any dialog the window is active again: the display shows the last
    // picture, not an empty screen.
    void displayKeptAfterADialog()
    {
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Link.OnLine = true;
        std::fill(std::begin(form.Link.DisplayImage), std::end(form.Link.DisplayImage), quint8(0)); // every dot lit
        form.Comm->DrawDisplay();
        const QColor dots = DisplayDots(form.Comm->Page()->CBoxDisplay->isChecked());
        QCOMPARE(form.Comm->Display().Canvas().pixelColor(5, 5), dots);

        QDialog dialog(&form);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const QString title = QStringLiteral("not activated yet");
        form.setWindowTitle(title);
        dialog.close();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_VERIFY(form.windowTitle() != title); // the window's activation ran
        QCOMPARE(form.Comm->Display().Canvas().pixelColor(5, 5), dots);
        form.Link.OnLine = false;
        form.close();
    }
};

TW_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

using namespace tw;
