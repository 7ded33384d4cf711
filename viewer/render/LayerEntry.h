#pragma once

#include <memory>

namespace Vantrel::Core::Layers {
class GisLayer;
} // namespace Vantrel::Core::Layers

namespace Vantrel::Viewer::FeatureSources {
class GisFeatureSource;
} // namespace Vantrel::Viewer::FeatureSources

namespace Vantrel::Viewer {

// One entry of the map's layer list, copied by value into every render
// context. The entry does not own the layer; the shared feature source
// stays alive for as long as any copy (and so any render job) holds it.
struct LayerEntry {
    Core::Layers::GisLayer* layer = nullptr;
    std::shared_ptr<FeatureSources::GisFeatureSource> featureSource;
};

} // namespace Vantrel::Viewer
