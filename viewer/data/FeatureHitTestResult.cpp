#include "viewer/data/FeatureHitTestResult.h"

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisLayerVector.h"

namespace Vantrel::Viewer::FeatureSources {

FeatureHitTestResult::FeatureHitTestResult() = default;
FeatureHitTestResult::FeatureHitTestResult(const FeatureHitTestResult& other) = default;
FeatureHitTestResult::FeatureHitTestResult(FeatureHitTestResult&& other) noexcept = default;
FeatureHitTestResult& FeatureHitTestResult::operator=(const FeatureHitTestResult& other) = default;
FeatureHitTestResult& FeatureHitTestResult::operator=(FeatureHitTestResult&& other) noexcept = default;
FeatureHitTestResult::~FeatureHitTestResult() = default;

bool FeatureHitTestResult::isValid() const
{
    return layer != nullptr && shape != nullptr;
}

QHash<QString, QVariant> FeatureHitTestResult::attributes() const
{
    QHash<QString, QVariant> result;
    if (layer != nullptr)
        result = layer->defaultAttributes();
    if (attributeProvider) {
        const QHash<QString, QVariant> provided = attributeProvider();
        for (auto it = provided.cbegin(); it != provided.cend(); ++it)
            result.insert(it.key(), it.value());
    } else if (shape != nullptr) {
        const QHash<QString, QVariant>& own = shape->attributes();
        for (auto it = own.cbegin(); it != own.cend(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

} // namespace Vantrel::Viewer::FeatureSources
