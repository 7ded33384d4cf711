#include "viewer3d/scene/FeatureSelection.h"

#include "viewer3d/scene/FindLayer.h"
#include "viewer3d/scene/Scene.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace Vantrel3D {

namespace {

bool layerHasFeature(const Layer& layer, const QString& featureId)
{
    for (const Feature& feature : layer.features) {
        if (feature.id == featureId)
            return true;
    }
    return false;
}

} // namespace

std::optional<std::set<std::size_t>> prepareFeatureSelection(
    const Scene& scene, const std::vector<FeatureDrawRange>& ranges,
    const std::vector<std::size_t>& picked, const std::function<bool(std::size_t)>& predicate)
{
    // A single pick, the common click, needs no per-layer id sets.
    if (picked.size() == 1) {
        const std::size_t index = picked.front();
        if (index >= ranges.size() || !predicate(index))
            return std::nullopt;
        const FeatureDrawRange& range = ranges[index];
        const Layer* layer = findLayer(scene, range.layer);
        if (!layer || !layerHasFeature(*layer, range.featureId))
            return std::nullopt;
        return std::set<std::size_t>{index};
    }

    QHash<QString, QSet<QString>> wanted;
    std::set<std::size_t> selection;
    for (const std::size_t index : picked) {
        if (index >= ranges.size() || !predicate(index))
            return std::nullopt;
        const FeatureDrawRange& range = ranges[index];
        wanted[range.layer].insert(range.featureId);
        selection.insert(index);
    }

    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        const Layer* layer = findLayer(scene, it.key());
        if (!layer)
            return std::nullopt;
        QSet<QString>& missing = it.value();
        for (const Feature& feature : layer->features) {
            missing.remove(feature.id);
            if (missing.isEmpty())
                break;
        }
        if (!missing.isEmpty())
            return std::nullopt;
    }
    return selection;
}

} // namespace Vantrel3D
