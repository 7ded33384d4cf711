#pragma once

#include "viewer3d/models/ModelFileRead.h"

namespace Vantrel3DTest {

// Clears the file-read hook a test installed, however the test ends.
struct HookReset {
    ~HookReset() { Vantrel3D::setModelFileReadHookForTesting({}); }
};

} // namespace Vantrel3DTest
