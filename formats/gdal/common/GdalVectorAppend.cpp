#include "formats/gdal/common/GdalVectorAppend.h"

#include "formats/gdal/common/GdalAttributeInference.h"
#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalProgress.h"
#include "formats/gdal/common/GdalShapeFeatures.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/OgrWriteConversion.h"

#include <QSet>

namespace Vantrel::Formats::Common::Gdal {

using Core::Layers::Defs::GisAttributeDefinition;
using Core::Shapes::GisShape;

void appendVectorDataset(const QString& path, const QList<GisShape*>& shapes,
                         const QList<GisAttributeDefinition>& attributeDefinitions,
                         const std::function<void(int)>& progress)
{
    reportProgress(progress, 0);
    if (shapes.isEmpty()) {
        reportProgress(progress, 100);
        return;
    }
    registerGdalVectorDrivers();

    GdalDatasetPtr dataset = openGdalVectorDataset(path, GDAL_OF_UPDATE);
    if (!dataset)
        throwRuntimeError(QStringLiteral("Cannot open target vector dataset for append with GDAL: %1").arg(path));
    OGRLayer* layer = firstLayer(dataset.get());
    if (layer == nullptr)
        throwRuntimeError(QStringLiteral("Target vector dataset has no writable layer: %1").arg(path));

    const QList<GisAttributeDefinition> definitions =
        attributeDefinitions.isEmpty() ? inferAttributeDefinitions(shapes) : attributeDefinitions;
    const QList<QHash<QString, QVariant>> rows = createRows(shapes, definitions);

    const QHash<QString, int> existing = ogrFieldNameMap(layer->GetLayerDefn());
    QSet<QString> created;
    for (const GisAttributeDefinition& definition : definitions) {
        // Two definitions may share a name; the field is created once.
        if (existing.contains(definition.name) || created.contains(definition.name))
            continue;
        if (createOgrField(layer, definition) != OGRERR_NONE)
            throwRuntimeError(QStringLiteral("GDAL failed to create append field '%1': %2").arg(definition.name, path));
        created.insert(definition.name);
    }
    // Each value goes to the field the layer gives its name, wherever that is.
    const QHash<QString, int> layerFields = ogrFieldNameMap(layer->GetLayerDefn());
    QList<int> fieldIndexes;
    fieldIndexes.reserve(definitions.size());
    for (const GisAttributeDefinition& definition : definitions)
        fieldIndexes.append(layerFields.value(definition.name, -1));

    writeShapeFeatures(dataset.get(), layer, shapes, definitions, fieldIndexes, rows, progress,
                       QStringLiteral("GDAL failed to append vector feature: %1").arg(path));

    dataset.reset();
    reportProgress(progress, 100);
}

} // namespace Vantrel::Formats::Common::Gdal
