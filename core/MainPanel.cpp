// The main window's part of the communication page: the page's logic lives in
// TCommPanel (panel/CommPanel.h), which the window and its callers reach as
// Comm; the window tells the page about itself through TMainCommHost.
#include "core/Main.h"

#include "core/MainState.h"
#include "panel/CommHost.h"
#include "panel/CommPanel.h"

#include <QApplication>
#include <QCursor>
#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBox>

namespace tw {

namespace {

// The communication page's view of the main window. It holds a reference to the form, so it must
// not outlive the form.
class TMainCommHost : public TCommHost {
public:
    explicit TMainCommHost(TMainForm &form) : form_(form) {}

    void Disconnect() override { form_.Disconnect(); }
    void UpdateStatusBar() override { form_.UpdateStatusBar(); }
    void UpdateControls() override { form_.UpdateControls(); }
    bool BackCompatibility() const override { return form_.Settings.BackCompatibility; }
    int NotebookPageIndex() const override { return form_.Notebook->currentIndex(); }
    void ShowCommNotebookPage() override
    {
        form_.Notebook->setCurrentIndex(tw::pgComm);
        form_.Notebook->repaint();
    }
    // Selecting the bar's page emits currentChanged unblocked, so the navigation's handler may
    // refuse the change and restore the previous group.
    void ShowCommGroup() override { form_.DCOutBar->setCurrentIndex(1); }
    void ScrollCommPageToTop() override
    {
        // Scroll area looked up by object name; if none is found, nothing scrolls.
        if (auto *scroll = form_.findChild<QScrollArea *>(QStringLiteral("ScrollComm"))) {
            scroll->verticalScrollBar()->setValue(0);
            scroll->horizontalScrollBar()->setValue(0);
        }
    }
    // A negative index clears the selection instead of selecting a row.
    void SelectCommItem(int index) override
    {
        if (index < 0)
            form_.VertListViewComm->clearSelection();
        else
            form_.SelectNavigationButton(form_.VertListViewComm, index, false);
    }
    // An index with no list item falls back to the base class's caption.
    QString CommItemCaption(int index) const override
    {
        const QListWidgetItem *item = form_.VertListViewComm->item(index);
        return item ? item->text() : TCommHost::CommItemCaption(index);
    }
    // An index with no list item leaves the header unchanged.
    void SetCommHeader(int index) override
    {
        if (const QListWidgetItem *item = form_.VertListViewComm->item(index))
            form_.SetHeader(item->text(), item->data(kImageIndexRole).toInt());
    }
    void RepaintMainWindow() override { form_.repaint(); }
    bool StartArchiveReading(int moduleType, const std::array<quint8, 14> &selected) override
    {
        return form_.StartArchiveReading(moduleType, selected);
    }
    QString NodeDescription() const override
    {
        const TNodeDescr *node = connectedNode();
        return node ? node->Description : QString();
    }
    QString NodeName() const override
    {
        const TNodeDescr *node = connectedNode();
        return node ? node->Name : QString();
    }

private:
    // The node of the open line; none for the quick connection.
    const TNodeDescr *connectedNode() const
    {
        const TUnitLink &link = form_.Link;
        // QuickConnected is tested first, so a quick connection reports no node even when
        // CurrentNode still holds one.
        return !link.QuickConnected && link.CurrentNode ? &*link.CurrentNode : nullptr;
    }

    TMainForm &form_;
};

} // namespace

std::unique_ptr<TCommHost> TMainForm::NewCommHost() { return std::make_unique<TMainCommHost>(*this); }

// The wait cursor is set first and restored last, around the whole sequence. Read timers stop and
// the page's panels are cleared before the line closes. CloseLine creates the opener if needed,
// and the status bar and controls are then updated to show the closed line before the page is
// cleared.
void TMainForm::Disconnect()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    repaint();
    Comm->SetReadTimers(false);
    Comm->ShowGsmPanel(false);
    Comm->ClearGpsTexts();
    Comm->ShowCalibrationControls(false);
    CloseLine();
    UpdateStatusBar();
    UpdateControls();
    Comm->ClearOnDisconnect();
    QApplication::restoreOverrideCursor();
}

} // namespace tw
