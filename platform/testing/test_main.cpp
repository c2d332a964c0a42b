// Shared main for every Qt test: a QApplication on the offscreen platform,
// settings and data kept away from the user's own.
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    // Without a display an x11 test starts offscreen and skips itself.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        (qgetenv("QT_QPA_PLATFORM") == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);

    QTemporaryDir dataDir;
    if (qEnvironmentVariableIsEmpty("PELMORA_DATA_DIR"))
        qputenv("PELMORA_DATA_DIR", dataDir.path().toUtf8());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pelmora-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
