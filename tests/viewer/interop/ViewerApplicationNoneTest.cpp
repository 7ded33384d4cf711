// The application guard in a program without an application object: it makes
// one QApplication and hands the same one back on every call.
#include "viewer/interop/ViewerApplication.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ViewerApplicationNoneTest, CreatesOneApplicationAndKeepsIt)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QApplication* first = Vantrel::Viewer::Interop::ensureViewerApplication();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QCoreApplication::instance(), first);
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Vantrel.Viewer"));
    EXPECT_EQ(Vantrel::Viewer::Interop::ensureViewerApplication(), first);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
