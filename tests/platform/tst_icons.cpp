// The program's images: every meaning resolves to an image of its own, from the
// icon theme where it has a freedesktop name (Adwaita on a machine without a
// desktop theme) and drawn by the program where it has none.
#include "TestMain.h"

#include "platform/Icons.h"

#include <QDir>
#include <QImage>

using namespace tw;

class TestIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { InitIconTheme(); }

    void everyImageResolves()
    {
        // The fallback theme is there where ./dev.sh installed it.
        bool fallbackInstalled = false;
        for (const QString &dir : QIcon::themeSearchPaths())
            fallbackInstalled = fallbackInstalled || QDir(dir + QLatin1Char('/') + kFallbackIconTheme).exists();
        QStringList drawnOnes;
        for (int i = 0; i < kIconCount; ++i) {
            const auto icon = TIcon(i);
            const QString name = IconThemeName(icon);
            QVERIFY2(!AppIcon(icon).isNull(), qPrintable(QString::number(i)));
            for (const int size : {16, 24, 32, 48})
                QVERIFY2(!AppIcon(icon).pixmap(size).isNull(), qPrintable(QStringLiteral("%1 at %2").arg(i).arg(size)));
            if (name.isEmpty())
                drawnOnes << QString::number(i);
            else if (fallbackInstalled)
                QVERIFY2(QIcon::hasThemeIcon(name), qPrintable(name));
        }
        // The modules, the node and session states and the program are the
        // program's own.
        QCOMPARE(drawnOnes.size(), 10);
    }

    // No two meanings share an image: an operator tells them apart at a glance.
    void imagesDiffer()
    {
        QList<QImage> images;
        for (int i = 0; i < kIconCount; ++i) {
            const QImage image = AppIcon(TIcon(i)).pixmap(32).toImage();
            for (int j = 0; j < images.size(); ++j)
                QVERIFY2(image != images.at(j), qPrintable(QStringLiteral("%1 and %2 look the same").arg(j).arg(i)));
            images << image;
        }
    }
};

TW_TEST_MAIN(TestIcons)
#include "tst_icons.moc"
