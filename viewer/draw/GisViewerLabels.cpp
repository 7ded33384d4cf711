#include "viewer/widget/GisViewer.h"

#include "viewer/draw/LabelCollectStats.h"
#include "viewer/draw/LabelEngine.h"
#include "viewer/draw/LabelSettings.h"
#include "viewer/render/RenderContext.h"

namespace Vantrel::Viewer {

Labeling::LabelSettings GisViewer::labelSettingsFromStyle(const GisLayerStyle&) const
{
    return Labeling::LabelSettings();
}

void GisViewer::collectFeatureLabelCandidate(Labeling::LabelEngine&, const LayerEntry&,
                                             const FeatureSources::GisFeatureGeometry&, int, const RenderContext&,
                                             const CoordinateTransformer*, const Labeling::LabelSettings&,
                                             Labeling::LabelCollectStats&) const
{
}

} // namespace Vantrel::Viewer
