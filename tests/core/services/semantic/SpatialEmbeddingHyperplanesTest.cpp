#include "core/services/semantic/SpatialEmbeddingHyperplanes.h"

#include <QRandomGenerator>

#include <cmath>

#include <gtest/gtest.h>

using Vantrel::Core::Semantic::SpatialEmbeddingHyperplanes;

namespace {

// The signature written out directly from its definition.
std::uint16_t referenceSignature(const QList<float>& embedding, int bits)
{
    std::uint16_t key = 0;
    for (int i = 0; i < bits; ++i) {
        double sum = 0.0;
        for (int j = 0; j < embedding.size(); ++j) {
            const std::int32_t k = (i + 1) * (j + 1);
            sum += std::sin(double(k) * 12.9898) * double(embedding.at(j));
        }
        if (sum >= 0.0)
            key = std::uint16_t(key | (1u << i));
    }
    return key;
}

QList<float> randomEmbedding(QRandomGenerator& random, int dimensions)
{
    QList<float> values;
    values.reserve(dimensions);
    for (int j = 0; j < dimensions; ++j)
        values.append(float(random.generateDouble() * 2.0 - 1.0));
    return values;
}

} // namespace

TEST(SpatialEmbeddingHyperplanesTest, KnownSignatures)
{
    const SpatialEmbeddingHyperplanes planes(3, 8);
    EXPECT_EQ(planes.signature({1.0f, 0.0f, 0.0f}), 127);
    EXPECT_EQ(planes.signature({1.0f, 2.0f, 3.0f}), 103);
    // Bits above the bit count stay clear.
    const SpatialEmbeddingHyperplanes two(3, 2);
    EXPECT_EQ(two.signature({1.0f, 0.0f, 0.0f}), 3);
}

TEST(SpatialEmbeddingHyperplanesTest, MatchesTheDefinition)
{
    QRandomGenerator random(4106);
    // The last shape is too large for the coefficient table and computes them as it goes.
    const struct
    {
        int dimensions;
        int bits;
    } shapes[] = {{1, 1}, {3, 8}, {64, 16}, {70000, 16}};
    for (const auto& shape : shapes) {
        const SpatialEmbeddingHyperplanes planes(shape.dimensions, shape.bits);
        for (int n = 0; n < 20; ++n) {
            const QList<float> embedding = randomEmbedding(random, shape.dimensions);
            EXPECT_EQ(planes.signature(embedding), referenceSignature(embedding, shape.bits))
                << shape.dimensions << "x" << shape.bits;
        }
    }
}

TEST(SpatialEmbeddingHyperplanesTest, ZeroSumSetsTheBit)
{
    const SpatialEmbeddingHyperplanes planes(2, 16);
    EXPECT_EQ(planes.signature({0.0f, 0.0f}), 0xFFFF);
}
