// Runs the window tests inside a QApplication, with the settings redirected
// to a private folder so that no test reads or writes the user's own.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

QString g_settingsFolder;

int main(int argc, char** argv) {
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) return 2;
    g_settingsFolder = settingsFolder.path();
    qputenv("XDG_CONFIG_HOME", settingsFolder.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
