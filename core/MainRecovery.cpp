// The main window's part of the recovery pages: the pages and their logic live in
// TRecoveryPages (core/PageRecovery.h); the window tells them about itself through
// TMainRecoveryHost.
#include "core/Main.h"

#include "core/PageRecovery.h"
#include "link/Connect.h"
#include "panel/CommPanel.h"

#include <QStackedWidget>

namespace tw {

namespace {

// Forwards the recovery pages' requests to the main window. It holds a reference to the form.
class TMainRecoveryHost : public TRecoveryHost {
public:
    explicit TMainRecoveryHost(TMainForm &form) : form_(form) {}

    void UpdateStatusBar() override { form_.UpdateStatusBar(); }
    void UpdateControls() override { form_.UpdateControls(); }
    void RepaintMainWindow() override { form_.repaint(); }
    // Empty when the notebook has no current page.
    QString NotebookPageName() const override
    {
        const QWidget *page = form_.Notebook->currentWidget();
        return page ? page->objectName() : QString();
    }
    bool ConfirmStopRunningSession() override { return form_.ConfirmStopRunningSession(); }
    // OpenLine creates the line opener if needed. The opener's other layers are built then too.
    bool OpenLine(const TComDescr &com, const TRasDescr &ras) override { return form_.OpenLine(com, ras); }
    bool ChangeMode(int mode) override { return form_.Comm->ChangeMode(mode); }
    void DecodeRecorderFlags() override { form_.Comm->DecodeRecorderFlags(); }
    // Dereferences form_.Line directly, so the opener must already exist, as it does after
    // OpenLine.
    void RestoreNotedRecorders(const QString &nodeName) override { form_.Line->RestoreNotedRecorders(nodeName); }
    void StartRecoveryReading(const QString &key) override { form_.StartRecoveryReading(key); }
    void CloseLine() override { form_.CloseLine(); }

private:
    TMainForm &form_;
};

} // namespace

// Each call makes a new host bound to this form; the caller owns it.
std::unique_ptr<TRecoveryHost> TMainForm::NewRecoveryHost() { return std::make_unique<TMainRecoveryHost>(*this); }

} // namespace tw
