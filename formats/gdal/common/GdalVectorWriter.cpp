#include "formats/gdal/common/GdalVectorWriter.h"

#include "formats/gdal/common/GdalAttributeInference.h"
#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalProgress.h"
#include "formats/gdal/common/GdalShapeFeatures.h"
#include "formats/gdal/common/GdalVectorDrivers.h"
#include "formats/gdal/common/OgrWriteConversion.h"

#include <QFile>
#include <QFileInfo>

#include <numeric>

namespace Vantrel::Formats::Common::Gdal {

using Core::Layers::Defs::GisAttributeDefinition;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapeType;

namespace {

OGRwkbGeometryType layerGeometryType(GisShapeType shapeType)
{
    switch (static_cast<int>(shapeType)) {
    case 1:
    case 8:
    case 11:
        return wkbPoint;
    case 3:
    case 13:
        return wkbMultiLineString;
    case 5:
    case 15:
        return wkbMultiPolygon;
    default:
        return wkbUnknown;
    }
}

} // namespace

void writeVectorDataset(const QString& path, const QString& driverName, const QString& layerName,
                        const QList<GisShape*>& shapes, const QList<GisAttributeDefinition>& attributeDefinitions,
                        const QList<QString>& sidecarSuffixes, const std::function<void(int)>& progress)
{
    writeVectorDataset(path, driverName, layerName, shapes, attributeDefinitions, sidecarSuffixes, progress, nullptr);
}

void writeVectorDataset(const QString& path, const QString& driverName, const QString& layerName,
                        const QList<GisShape*>& shapes, const QList<GisAttributeDefinition>& attributeDefinitions,
                        const QList<QString>& sidecarSuffixes, const std::function<void(int)>& progress,
                        const std::shared_ptr<const Core::CoordinateSystems::CoordinateSystem>& coordinateSystem)
{
    reportProgress(progress, 0);
    registerGdalVectorDrivers();

    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.toUtf8().constData());
    if (driver == nullptr)
        throwRuntimeError(QStringLiteral("GDAL driver is not available: %1").arg(driverName));

    const QList<GisAttributeDefinition> definitions =
        attributeDefinitions.isEmpty() ? inferAttributeDefinitions(shapes) : attributeDefinitions;
    const QList<QHash<QString, QVariant>> rows = createRows(shapes, definitions);

    removeSidecars(path, sidecarSuffixes);

    GdalDatasetPtr dataset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        throwRuntimeError(QStringLiteral("Cannot create vector dataset with GDAL: %1").arg(path));

    // Throws (closing the new, still empty dataset) when no shape qualifies.
    const OGRwkbGeometryType geometryType = layerGeometryType(inferShapeType(shapes));

    const OgrSpatialReferencePtr reference = ogrSpatialReference(coordinateSystem.get());
    const CslPtr layerOptions = layerCreationOptions(driver);
    OGRLayer* layer = dataset->CreateLayer(layerName.toUtf8().constData(), reference.get(), geometryType,
                                           layerOptions.get());
    if (layer == nullptr) {
        dataset.reset();
        throwRuntimeError(QStringLiteral("Cannot create vector layer with GDAL: %1").arg(path));
    }

    for (const GisAttributeDefinition& definition : definitions) {
        if (createOgrField(layer, definition) != OGRERR_NONE) {
            dataset.reset();
            throwRuntimeError(QStringLiteral("GDAL failed to create field '%1': %2").arg(definition.name, path));
        }
    }

    // Field j is definition j.
    QList<int> fieldIndexes(definitions.size());
    std::iota(fieldIndexes.begin(), fieldIndexes.end(), 0);
    writeShapeFeatures(dataset.get(), layer, shapes, definitions, fieldIndexes, rows, progress,
                       QStringLiteral("GDAL failed to write vector feature: %1").arg(path));

    dataset.reset();
    reportProgress(progress, 100);
}

void removeSidecars(const QString& path, const QList<QString>& suffixes)
{
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    for (const QString& suffix : suffixes)
        QFile::remove(base + suffix);
}

} // namespace Vantrel::Formats::Common::Gdal
