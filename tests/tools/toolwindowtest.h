#pragma once

// Fixture of the editor window tests: a temporary data folder with its own settings file and
// bus, handed to the tool windows through their services, which are reset after each test.

#include <app/settings.h>
#include <korvel/observer.h>
#include <tools/toolservices.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ziventest {

class TToolWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSettings = std::make_unique<ziven::TSettings>(FDir.filePath(QStringLiteral("ziven.cfg")),
                                                       QStringLiteral("4.0.0.1"));
        FSettings->Load(); // no file yet: the defaults
        ziven::TToolServices &services = ziven::ToolServices();
        services.DataFolder = FDir.path();
        services.Settings = FSettings.get();
        services.ObServer = &FBus;
    }
    void TearDown() override { ziven::ToolServices() = ziven::TToolServices(); }

    QString Path(const QString &name) const { return FDir.filePath(name); }
    static void WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray ReadFile(const QString &name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir FDir;
    std::unique_ptr<ziven::TSettings> FSettings;
    korvel::TKVObServer FBus;
};

} // namespace ziventest
