// GoogleTest entry point that creates the Qt application object first.
// Test discovery runs the binary without the test environment, so the
// offscreen platform is chosen here when nothing else was asked for.
#include <gtest/gtest.h>

#include <QtGlobal>
#if defined(VANTREL_TEST_WIDGETS_APP)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(VANTREL_TEST_GUI_APP)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
