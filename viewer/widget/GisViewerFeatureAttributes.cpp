#include "viewer/widget/GisViewer.h"

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

namespace Vantrel::Viewer {

QVariant GisViewer::attributeValueForFeature(const LayerEntry& entry, int row, const QString& fieldName) const
{
    const auto* vector = dynamic_cast<const GisLayerVector*>(entry.layer);
    if (fieldName.isEmpty() || !vector)
        return {};
    // With an open source `row` is the source's record.
    const auto* source = dynamic_cast<const FeatureSources::GdalShapefileFeatureSource*>(entry.featureSource.get());
    const bool fromSource = source && source->isOpen();
    // Uncommitted provider edits live in the layer, which numbers its own rows.
    const auto* gdal = dynamic_cast<const Formats::Common::Gdal::GisLayerGdalVector*>(vector);
    if (gdal && gdal->hasProviderEditChanges()) {
        const int layerRow = fromSource ? source->layerRowForRecord(row) : row;
        return layerRow >= 0 ? vector->attributeValueForRow(layerRow, fieldName) : QVariant();
    }
    if (fromSource)
        return source->attributeValue(row, fieldName);
    return vector->attributeValueForRow(row, fieldName);
}

} // namespace Vantrel::Viewer
