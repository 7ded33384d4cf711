#include "viewer3d/geometry/BoxBoolean.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

using namespace Vantrel3D;

TEST(BoxBoolean, BackendIsUnavailableForAnyInput)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const BoxSolid3D unit{{0, 0, 0}, {1, 1, 1}};
    const BoxSolid3D invalid{{kNaN, 0, 0}, {0, 0, 0}};
    for (const auto operation :
        {BoxBooleanOperation::Union, BoxBooleanOperation::Intersection, BoxBooleanOperation::Difference}) {
        for (const BoxSolid3D& second : {unit, invalid}) {
            try {
                booleanBoxSolids(unit, second, operation, BoxBooleanOptions{});
                ADD_FAILURE() << "booleanBoxSolids returned";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()),
                    "Box Boolean backend is unavailable: build Viewer3D with VANTREL3D_MANIFOLD_ROOT");
            }
        }
    }
}
