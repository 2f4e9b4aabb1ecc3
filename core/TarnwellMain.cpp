// Entry point of the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("Tarnwell - Vesk Remote Manager"));
    QLabel placeholder(QStringLiteral("Tarnwell"));
    placeholder.setObjectName(QStringLiteral("MainForm"));
    placeholder.show();
    return app.exec();
}
