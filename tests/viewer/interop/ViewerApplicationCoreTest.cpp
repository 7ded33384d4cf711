// The application guard where the host already made a QCoreApplication: no
// second application object, and null so that widget-making callers refuse.
#include "viewer/interop/ViewerApplication.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(ViewerApplicationCoreTest, NonWidgetApplicationGivesNull)
{
    QCoreApplication* core = QCoreApplication::instance();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(Vantrel::Viewer::Interop::ensureViewerApplication(), nullptr);
    EXPECT_EQ(QCoreApplication::instance(), core);
    EXPECT_EQ(Vantrel::Viewer::Interop::ensureViewerApplication(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
