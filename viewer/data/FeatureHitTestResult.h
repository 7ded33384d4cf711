#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Vantrel::Core::Layers {
class GisLayerVector;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Core::Shapes {
class GisShape;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Viewer::FeatureSources {

// One feature found by a hit test or held in the selection.
struct VANTREL_VIEWER_EXPORT FeatureHitTestResult {
    FeatureHitTestResult();
    FeatureHitTestResult(const FeatureHitTestResult& other);
    FeatureHitTestResult(FeatureHitTestResult&& other) noexcept;
    FeatureHitTestResult& operator=(const FeatureHitTestResult& other);
    FeatureHitTestResult& operator=(FeatureHitTestResult&& other) noexcept;
    ~FeatureHitTestResult();

    bool isValid() const;
    // The provider's row when there is a provider, else the shape's own
    // attributes, with every layer field they lack added as null. Never cached.
    QHash<QString, QVariant> attributes() const;
    // attributes() in key order, the order JSON answers write them in.
    QMap<QString, QVariant> attributesInKeyOrder() const;

    Core::Layers::GisLayerVector* layer = nullptr;      // not owned
    Core::Shapes::GisShape* shape = nullptr;            // not owned; may point into ownedShape
    std::shared_ptr<Core::Shapes::GisShape> ownedShape; // a shape made for the hit
    std::int32_t featureId = -1;
    bool fromFeatureSource = false;
    std::int32_t layerIndex = -1;
    Core::Shapes::GisShapePoint point;
    std::function<QHash<QString, QVariant>()> attributeProvider;
    // Optional: attributeProvider's answer in key order, for a provider that
    // keeps its row that way; nothing when it has no such row at hand. Only
    // attributesInKeyOrder() asks it.
    std::function<std::optional<QMap<QString, QVariant>>()> orderedAttributeProvider;
};

} // namespace Vantrel::Viewer::FeatureSources
