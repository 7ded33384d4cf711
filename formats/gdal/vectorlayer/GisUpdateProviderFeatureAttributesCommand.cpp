#include "formats/gdal/vectorlayer/GisUpdateProviderFeatureAttributesCommand.h"

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

namespace Vantrel::Formats::Common::Gdal::Commands {

GisUpdateProviderFeatureAttributesCommand::GisUpdateProviderFeatureAttributesCommand(int featureId,
                                                                                     QHash<QString, QVariant> attributes)
    : m_featureId(featureId)
    , m_attributes(std::move(attributes))
{
}

GisUpdateProviderFeatureAttributesCommand::~GisUpdateProviderFeatureAttributesCommand() = default;

QString GisUpdateProviderFeatureAttributesCommand::text() const
{
    return QStringLiteral("Update provider feature attributes");
}

bool GisUpdateProviderFeatureAttributesCommand::redo(Core::Layers::GisLayerVector& layer)
{
    auto* gdalLayer = dynamic_cast<GisLayerGdalVector*>(&layer);
    return gdalLayer != nullptr && gdalLayer->applyProviderFeatureAttributesEdit(m_featureId, m_attributes,
                                                                                &m_hadPrevious, &m_previousAttributes);
}

bool GisUpdateProviderFeatureAttributesCommand::undo(Core::Layers::GisLayerVector& layer)
{
    auto* gdalLayer = dynamic_cast<GisLayerGdalVector*>(&layer);
    return gdalLayer != nullptr &&
           gdalLayer->restoreProviderFeatureAttributesEdit(m_featureId, m_hadPrevious, m_previousAttributes);
}

} // namespace Vantrel::Formats::Common::Gdal::Commands
