#pragma once
// Empties this test process's settings store (its home is its own).
#include <QSettings>

inline void clearSettingsStore()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvalis"),
                QStringLiteral("Tarnwell - Vesk Remote Manager"));
    s.clear();
    s.sync();
}
