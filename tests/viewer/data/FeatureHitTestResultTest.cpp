#include "viewer/data/FeatureHitTestResult.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "core/layers/layers/GisLayerVector.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace Vantrel::Viewer::FeatureSources {
namespace {

using Core::Layers::GisLayerVector;
using Core::Layers::Defs::GisAttributeDefinition;
using Core::Shapes::GisShapePoint;

GisAttributeDefinition textField(const QString& name)
{
    GisAttributeDefinition definition;
    definition.name = name;
    return definition;
}

class FeatureHitTestResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_layer.addAttributeDefinition(textField(QStringLiteral("name")));
        m_layer.addAttributeDefinition(textField(QStringLiteral("kind")));
        m_shape = std::make_shared<GisShapePoint>(1.0, 2.0);
        m_shape->attributes().insert(QStringLiteral("name"), QStringLiteral("own"));
    }

    GisLayerVector m_layer;
    std::shared_ptr<GisShapePoint> m_shape;
};

TEST_F(FeatureHitTestResultTest, DefaultIsInvalidAndEmpty)
{
    const FeatureHitTestResult result;
    EXPECT_FALSE(result.isValid());
    EXPECT_TRUE(result.attributes().isEmpty());
    EXPECT_EQ(result.layer, nullptr);
    EXPECT_EQ(result.shape, nullptr);
    EXPECT_FALSE(result.ownedShape);
    EXPECT_EQ(result.featureId, -1);
    EXPECT_FALSE(result.fromFeatureSource);
    EXPECT_EQ(result.layerIndex, -1);
    EXPECT_FALSE(result.attributeProvider);
}

TEST_F(FeatureHitTestResultTest, ValidNeedsLayerAndShape)
{
    FeatureHitTestResult result;
    result.layer = &m_layer;
    EXPECT_FALSE(result.isValid());
    result.shape = m_shape.get();
    EXPECT_TRUE(result.isValid());
    result.layer = nullptr;
    EXPECT_FALSE(result.isValid());
}

TEST_F(FeatureHitTestResultTest, AttributesLayerDefaultsThenProviderOrShape)
{
    FeatureHitTestResult result;
    result.layer = &m_layer;
    result.shape = m_shape.get();

    QHash<QString, QVariant> fromShape = result.attributes();
    EXPECT_EQ(fromShape.size(), 2);
    EXPECT_EQ(fromShape.value(QStringLiteral("name")), QVariant(QStringLiteral("own")));
    EXPECT_FALSE(fromShape.value(QStringLiteral("kind")).isValid());

    int calls = 0;
    result.attributeProvider = [&calls] {
        ++calls;
        return QHash<QString, QVariant>{{QStringLiteral("name"), QStringLiteral("provided")},
                                        {QStringLiteral("extra"), 7}};
    };
    for (int round = 1; round <= 2; ++round) {
        const QHash<QString, QVariant> provided = result.attributes();
        EXPECT_EQ(calls, round);
        EXPECT_EQ(provided.size(), 3);
        EXPECT_EQ(provided.value(QStringLiteral("name")), QVariant(QStringLiteral("provided")));
        EXPECT_EQ(provided.value(QStringLiteral("extra")), QVariant(7));
        EXPECT_TRUE(provided.contains(QStringLiteral("kind")));
    }

    // Without a layer only the provider's row is left.
    result.layer = nullptr;
    EXPECT_EQ(result.attributes().size(), 2);
}

TEST_F(FeatureHitTestResultTest, CopiesShareTheOwnedShapeAndMovesTransferIt)
{
    FeatureHitTestResult result;
    result.ownedShape = m_shape;
    result.shape = m_shape.get();
    result.attributeProvider = [] { return QHash<QString, QVariant>{{QStringLiteral("a"), 1}}; };

    FeatureHitTestResult copy(result);
    EXPECT_EQ(copy.ownedShape, result.ownedShape);
    EXPECT_EQ(m_shape.use_count(), 3);
    EXPECT_EQ(copy.attributes(), result.attributes());

    FeatureHitTestResult moved(std::move(copy));
    EXPECT_EQ(m_shape.use_count(), 3);
    EXPECT_EQ(moved.shape, m_shape.get());
    EXPECT_TRUE(moved.attributeProvider);

    FeatureHitTestResult assigned;
    assigned = result;
    EXPECT_EQ(m_shape.use_count(), 4);
    assigned = std::move(moved);
    EXPECT_EQ(m_shape.use_count(), 3);
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources
