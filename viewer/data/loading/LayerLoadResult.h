#pragma once

#include "core/layers/layers/GisLayer.h"
#include "viewer/data/GisFeatureSource.h"

#include <QString>

#include <memory>

namespace Vantrel::Viewer::Loading {

// A load succeeded exactly when it was not cancelled, holds a layer and has
// no message; a failed or cancelled result may still hold what was built.
struct LayerLoadResult {
    std::unique_ptr<Core::Layers::GisLayer> layer;
    std::shared_ptr<FeatureSources::GisFeatureSource> featureSource;
    QString errorMessage;
    bool cancelled = false;
};

} // namespace Vantrel::Viewer::Loading
