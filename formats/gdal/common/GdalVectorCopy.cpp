#include "formats/gdal/common/GdalVectorCopy.h"

#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalTransaction.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/OgrReadConversion.h"
#include "formats/gdal/common/OgrWriteConversion.h"

#include <vector>

namespace Vantrel::Formats::Common::Gdal {

namespace {

void copyFieldDefinitions(const OGRFeatureDefn& source, OGRLayer& target, const QString& targetPath)
{
    for (int i = 0; i < source.GetFieldCount(); ++i) {
        const OGRFieldDefn* sourceField = source.GetFieldDefn(i);
        OGRFieldDefn field(sourceField->GetNameRef(), sourceField->GetType());
        field.SetWidth(sourceField->GetWidth());
        field.SetPrecision(sourceField->GetPrecision());
        field.SetSubType(sourceField->GetSubType());
        if (target.CreateField(&field, TRUE) != OGRERR_NONE)
            throwRuntimeError(QStringLiteral("GDAL failed to copy vector field: %1").arg(targetPath));
    }
}

void applyAttributeEdits(OGRFeature& feature, const QHash<QString, QVariant>& values,
                         const QHash<QString, int>& fieldIndexes)
{
    const OGRFeatureDefn* definition = feature.GetDefnRef();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int index = fieldIndexes.value(it.key(), -1);
        if (index < 0 || index >= definition->GetFieldCount())
            continue;
        setOgrFieldFromVariant(&feature, index, attributeDefinitionFromOgrField(definition->GetFieldDefn(index)),
                               it.value());
    }
}

void applyGeometryEdit(OGRFeature& feature, const std::shared_ptr<Core::Shapes::GisShape>& shape)
{
    if (!shape)
        return;
    if (OgrGeometryPtr geometry = ogrGeometryFromShape(shape.get()))
        feature.SetGeometryDirectly(geometry.release());
}

// The layer's numbering: only features with a present, non-empty geometry have a row.
bool hasRow(const OGRFeature& feature)
{
    const OGRGeometry* geometry = feature.GetGeometryRef();
    return geometry != nullptr && !geometry->IsEmpty();
}

} // namespace

void copyVectorDataset(const QString& sourcePath, const QString& targetPath, const QString& driverName,
                       const QString& layerName)
{
    copyVectorDataset(sourcePath, targetPath, driverName, layerName, GdalVectorDatasetEdits());
}

void copyVectorDataset(const QString& sourcePath, const QString& targetPath, const QString& driverName,
                       const QString& layerName, const GdalVectorDatasetEdits& edits)
{
    registerGdalVectorDrivers();

    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.toUtf8().constData());
    if (driver == nullptr)
        throwRuntimeError(QStringLiteral("GDAL driver is not available: %1").arg(driverName));

    const GdalDatasetPtr source = openGdalVectorDataset(sourcePath);
    if (!source)
        throwRuntimeError(QStringLiteral("Cannot open source vector dataset with GDAL: %1").arg(sourcePath));
    OGRLayer* sourceLayer = firstLayer(source.get());
    if (sourceLayer == nullptr)
        throwRuntimeError(QStringLiteral("Source vector dataset has no readable layer: %1").arg(sourcePath));

    // Declared after the source, so every exit closes the target first.
    GdalDatasetPtr target(driver->Create(targetPath.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!target)
        throwRuntimeError(QStringLiteral("Cannot create target vector dataset with GDAL: %1").arg(targetPath));

    const CslPtr layerOptions = layerCreationOptions(driver);
    OGRLayer* targetLayer = target->CreateLayer(layerName.toUtf8().constData(), sourceLayer->GetSpatialRef(),
                                                sourceLayer->GetGeomType(), layerOptions.get());
    if (targetLayer == nullptr)
        throwRuntimeError(QStringLiteral("GDAL failed to create copied vector layer: %1").arg(targetPath));

    const OGRFeatureDefn* sourceDefinition = sourceLayer->GetLayerDefn();
    copyFieldDefinitions(*sourceDefinition, *targetLayer, targetPath);
    OGRFeatureDefn* targetDefinition = targetLayer->GetLayerDefn();
    const QHash<QString, int> fieldIndexes = ogrFieldNameMap(targetDefinition);
    // Matched by name once, not per feature.
    const std::vector<int> fieldMap = targetDefinition->ComputeMapForSetFrom(sourceDefinition, true);

    {
        GdalTransaction transaction(target.get());
        int row = 0;
        sourceLayer->ResetReading();
        for (OgrFeaturePtr sourceFeature(sourceLayer->GetNextFeature()); sourceFeature;
             sourceFeature.reset(sourceLayer->GetNextFeature())) {
            const bool edited = hasRow(*sourceFeature);
            const int currentRow = row;
            if (edited)
                ++row;
            if (edited && edits.deletedRows.contains(currentRow))
                continue;

            OgrFeaturePtr targetFeature(OGRFeature::CreateFeature(targetDefinition));
            if (!targetFeature)
                continue;
            const OGRErr copied = targetFeature->SetFrom(sourceFeature.get(), fieldMap.data(), TRUE);
            targetFeature->SetFID(OGRNullFID);
            sourceFeature.reset();

            if (edited) {
                const auto attributes = edits.attributeEdits.constFind(currentRow);
                if (attributes != edits.attributeEdits.constEnd())
                    applyAttributeEdits(*targetFeature, attributes.value(), fieldIndexes);
                const auto geometry = edits.geometryEdits.constFind(currentRow);
                if (geometry != edits.geometryEdits.constEnd())
                    applyGeometryEdit(*targetFeature, geometry.value());
            }

            if (copied != OGRERR_NONE || targetLayer->CreateFeature(targetFeature.get()) != OGRERR_NONE)
                throwRuntimeError(QStringLiteral("GDAL failed to copy vector feature: %1").arg(targetPath));
        }
        if (!transaction.commit())
            throwRuntimeError(QStringLiteral("GDAL failed to copy vector feature: %1").arg(targetPath));
    }
}

} // namespace Vantrel::Formats::Common::Gdal
