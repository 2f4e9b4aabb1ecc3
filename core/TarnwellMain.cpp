// Entry point of the program.
#include "core/Logo.h"
#include "core/Main.h"
#include "core/TermSignals.h"
#include "platform/Icons.h"
#include "platform/LoopGaps.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

using namespace tw;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tw::SetApplicationNames();
    tw::InitIconTheme();
    tw::StartLoopGapLog(&app);
    QApplication::setWindowIcon(tw::AppIcon(tw::TIcon::Program));
    // 1.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // 2.
        auto splash = std::make_unique<tw::TLogoForm>();
        splash->show();
        splash->repaint();
        QApplication::processEvents();
        // SIGTERM and SIGINT close the window as its close box does, also when they
        // come while the window is being created or a box is shown.
        TMainForm *window = nullptr;
        bool closeAsked = false;
        tw::InstallTermSignalHandler([&window, &closeAsked] {
            closeAsked = true;
            tw::CloseForTermSignal(window);
        });
        // 3.
        TMainForm mainForm(QApplication::arguments());
        window = &mainForm;
        // 4. The messages of the start-up are shown once the splash is gone.
        QApplication::restoreOverrideCursor();
        splash->Finish();
        splash.reset();
        if (mainForm.StartRefused())
            return 1;
        if (closeAsked)
            mainForm.close();
        // 5.
        QApplication::exec();
        window = nullptr;
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwell"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
