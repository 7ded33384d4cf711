#include "globe/scene/BuildingPreparation.h"

#include "globe/scene/BuildingColorClasses.h"
#include "globe/scene/SceneSource.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>

#include <ogr_spatialref.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

namespace {

using SceneSource::GdalDatasetPtr;
using SceneSource::OgrFeaturePtr;
using SceneSource::OgrGeometryPtr;
using SceneSource::OgrSpatialReferencePtr;

constexpr int kMaxFeatures = 100000;
constexpr std::uint64_t kMaxWkbBytes = 33554432; // 32 MiB
constexpr double kMinElevation = -10000.0;
constexpr double kMaxElevation = 90000.0;
constexpr int kSnapshotSize = 64;
constexpr int kReferenceSize = 16;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

struct TransformDestroyer {
    void operator()(OGRCoordinateTransformation* transform) const
    {
        OGRCoordinateTransformation::DestroyCT(transform);
    }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDestroyer>;

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

OgrSpatialReferencePtr wgs84()
{
    OgrSpatialReferencePtr reference(new OGRSpatialReference());
    reference->SetWellKnownGeogCS("WGS84");
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

OgrSpatialReferencePtr sourceReference(const QJsonObject& settings, OGRLayer& layer)
{
    const QString crs = text(settings, "sourceCrs");
    OgrSpatialReferencePtr reference;
    if (!crs.isEmpty()) {
        reference.reset(new OGRSpatialReference());
        // The text comes from a settings file: no file reads or downloads.
        if (reference->SetFromUserInput(crs.toUtf8().constData(),
                                        OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get())
            != OGRERR_NONE)
            fail("Invalid source CRS.");
    } else {
        const OGRSpatialReference* own = layer.GetSpatialRef();
        if (own == nullptr)
            fail("Polygon source has no CRS.");
        reference.reset(own->Clone());
    }
    reference->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

// -1 for an empty name; throws `missing` for a name the layer lacks.
int fieldIndex(OGRLayer& layer, const QString& name, const char* missing)
{
    if (name.isEmpty())
        return -1;
    const int index = layer.GetLayerDefn()->GetFieldIndex(name.toUtf8().constData());
    if (index < 0)
        fail(missing);
    return index;
}

struct Output {
    GdalDatasetPtr dataset;
    OGRLayer* layer = nullptr;
};

Output createOutput(const QString& path, OGRSpatialReference& reference, bool withZ)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    Output output;
    if (driver != nullptr)
        output.dataset.reset(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!output.dataset)
        fail("Cannot create temporary SDK input.");
    output.layer = output.dataset->CreateLayer("mapped", &reference, withZ ? wkbPolygon25D : wkbPolygon, nullptr);
    if (output.layer == nullptr)
        fail("Cannot create SDK polygon layer.");
    OGRFieldDefn height("height", OFTReal);
    if (output.layer->CreateField(&height) != OGRERR_NONE)
        fail("Cannot create height field.");
    OGRFieldDefn color("vr_color", OFTString);
    color.SetWidth(7);
    if (output.layer->CreateField(&color) != OGRERR_NONE)
        fail("Cannot create color field.");
    return output;
}

// The field's text as a finite number; empty when unset, null or not a number.
std::optional<double> fieldNumber(const OGRFeature& feature, int field)
{
    if (!feature.IsFieldSetAndNotNull(field))
        return std::nullopt;
    bool parsed = false;
    const double value = SceneSource::fieldText(feature, field).toDouble(&parsed);
    if (!parsed || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Every vertex of every ring, through collections, at height `z`.
void setHeights(OGRGeometry& geometry, double z)
{
    if (auto* collection = dynamic_cast<OGRGeometryCollection*>(&geometry)) {
        for (OGRGeometry* part : *collection)
            setHeights(*part, z);
    } else if (auto* polygon = dynamic_cast<OGRCurvePolygon*>(&geometry)) {
        for (OGRCurve* ring : *polygon)
            setHeights(*ring, z);
    } else if (auto* curve = dynamic_cast<OGRSimpleCurve*>(&geometry)) {
        for (int i = 0; i < curve->getNumPoints(); ++i)
            curve->setZ(i, z);
    }
}

bool validExtent(const OGREnvelope& extent)
{
    return std::isfinite(extent.MinX) && std::isfinite(extent.MaxX) && std::isfinite(extent.MinY)
        && std::isfinite(extent.MaxY) && extent.MinX >= -180.0 && extent.MaxX <= 180.0 && extent.MinY > -85.0
        && extent.MaxY < 85.0;
}

struct RasterMessages {
    const char* create;
    const char* write;
};

// One Float32 band in WGS84, `size` pixels square, holding `values` row by row.
void writeRaster(const QString& path, int size, const std::array<double, 6>& geoTransform,
                 const OGRSpatialReference& reference, std::vector<float>& values, RasterMessages messages)
{
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GdalDatasetPtr raster;
    if (driver != nullptr)
        raster.reset(driver->Create(path.toUtf8().constData(), size, size, 1, GDT_Float32, nullptr));
    if (!raster)
        fail(messages.create);
    std::array<double, 6> transform = geoTransform;
    if (raster->SetGeoTransform(transform.data()) != CE_None || raster->SetSpatialRef(&reference) != CE_None
        || raster->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, size, size, values.data(), size, size, GDT_Float32,
                                              0, 0, nullptr)
            != CE_None)
        fail(messages.write);
}

// The host's 64 x 64 sample of the terrain shown when the settings were
// applied, checked against the buildings' extent.
void writeTerrainSnapshot(const QJsonObject& snapshot, const OGREnvelope& buildings, const QString& path,
                          const OGRSpatialReference& reference)
{
    const QJsonValue size = snapshot.value(QLatin1String("size"));
    const QJsonArray values = snapshot.value(QLatin1String("values")).toArray();
    if (!size.isDouble() || size.toDouble() != kSnapshotSize || values.size() != kSnapshotSize * kSnapshotSize)
        fail("Current terrain snapshot is missing or invalid. Reapply extrusion settings with terrain enabled.");
    std::array<double, 4> bounds{}; // west, east, south, north
    const char* const names[] = {"west", "east", "south", "north"};
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const QJsonValue bound = snapshot.value(QLatin1String(names[i]));
        if (!bound.isDouble() || !std::isfinite(bound.toDouble()))
            fail("Invalid terrain snapshot bounds.");
        bounds[i] = bound.toDouble();
    }
    const auto [west, east, south, north] = bounds;
    if (!(east > west && north > south && west >= -180.0 && east <= 180.0 && south > -85.0 && north < 85.0
          && east - west < 2.01 && north - south < 2.01))
        fail("Invalid terrain snapshot extent.");
    if (!(buildings.MinX >= west && buildings.MaxX <= east && buildings.MinY >= south && buildings.MaxY <= north))
        fail("Polygon source has changed beyond the saved terrain snapshot. Reapply extrusion settings.");
    std::vector<float> heights;
    heights.reserve(std::size_t(values.size()));
    for (const QJsonValue& value : values) {
        const double height = value.toDouble();
        if (!value.isDouble() || !std::isfinite(height) || height < kMinElevation || height > kMaxElevation)
            fail("Invalid terrain snapshot height.");
        heights.push_back(float(height));
    }
    writeRaster(path, kSnapshotSize,
                {west, (east - west) / kSnapshotSize, 0.0, north, 0.0, -(north - south) / kSnapshotSize}, reference,
                heights, {"Cannot create terrain snapshot raster.", "Cannot write terrain snapshot raster."});
}

// A zero surface slightly larger than the buildings, so the extrusion
// measures from zero and each building stands at the base in its Z.
void writeReferenceRaster(const OGREnvelope& buildings, const QString& path, const OGRSpatialReference& reference)
{
    const double width = buildings.MaxX - buildings.MinX;
    const double height = buildings.MaxY - buildings.MinY;
    if (!(width < 2.0 && height < 2.0))
        fail("Absolute building extrusion is limited to local extents (<2 degrees).");
    std::vector<float> zeros(std::size_t(kReferenceSize * kReferenceSize), 0.0f);
    writeRaster(path, kReferenceSize,
                {buildings.MinX - 0.002, (width + 0.004) / kReferenceSize, 0.0, buildings.MaxY + 0.002, 0.0,
                 -(height + 0.004) / kReferenceSize},
                reference, zeros, {"Cannot create SDK reference raster.", "Cannot write SDK reference raster."});
}

} // namespace

PreparedBuildings prepareBuildings(const QJsonObject& settings, const QString& directory,
                                   const std::atomic<bool>& cancel)
{
    PreparedBuildings prepared;
    const QDir folder(directory);
    const QString userDem = text(settings, "demPath");
    if (!userDem.isEmpty())
        prepared.demPath = QFileInfo(userDem).absoluteFilePath();

    const GdalDatasetPtr source = SceneSource::openVectorSource(text(settings, "path"));
    if (!source)
        fail("Cannot open polygon source.");
    OGRLayer* layer = SceneSource::layerAt(*source, SceneSource::sourceLayerIndex(settings));
    if (layer == nullptr)
        fail("Selected source layer is missing.");

    const OgrSpatialReferencePtr target = wgs84();
    const OgrSpatialReferencePtr origin = sourceReference(settings, *layer);
    const TransformPtr transform(OGRCreateCoordinateTransformation(origin.get(), target.get()));
    if (!transform)
        fail("Cannot transform polygon source to WGS84.");

    const char* const missingField = "Selected attribute field no longer exists.";
    const int heightField = fieldIndex(*layer, text(settings, "heightField"), missingField);
    const int baseField = fieldIndex(*layer, text(settings, "baseField"), missingField);
    const QJsonObject colors = settings.value(QLatin1String("buildingColors")).toObject();
    const bool uniform = colors.isEmpty() || text(colors, "mode") == QLatin1String("uniform");
    int colorField = -1;
    if (!uniform) {
        const QString name = text(colors, "field");
        colorField = fieldIndex(*layer, name, "Selected building color field no longer exists.");
        if (colorField < 0)
            fail("Selected building color field no longer exists.");
    }

    prepared.polygonPath = folder.filePath(QStringLiteral("mapped.shp"));
    Output output = createOutput(prepared.polygonPath, *target, baseField >= 0);

    const double defaultHeight = settings.value(QLatin1String("defaultHeight")).toDouble(0.0);
    const double multiplier = settings.value(QLatin1String("heightMultiplier")).toDouble(1.0);
    int counted = 0;
    int written = 0;
    std::uint64_t wkbBytes = 0;
    OGREnvelope extent;
    layer->ResetReading();
    for (OgrFeaturePtr feature(layer->GetNextFeature()); feature; feature.reset(layer->GetNextFeature())) {
        if (cancel.load())
            fail("Cancelled.");
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry == nullptr)
            continue;
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        if (type != wkbPolygon && type != wkbMultiPolygon)
            continue;
        if (++counted > kMaxFeatures)
            fail("Too many building features.");
        wkbBytes += geometry->WkbSize();
        if (wkbBytes > kMaxWkbBytes)
            fail("Building source exceeds the 32 MiB geometry budget.");

        OgrGeometryPtr building(geometry->clone());
        if (!building || building->transform(transform.get()) != OGRERR_NONE)
            fail("Building coordinate transformation failed.");

        double height = defaultHeight;
        const std::optional<double> mapped
            = heightField >= 0 ? fieldNumber(*feature, heightField) : std::nullopt;
        const double product = mapped ? *mapped * multiplier : 0.0;
        if (mapped && std::isfinite(product) && product > 0.0 && product <= 10000.0)
            height = product;
        else
            ++prepared.fallbackHeights;

        if (baseField >= 0) {
            if (!feature->IsFieldSetAndNotNull(baseField))
                fail("Base elevation is missing; no 3D layer was added.");
            const std::optional<double> base = fieldNumber(*feature, baseField);
            if (!base || *base < kMinElevation || *base > kMaxElevation)
                fail("Invalid absolute base elevation; expected metres.");
            setHeights(*building, *base);
        } else {
            building->flattenTo2D();
        }

        OGREnvelope envelope;
        building->getEnvelope(&envelope);
        extent.Merge(envelope);
        if (!validExtent(extent))
            fail("Invalid building extent.");

        const QVariant colorValue = uniform || !feature->IsFieldSetAndNotNull(colorField)
            ? QVariant()
            : QVariant(SceneSource::fieldText(*feature, colorField));
        const QByteArray color = resolveBuildingColor(colors, colorValue).name(QColor::HexRgb).toLatin1();
        const OgrFeaturePtr record(OGRFeature::CreateFeature(output.layer->GetLayerDefn()));
        record->SetField(0, height);
        record->SetField(1, color.constData());
        record->SetGeometryDirectly(building.release());
        if (output.layer->CreateFeature(record.get()) != OGRERR_NONE)
            fail("Cannot write temporary SDK polygon.");
        ++written;
    }
    if (written == 0)
        fail("No polygon features to extrude.");
    output = Output();

    if (text(settings, "baseMode") == QLatin1String("currentTerrain")) {
        if (baseField >= 0)
            fail("Current terrain cannot also use an absolute base field.");
        const QString path = folder.filePath(QStringLiteral("current-terrain.tif"));
        writeTerrainSnapshot(settings.value(QLatin1String("terrainSnapshot")).toObject(), extent, path, *target);
        prepared.demPath = path;
    } else if (baseField >= 0) {
        const QString path = folder.filePath(QStringLiteral("reference.tif"));
        writeReferenceRaster(extent, path, *target);
        prepared.demPath = path;
    }
    return prepared;
}

} // namespace Vantrel3D::GlobeRuntime
