// The scripted camera over a streamed layer with pages of 256 records: more,
// shorter pages and batches through the same transitions, every frame
// checked, and the view it ends on compared with fresh layers.

#include "PublicationTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(VectorLayerPublicationSmallPagesTest, TransitionsWithSmallPagesDrawWhatFreshLayersDraw)
{
    PublicationTestSupport::expectScriptedCameraPublication(256);
}

} // namespace
