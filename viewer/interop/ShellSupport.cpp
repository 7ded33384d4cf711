#include "viewer/interop/ShellSupport.h"

#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/interop/LayerStyleJson.h"
#include "viewer/widget/GisViewer.h"

namespace Vantrel::Viewer::Interop {

Loading::LayerLoadOptions shellLoadOptions(const QJsonObject& defaultStyle, bool useSpatialIndex)
{
    Loading::LayerLoadOptions options;
    options.spatialIndexType = Core::Spatial::SpatialIndexType::RTree;
    options.useSpatialIndex = useSpatialIndex;
    options.buildFeatureSource = true;
    options.applyDefaultStyle = true;
    options.defaultStyle = styleFromJson(defaultStyle, Core::Layers::GisLayerStyle());
    return options;
}

Core::Layers::GisLayer* addShellLayerFromPath(GisViewer* viewer, const QString& path,
                                              const Loading::LayerLoadOptions* options, QString* errorMessage)
{
    if (!viewer)
        return nullptr;
    QString error;
    const int countBefore = viewer->layerCount();
    const bool loaded = options ? viewer->addLayerFromPath(path, *options, &error)
                                : viewer->addLayerFromPath(path, &error);
    Core::Layers::GisLayer* top = viewer->mapLayerAt(0);
    if (loaded && top && viewer->layerCount() == countBefore + 1)
        return top;
    if (loaded || error.isEmpty())
        error = QStringLiteral("The loaded layer was not added to the map.");
    if (errorMessage)
        *errorMessage = error;
    return nullptr;
}

} // namespace Vantrel::Viewer::Interop
