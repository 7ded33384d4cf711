// Panning across the globe for 200 frames with local imagery: uploads and
// eviction keep up and the validation layer stays quiet. Its own program so
// that the sanitizer run of the intake tests stays well inside the timeout.

#include "tests/globe/renderer/IntakeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using namespace Vantrel3D::GlobeRuntime::Testing::IntakeTest;

TEST_F(RuntimeIntakeTest, PanChurnWithUploadsAndEviction)
{
    const Shown s = show(withImagery());
    ASSERT_NE(s.renderer, nullptr);
    for (int frame = 0; frame < 200; ++frame) {
        s.renderer->setCamera(lookingAt(-170.0 + frame * 1.7, 40.0 * std::sin(frame * 0.05), 0.02));
        ASSERT_TRUE(drawMore(*s.window, 1));
    }
    EXPECT_GT(readyTiles(*s.renderer), 0);
    EXPECT_EQ(validationErrors(), 0);
}

} // namespace
