#pragma once

// One QApplication for a GoogleTest executable, in a temporary home with Qt's test paths, so
// that no test reads or writes a user's files. Include from exactly one source of the test.

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace zvtest {

class TQtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        FHome = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(FHome->isValid());
        qputenv("HOME", FHome->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (FHome->path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (FHome->path() + QStringLiteral("/.local/share")).toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        static int argc = 1;
        static char name[] = "ziven-test";
        static char *argv[] = {name, nullptr};
        FApp = std::make_unique<QApplication>(argc, argv);
    }

    void TearDown() override
    {
        FApp.reset();
        FHome.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> FHome;
    std::unique_ptr<QApplication> FApp;
};

inline ::testing::Environment *const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace zvtest
