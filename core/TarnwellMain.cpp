// Entry point of the program.
#include "core/Logo.h"
#include "core/Main.h"
#include "core/TermSignals.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("Tarnwell - Vesk Remote Manager"));
    // 1.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // 2.
        auto splash = std::make_unique<tw::TLogoForm>();
        splash->show();
        splash->repaint();
        QApplication::processEvents();
        // 3.
        TMainForm mainForm(QApplication::arguments());
        // 4.
        splash->hide();
        splash.reset();
        QApplication::restoreOverrideCursor();
        if (mainForm.StartRefused())
            return 1;
        // SIGTERM and SIGINT close the window as its close box does.
        tw::InstallTermSignalHandler([&mainForm] { mainForm.close(); });
        // 5.
        QApplication::exec();
    } catch (const std::exception &e) {
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(nullptr, QStringLiteral("Tarnwell"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
