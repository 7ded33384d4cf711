#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "vantrel.viewer_export.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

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
    // The layer's default values, overlaid by the provider's row when there
    // is a provider, else by the shape's own attributes. Never cached.
    QHash<QString, QVariant> attributes() const;

    Core::Layers::GisLayerVector* layer = nullptr;      // not owned
    Core::Shapes::GisShape* shape = nullptr;            // not owned; may point into ownedShape
    std::shared_ptr<Core::Shapes::GisShape> ownedShape; // a shape made for the hit
    std::int32_t featureId = -1;
    bool fromFeatureSource = false;
    std::int32_t layerIndex = -1;
    Core::Shapes::GisShapePoint point;
    std::function<QHash<QString, QVariant>()> attributeProvider;
};

} // namespace Vantrel::Viewer::FeatureSources
