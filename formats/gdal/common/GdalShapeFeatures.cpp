#include "formats/gdal/common/GdalShapeFeatures.h"

#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalProgress.h"
#include "formats/gdal/common/GdalTransaction.h"
#include "formats/gdal/common/OgrWriteConversion.h"

namespace Vantrel::Formats::Common::Gdal {

using Core::Layers::Defs::GisAttributeDefinition;
using Core::Shapes::GisShape;

namespace {

OGRErr createShapeFeature(OGRLayer* layer, const GisShape* shape, const QList<GisAttributeDefinition>& definitions,
                          const QList<int>& fieldIndexes, const QHash<QString, QVariant>& row)
{
    OgrFeaturePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    if (!feature)
        return OGRERR_NONE;
    for (qsizetype j = 0; j < definitions.size(); ++j) {
        if (fieldIndexes[j] >= 0)
            setOgrFieldFromVariant(feature.get(), fieldIndexes[j], definitions[j], row.value(definitions[j].name));
    }
    if (OgrGeometryPtr geometry = ogrGeometryFromShape(shape))
        feature->SetGeometryDirectly(geometry.release());
    return layer->CreateFeature(feature.get());
}

} // namespace

void writeShapeFeatures(GDALDataset* dataset, OGRLayer* layer, const QList<GisShape*>& shapes,
                        const QList<GisAttributeDefinition>& definitions, const QList<int>& fieldIndexes,
                        const QList<QHash<QString, QVariant>>& rows, const std::function<void(int)>& progress,
                        const QString& failureMessage)
{
    GdalTransaction transaction(dataset);
    const qsizetype count = shapes.size();
    for (qsizetype i = 0; i < count; ++i) {
        const GisShape* shape = shapes[i];
        if (shape == nullptr || shape->isEmpty())
            continue;
        if (createShapeFeature(layer, shape, definitions, fieldIndexes, rows[i]) != OGRERR_NONE)
            throwRuntimeError(failureMessage);
        reportItemProgress(progress, i, count);
    }
    if (!transaction.commit())
        throwRuntimeError(failureMessage);
}

} // namespace Vantrel::Formats::Common::Gdal
