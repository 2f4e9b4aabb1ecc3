#pragma once
// A benchmark's application, with a home of its own: the settings and the secret
// key of its run kept away from the user's, and every message box answered OK
// (and counted).
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

namespace twbench {

class BenchHome {
public:
    BenchHome(int &argc, char **argv)
    {
        if (!Home.isValid())
            return;
        // Before the application object, which takes the settings' folder from
        // the environment.
        qputenv("XDG_CONFIG_HOME", Home.filePath(QStringLiteral("config")).toLocal8Bit());
        app_ = std::make_unique<QCoreApplication>(argc, argv);
        tw::SetApplicationNames();
        tw::setSecretKeyPathOverride(Home.filePath(QStringLiteral("secret.key")));
        tw::setMessageAnswerer([this](const tw::MessageRecord &) {
            ++Boxes;
            return int(tw::mrOk);
        });
    }
    bool Ready() const { return app_ != nullptr; }

    QTemporaryDir Home;
    int Boxes = 0;

private:
    std::unique_ptr<QCoreApplication> app_;
};

} // namespace twbench
