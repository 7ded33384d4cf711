#include "globe/vector/GlobeRenderVertex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::GlobeRenderVertex;
using Vantrel3D::GlobeVectorVertexTag;
using Vantrel3D::SegmentRecord;
using Vantrel3D::GlobeRuntime::colorByte;
using Vantrel3D::GlobeRuntime::exactPrimitiveKind;
using Vantrel3D::GlobeRuntime::unitFloatToByte;
using GlobeRenderVertexTestVertex = GlobeRenderVertex<GlobeVectorVertexTag>;

TEST(GlobeRenderVertexTest, UnitFloatToByteTable)
{
    const struct {
        float value;
        int expected;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {-1.0f, 0},
        {0.0f, 0},
        {0.5f, 128}, // 127.5 rounds away from zero
        {0.25f, 64},
        {1.0f, 255},
        {2.0f, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unitFloatToByte(c.value), c.expected) << c.value;
    }
    GlobeRenderVertexTestVertex vertex;
    colorByte(vertex.color[1], 0.5f);
    EXPECT_EQ(vertex.color[1], 128);
}

TEST(GlobeRenderVertexTest, ExactPrimitiveKindTable)
{
    const struct {
        float value;
        std::optional<int> expected;
    } cases[] = {
        {-128.0f, -128},
        {127.0f, 127},
        {0.0f, 0},
        {-5.0f, -5},
        {127.5f, std::nullopt},
        {128.0f, std::nullopt},
        {-129.0f, std::nullopt},
        {0.25f, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(exactPrimitiveKind(c.value), *c.expected) << c.value;
        } else {
            try {
                exactPrimitiveKind(c.value);
                ADD_FAILURE() << c.value << " was accepted";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), "Primitive kind must be an exact signed byte");
            }
        }
    }
}

TEST(GlobeRenderVertexTest, DefaultVertexAndByteLayout)
{
    GlobeRenderVertexTestVertex vertex;
    EXPECT_EQ(vertex.color[0], 64);
    EXPECT_EQ(vertex.color[1], 242);
    EXPECT_EQ(vertex.color[2], 194);
    EXPECT_EQ(vertex.kind, 0);

    vertex.position = {1.0f, 2.0f, 3.0f};
    vertex.color = {10, 20, 30};
    vertex.kind = -6;
    vertex.offset = {4.0f, 5.0f, 6.0f};
    unsigned char bytes[28];
    std::memcpy(bytes, &vertex, sizeof bytes);
    float floats[3];
    std::memcpy(floats, bytes, 12);
    EXPECT_EQ(floats[2], 3.0f);
    EXPECT_EQ(bytes[12], 10);
    EXPECT_EQ(bytes[14], 30);
    EXPECT_EQ(static_cast<signed char>(bytes[15]), -6);
    std::memcpy(floats, bytes + 16, 12);
    EXPECT_EQ(floats[0], 4.0f);
    EXPECT_EQ(floats[2], 6.0f);
}

TEST(GlobeRenderVertexTest, SegmentCornersFollowTheCodeTable)
{
    SegmentRecord segment;
    segment.start.position = {1.0f, 0.0f, 0.0f};
    segment.start.kind = 1;
    segment.end.position = {2.0f, 0.0f, 0.0f};
    segment.end.kind = 1;
    const struct {
        float x;
        int kind;
    } expected[6] = {{1.0f, 5}, {1.0f, -5}, {2.0f, 6}, {2.0f, 6}, {1.0f, -5}, {2.0f, -6}};
    for (int corner = 0; corner < 6; ++corner) {
        const auto vertex = segment.corner(static_cast<std::size_t>(corner));
        EXPECT_EQ(vertex.position[0], expected[corner].x) << corner;
        EXPECT_EQ(vertex.kind, expected[corner].kind) << corner;
    }
}

} // namespace
