#include "formats/gdal/vectorlayer/GisUpdateProviderFeatureGeometryCommand.h"

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Formats::Common::Gdal::Commands {

GisUpdateProviderFeatureGeometryCommand::GisUpdateProviderFeatureGeometryCommand(
    int featureId, std::unique_ptr<Core::Shapes::GisShape> geometry)
    : m_featureId(featureId)
    , m_geometry(std::move(geometry))
{
}

GisUpdateProviderFeatureGeometryCommand::~GisUpdateProviderFeatureGeometryCommand() = default;

QString GisUpdateProviderFeatureGeometryCommand::text() const
{
    return QStringLiteral("Update provider feature geometry");
}

bool GisUpdateProviderFeatureGeometryCommand::redo(Core::Layers::GisLayerVector& layer)
{
    auto* gdalLayer = dynamic_cast<GisLayerGdalVector*>(&layer);
    if (gdalLayer == nullptr || !m_geometry)
        return false;
    return gdalLayer->applyProviderFeatureGeometryEdit(m_featureId, m_geometry->clone(), &m_hadPrevious,
                                                       &m_previousGeometry);
}

bool GisUpdateProviderFeatureGeometryCommand::undo(Core::Layers::GisLayerVector& layer)
{
    auto* gdalLayer = dynamic_cast<GisLayerGdalVector*>(&layer);
    return gdalLayer != nullptr &&
           gdalLayer->restoreProviderFeatureGeometryEdit(m_featureId, m_hadPrevious, m_previousGeometry);
}

} // namespace Vantrel::Formats::Common::Gdal::Commands
