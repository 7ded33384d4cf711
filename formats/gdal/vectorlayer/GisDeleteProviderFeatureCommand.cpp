#include "formats/gdal/vectorlayer/GisDeleteProviderFeatureCommand.h"

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Formats::Common::Gdal::Commands {

GisDeleteProviderFeatureCommand::GisDeleteProviderFeatureCommand(int featureId)
    : m_featureId(featureId)
{
}

GisDeleteProviderFeatureCommand::~GisDeleteProviderFeatureCommand() = default;

QString GisDeleteProviderFeatureCommand::text() const
{
    return QStringLiteral("Delete provider feature");
}

bool GisDeleteProviderFeatureCommand::redo(Core::Layers::GisLayerVector& layer)
{
    auto* gdalLayer = dynamic_cast<GisLayerGdalVector*>(&layer);
    return gdalLayer != nullptr &&
           gdalLayer->applyProviderFeatureDeleteEdit(m_featureId, &m_hadAttributeEdit, &m_previousAttributes,
                                                     &m_hadGeometryEdit, &m_previousGeometry);
}

bool GisDeleteProviderFeatureCommand::undo(Core::Layers::GisLayerVector& layer)
{
    auto* gdalLayer = dynamic_cast<GisLayerGdalVector*>(&layer);
    return gdalLayer != nullptr &&
           gdalLayer->restoreProviderFeatureDeleteEdit(m_featureId, m_hadAttributeEdit, m_previousAttributes,
                                                       m_hadGeometryEdit, m_previousGeometry);
}

} // namespace Vantrel::Formats::Common::Gdal::Commands
