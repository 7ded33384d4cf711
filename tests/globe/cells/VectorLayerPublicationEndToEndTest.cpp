// The scripted camera over a streamed layer with pages of 1,024 records,
// every frame checked, and the view it ends on compared with fresh layers.

#include "PublicationTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(VectorLayerPublicationEndToEndTest, AScriptedCameraPublishesExactlyTheResidentCellsAndReturnsEveryLease)
{
    PublicationTestSupport::expectScriptedCameraPublication(1024);
}

} // namespace
