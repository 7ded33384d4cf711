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

namespace {

// The layer's fields that `values` leaves out, as null. Added after rather
// than overlaid: a window's hits would otherwise build every row twice.
template <typename Row>
void addLayerFields(const Core::Layers::GisLayerVector* layer, Row& values)
{
    if (layer == nullptr)
        return;
    for (const Core::Layers::Defs::GisAttributeDefinition& definition : layer->attributeDefinitions()) {
        if (!values.contains(definition.name) && !definition.name.trimmed().isEmpty())
            values.insert(definition.name, QVariant());
    }
}

} // namespace

QHash<QString, QVariant> FeatureHitTestResult::attributes() const
{
    QHash<QString, QVariant> result;
    if (attributeProvider)
        result = attributeProvider();
    else if (shape != nullptr)
        result = shape->attributes();
    addLayerFields(layer, result);
    return result;
}

QMap<QString, QVariant> FeatureHitTestResult::attributesInKeyOrder() const
{
    QMap<QString, QVariant> result;
    if (orderedAttributeProvider) {
        if (std::optional<QMap<QString, QVariant>> ordered = orderedAttributeProvider()) {
            result = std::move(*ordered);
            addLayerFields(layer, result);
            return result;
        }
    }
    const QHash<QString, QVariant> values = attributes();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

} // namespace Vantrel::Viewer::FeatureSources
