#pragma once
// Helpers of the core tests.
#include "platform/Registry.h"

#include <QSettings>
#include <QTcpServer>
#include <QtGlobal>

#include <unistd.h>

using namespace tw;

// The settings store's file in this test process's home.
inline QString settingsFileName()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(tw::kOrganizationName),
                     QString::fromLatin1(tw::kApplicationName))
        .fileName();
}

// Empties this test process's settings store (its home is its own).
inline void clearSettingsStore()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(tw::kOrganizationName),
                QString::fromLatin1(tw::kApplicationName));
    s.clear();
    s.sync();
}

// A base for alert ports (base + 1 .. base + count free now), below the range the
// system hands out for ephemeral ports, so that no other test's sockets take them
// meanwhile. Chosen by process id, so that tests running side by side differ.
inline int alertPortBaseForTest(int count)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + int((quint32(::getpid()) * 37u + quint32(attempt) * 101u) % 12000u);
        bool free = true;
        for (int i = 1; i <= count && free; ++i) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::Any, quint16(base + i));
        }
        if (free)
            return base;
    }
    return 20000;
}
