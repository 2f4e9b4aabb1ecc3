// The sessions page inside the main window: start-up builds it on the window,
// the window's menus and buttons reach it, what it saves is found again by the
// next window, and another instance only looks.
#include "TestMain.h"

#include "SessionFixture.h"
#include "model/InstanceTable.h"
#include "core/Main.h"
#include "core/PageSessions.h"
#include "core/MainState.h"
#include "platform/Dialogs.h"
#include "platform/Icons.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QTcpServer>
#include <QToolButton>
#include <QTreeWidget>

using namespace tw;
using twtest::ConfirmSessionDialog;
using twtest::control;

namespace {

std::unique_ptr<TMainForm> makeForm()
{
    auto form = std::make_unique<TMainForm>(QStringList{QStringLiteral("tarnwell")});
    form->QuitOnClose = false;
    return form;
}

QStringList captions(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

QTreeWidgetItem *row(const QTreeWidget *list, const QString &caption)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == caption)
            return list->topLevelItem(i);
    return nullptr;
}

void addNode(TMainForm &form, const QString &name)
{
    auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
    node->Name = name;
    node->GroupName = QStringLiteral("Sites");
    node->ArchivesSeed = name;
    QVERIFY(form.SiteDb.AddNode(std::move(node)));
}

QByteArray sessionsFile(const TMainForm &form)
{
    QFile file(form.SiteDb.SessionsFileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A port base whose instance ports 1 and 2 are both free now.
int alertPortBase()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int port = twtest::freeTcpPort();
        QTcpServer next;
        if (port < 65535 && next.listen(QHostAddress::Any, quint16(port + 1)))
            return port - 1;
    }
    return twtest::freeTcpPort() - 1;
}

} // namespace

class TestSessionsMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<twtest::ScriptedMessages> boxes;

private Q_SLOTS:
    void initTestCase() { qputenv("TW_ALERT_PORT_BASE", QByteArray::number(alertPortBase())); }

    void init()
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                  QCoreApplication::applicationName())
            .clear();
        QDir(GetProgramDocumentsFolder()).removeRecursively();
        boxes = std::make_unique<twtest::ScriptedMessages>();
    }
    void cleanup() { boxes.reset(); }

    void newDeleteAndRestart()
    {
        auto form = makeForm();
        TPageSessions &sessionsPage = *form->SessionsPage;
        QCOMPARE(form->InstanceNumber, 1);

        // The sessions page: the list, and under it the attached nodes.
        form->SelectNavigationButton(form->VertListViewSite, pgSession, true);
        QWidget *page = form->Notebook->currentWidget();
        QCOMPARE(page->objectName(), QStringLiteral("PageSession"));
        QVERIFY(page->isAncestorOf(sessionsPage.ListSessions));
        QVERIFY(page->isAncestorOf(sessionsPage.ListSelNodes));
        QCOMPARE(control<QLabel>(page, "HPSelNodes")->text(), QStringLiteral("Attached Nodes"));
        QCOMPARE(sessionsPage.ListSessions->headerItem()->text(2), QStringLiteral("Scheduled"));
        QCOMPARE(sessionsPage.ListSessions->topLevelItemCount(), 0);

        addNode(*form, QStringLiteral("Rome"));
        QString name = QStringLiteral("Weekly");
        twtest::ScriptedModal modal([&](QDialog *d) {
            if (auto *dlg = qobject_cast<TNewSessionDlg *>(d))
                dlg->Session->Kzb.LoaderProgram = QStringLiteral("/opt/kzb/kzbloader.exe");
            return ConfirmSessionDialog(d, name, QStringLiteral("Rome"));
        });

        // File > New > Session...
        Q_EMIT form->PopupMenuFile->aboutToShow();
        QVERIFY(form->ItemFileNewSession->isEnabled());
        form->ItemFileNewSession->trigger();
        QCOMPARE(form->SiteDb.SessionCount(), 1);
        QCOMPARE(captions(sessionsPage.ListSessions), QStringList{"Weekly"});
        QCOMPARE(captions(sessionsPage.ListSelNodes), QStringList{"Rome"});
        QVERIFY(sessionsFile(*form).contains("Weekly"));
        // The loader folder of the confirmed dialog is the window's setting now.
        QCOMPARE(form->Settings.KzbLoaderPath, QStringLiteral("/opt/kzb/"));
        QCOMPARE(form->SiteDb.KzbLoaderPath(), QStringLiteral("/opt/kzb/"));
        QCOMPARE(form->StatusPanels[1]->text(), QStringLiteral("Selected node: Weekly"));
        QCOMPARE(boxes->count(), 0);
        // The rows (and the attach-nodes dialog) show an active session's image.
        QCOMPARE(sessionsPage.ListSessions->topLevelItem(0)->icon(0).pixmap(32, 32).toImage(),
                 AppIcon(TIcon::SessionActive).pixmap(32, 32).toImage());

        // The tool bar's button does the same.
        name = QStringLiteral("Spare");
        QVERIFY(form->BtnNewSession->isEnabled());
        form->BtnNewSession->click();
        QCOMPARE(captions(sessionsPage.ListSessions), QStringList({"Spare", "Weekly"}));
        QVERIFY(sessionsFile(*form).contains("Spare"));

        // Delete through the pop-up menu: asked, and only Yes deletes.
        QTreeWidget *sessions = sessionsPage.ListSessions;
        sessions->setCurrentItem(row(sessions, QStringLiteral("Spare")));
        QCOMPARE(form->StatusPanels[1]->text(), QStringLiteral("Selected node: Spare"));
        sessionsPage.PopupMenuSessionPopup();
        QAction *remove = control<QAction>(sessionsPage.PopupMenuSession(), "ItemDeleteSession");
        QVERIFY(remove->isEnabled());
        boxes->push(mrNo);
        remove->trigger();
        QCOMPARE(boxes->lastText(), QStringLiteral("Remove this session ?"));
        QCOMPARE(form->SiteDb.SessionCount(), 2);
        boxes->push(mrYes);
        remove->trigger();
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(form->SiteDb.SessionCount(), 1);
        QCOMPARE(captions(sessionsPage.ListSessions), QStringList{"Weekly"});
        // A delete is on disk when its command ends.
        QVERIFY(!sessionsFile(*form).contains("Spare"));
        QVERIFY(sessionsFile(*form).contains("Weekly"));
        form.reset();

        // The next window finds the session, its node and the loader folder.
        form = makeForm();
        TPageSessions &restarted = *form->SessionsPage;
        QCOMPARE(form->InstanceNumber, 1);
        QVERIFY(!sessionsFile(*form).contains("Spare"));
        QCOMPARE(captions(restarted.ListSessions), QStringList{"Weekly"});
        QCOMPARE(restarted.ListSessions->currentItem()->text(0), QStringLiteral("Weekly"));
        QCOMPARE(captions(restarted.ListSelNodes), QStringList{"Rome"});
        QCOMPARE(form->Settings.KzbLoaderPath, QStringLiteral("/opt/kzb/"));
        QCOMPARE(form->SiteDb.Sessions()[0]->Kzb.LoaderProgram, QStringLiteral("/opt/kzb/kzbloader.exe"));
    }

    void otherInstanceOnlyLooks()
    {
        {
            auto form = makeForm();
            addNode(*form, QStringLiteral("Rome"));
            auto session = std::make_unique<TSessionDescr>(NewSessionDefaults(form->ProgramFolder, form->Settings.KzbLoaderPath));
            session->Name = QStringLiteral("Nightly");
            session->NodeNames = {QStringLiteral("Rome")};
            session->ReadArchive[0] = 1;
            QVERIFY(form->SiteDb.AddSession(std::move(session)));
        } // saved at the close
        TInstanceTable first;
        QCOMPARE(first.Attach(), 1);
        auto form = makeForm();
        TPageSessions &sessionsPage = *form->SessionsPage;
        QCOMPARE(form->InstanceNumber, 2);
        const QByteArray saved = sessionsFile(*form);
        QCOMPARE(captions(sessionsPage.ListSessions), QStringList{"Nightly"});

        // The pop-up offers only Properties.
        sessionsPage.PopupMenuSessionPopup();
        for (const char *item : {"ItemNewSession1", "ItemActiveSession", "ItemRenameSession", "ItemDeleteSession"})
            QVERIFY2(!control<QAction>(sessionsPage.PopupMenuSession(), item)->isEnabled(), item);
        QVERIFY(control<QAction>(sessionsPage.PopupMenuSession(), "ItemEditSession")->isEnabled());

        // Properties opens the dialog read-only: OK stays off whatever is typed.
        QString title;
        bool okEnabled = true;
        twtest::ScriptedModal modal([&](QDialog *d) {
            d->show();
            title = d->windowTitle();
            control<QLineEdit>(d, "EditName")->setText(QStringLiteral("Changed"));
            okEnabled = control<QPushButton>(d, "BtnOk")->isEnabled();
            control<QPushButton>(d, "BtnCancel")->click();
            return d->result();
        });
        control<QAction>(sessionsPage.PopupMenuSession(), "ItemEditSession")->trigger();
        QCOMPARE(title, QStringLiteral("Session properties (read-only)"));
        QVERIFY(!okEnabled);
        QCOMPARE(boxes->count(), 1); // the read-only note
        QCOMPARE(form->SiteDb.Sessions()[0]->Name, QStringLiteral("Nightly"));
        QCOMPARE(sessionsFile(*form), saved);
    }
};

TW_TEST_MAIN(TestSessionsMainWindow)
#include "tst_mainwindow.moc"
