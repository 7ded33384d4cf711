#include "GlobeVectorFixtures.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"
#include "core/foundation/coordinatesystems/CoordinateTransformer.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

namespace Vantrel3D::GlobeRuntime::GlobeVectorFixtures {

namespace {

constexpr std::uint32_t largeSeed = 20261215;
constexpr int featuresPerTransaction = 100'000;
const std::array<const char*, 12> categories{"residential", "commercial", "industrial", "school", "park", "water",
    "forest", "farm", "retail", "hospital", "rail", "parking"};

void fail(QString* error, const QString& message)
{
    if (error != nullptr) {
        *error = message + QStringLiteral(": ") + QString::fromUtf8(CPLGetLastErrorMsg());
    }
}

// Cluster centres over the area, and a point near one of them (or anywhere,
// one time in five).
class Scatter {
public:
    explicit Scatter(std::uint32_t seed)
        : m_random(seed)
    {
        std::uniform_real_distribution<double> lon(10.0, 13.0);
        std::uniform_real_distribution<double> lat(45.0, 47.0);
        for (auto& centre : m_centres) {
            centre = {lon(m_random), lat(m_random)};
        }
    }

    std::array<double, 2> next()
    {
        if (std::uniform_int_distribution<int>(0, 4)(m_random) == 0) {
            return {std::uniform_real_distribution<double>(10.0, 13.0)(m_random),
                std::uniform_real_distribution<double>(45.0, 47.0)(m_random)};
        }
        const auto& centre = m_centres[std::uniform_int_distribution<std::size_t>(0, m_centres.size() - 1)(m_random)];
        std::normal_distribution<double> spread(0.0, 0.02);
        return {centre[0] + spread(m_random), centre[1] + spread(m_random)};
    }

    int category() { return std::uniform_int_distribution<int>(0, int(categories.size()) - 1)(m_random); }

    double radius() { return std::uniform_real_distribution<double>(0.0001, 0.0006)(m_random); }

private:
    std::mt19937 m_random;
    std::array<std::array<double, 2>, 24> m_centres{};
};

OGRLayerH createLayer(GDALDatasetH dataset, const char* name, OGRwkbGeometryType type, OGRSpatialReferenceH wgs84)
{
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, name, wgs84, type, nullptr);
    if (layer == nullptr) {
        return nullptr;
    }
    for (const char* field : {"category", "label"}) {
        OGRFieldDefnH definition = OGR_Fld_Create(field, OFTString);
        const OGRErr created = OGR_L_CreateField(layer, definition, TRUE);
        OGR_Fld_Destroy(definition);
        if (created != OGRERR_NONE) {
            return nullptr;
        }
    }
    return layer;
}

// Writes `count` features, each geometry made by `shape`, in large transactions.
template <class Shape>
bool writeFeatures(GDALDatasetH dataset, OGRLayerH layer, int count, Scatter& scatter, const char* labelPrefix,
    Shape&& shape)
{
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    std::array<char, 32> label{};
    for (int first = 0; first < count; first += featuresPerTransaction) {
        if (GDALDatasetStartTransaction(dataset, FALSE) != OGRERR_NONE) {
            return false;
        }
        const int end = std::min(count, first + featuresPerTransaction);
        for (int i = first; i < end; ++i) {
            OGRFeatureH feature = OGR_F_Create(definition);
            OGR_F_SetFieldString(feature, 0, categories[std::size_t(scatter.category())]);
            std::snprintf(label.data(), label.size(), "%s %d", labelPrefix, i);
            OGR_F_SetFieldString(feature, 1, label.data());
            OGR_F_SetGeometryDirectly(feature, shape(scatter.next()));
            const OGRErr written = OGR_L_CreateFeature(layer, feature);
            OGR_F_Destroy(feature);
            if (written != OGRERR_NONE) {
                GDALDatasetRollbackTransaction(dataset);
                return false;
            }
        }
        if (GDALDatasetCommitTransaction(dataset) != OGRERR_NONE) {
            return false;
        }
    }
    return true;
}

// The build folder holding the running program, found by its CMakeCache.txt.
QString buildFolder()
{
    QDir dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().isEmpty()
        ? QDir::current()
        : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir();
    do {
        if (dir.exists(QStringLiteral("CMakeCache.txt"))) {
            return dir.absolutePath();
        }
    } while (dir.cdUp());
    return QDir::tempPath();
}

} // namespace

bool writeGeoPackage(const QString& path, int points, int polygons, std::uint32_t seed, QString* error)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH dataset
        = driver ? GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (dataset == nullptr) {
        fail(error, QStringLiteral("Cannot create %1").arg(path));
        return false;
    }
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    Scatter scatter(seed);
    OGRLayerH pointLayer = createLayer(dataset, "points", wkbPoint, wgs84);
    OGRLayerH polygonLayer = pointLayer ? createLayer(dataset, "polygons", wkbPolygon, wgs84) : nullptr;
    bool ok = polygonLayer != nullptr
        && writeFeatures(dataset, pointLayer, points, scatter, "point", [](const std::array<double, 2>& at) {
               OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
               OGR_G_SetPoint_2D(point, 0, at[0], at[1]);
               return point;
           });
    ok = ok
        && writeFeatures(dataset, polygonLayer, polygons, scatter, "polygon", [&scatter](const std::array<double, 2>& at) {
               const double radius = scatter.radius();
               OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
               for (int k = 0; k < polygonRingPoints; ++k) {
                   const double angle = 2.0 * M_PI * (k % (polygonRingPoints - 1)) / (polygonRingPoints - 1);
                   OGR_G_AddPoint_2D(ring, at[0] + radius * std::cos(angle), at[1] + radius * std::sin(angle));
               }
               OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
               OGR_G_AddGeometryDirectly(polygon, ring);
               return polygon;
           });
    if (!ok) {
        fail(error, QStringLiteral("Cannot write %1").arg(path));
    }
    OSRDestroySpatialReference(wgs84);
    GDALClose(dataset);
    return ok;
}

QString largeGeoPackage(QString* error)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const QDir folder(buildFolder() + QStringLiteral("/test-fixtures"));
    const QString path = folder.filePath(QStringLiteral("globe-vector-large-v1.gpkg"));
    if (QFileInfo::exists(path)) {
        return path;
    }
    // Written beside and renamed, so that programs running at once never
    // open a half-written file.
    const QString partial = path + QStringLiteral(".%1.partial.gpkg").arg(QCoreApplication::applicationPid());
    QFile::remove(partial);
    if (!folder.mkpath(QStringLiteral("."))
        || !writeGeoPackage(partial, largePoints, largePolygons, largeSeed, error)) {
        QFile::remove(partial);
        return {};
    }
    if (!QFile::rename(partial, path) && !QFileInfo::exists(path)) {
        fail(error, QStringLiteral("Cannot rename %1").arg(partial));
        QFile::remove(partial);
        return {};
    }
    QFile::remove(partial);
    return path;
}

QString largePointsShapefile(QString* error)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const QString source = largeGeoPackage(error);
    if (source.isEmpty()) {
        return {};
    }
    const QDir folder(buildFolder() + QStringLiteral("/test-fixtures"));
    const QString directory = folder.filePath(QStringLiteral("globe-vector-large-points-v2"));
    const QString path = directory + QStringLiteral("/points.shp");
    if (QFileInfo::exists(path)) {
        return path;
    }
    // Written into a folder beside and renamed, as the GeoPackage is.
    const QString partial = directory + QStringLiteral(".%1.partial").arg(QCoreApplication::applicationPid());
    QDir(partial).removeRecursively();
    GDALAllRegister();
    GDALDatasetH input = GDALOpenEx(source.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (input == nullptr || !QDir().mkpath(partial)) {
        fail(error, QStringLiteral("Cannot copy %1").arg(source));
        if (input != nullptr) {
            GDALClose(input);
        }
        return {};
    }
    // ogr2ogr's options: the points layer with one field, so that the copy stays small.
    const char* arguments[] = {"-f", "ESRI Shapefile", "-select", "category", "points", nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    int usageError = 0;
    GDALDatasetH output = GDALVectorTranslate(
        (partial + QStringLiteral("/points.shp")).toUtf8().constData(), nullptr, 1, &input, options, &usageError);
    GDALVectorTranslateOptionsFree(options);
    bool written = output != nullptr && usageError == 0;
    if (written) {
        // OGR's own spatial index (.qix), so that OGR's rectangle filters,
        // the peer of paged queries, do not scan the whole file.
        CPLErrorReset();
        GDALDatasetExecuteSQL(output, "CREATE SPATIAL INDEX ON points", nullptr, nullptr);
        written = CPLGetLastErrorType() < CE_Failure;
    }
    if (output != nullptr) {
        GDALClose(output);
    }
    GDALClose(input);
    if (!written || (!QDir().rename(partial, directory) && !QFileInfo::exists(path))) {
        fail(error, QStringLiteral("Cannot write %1").arg(path));
        QDir(partial).removeRecursively();
        return {};
    }
    QDir(partial).removeRecursively();
    return path;
}

std::shared_ptr<VectorSourceSession> openedSession(const QString& path)
{
    GDALAllRegister();
    void* handle = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (handle == nullptr) {
        return {};
    }
    return std::make_shared<VectorSourceSession>(handle);
}

std::shared_ptr<VectorSourceSession> preparedSession(
    const QString& path, int layerIndex, int epsg, std::function<void()> onCancelQuery)
{
    auto session = openedSession(path);
    if (!session) {
        return {};
    }
    VectorSourceSession::State& state = *session->state;
    std::lock_guard<std::mutex> lock(state.mutex);
    VectorSourceSession::State* raw = &state;
    state.path = path;
    state.indexKind = QStringLiteral("rtree");
    state.layerIndex = layerIndex;
    state.featureSource = std::make_unique<Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource>(path,
        Vantrel::Core::Spatial::SpatialIndexType::RTree, true, nullptr, nullptr,
        [raw, hook = std::move(onCancelQuery)] {
            if (hook) {
                hook();
            }
            return raw->activeCancel != nullptr && raw->activeCancel->load();
        },
        layerIndex);
    if (!state.featureSource->open()) {
        return {};
    }
    using Vantrel::Core::CoordinateSystems::CoordinateSystemFactory;
    const auto source = CoordinateSystemFactory::fromEpsg(epsg);
    const auto wgs84 = CoordinateSystemFactory::fromEpsg(4326);
    if (!source || !wgs84) {
        return {};
    }
    state.transformer = std::make_unique<Vantrel::Core::CoordinateSystems::CoordinateTransformer>(*source, *wgs84);
    state.openGeneration.fetch_add(1);
    return session;
}

} // namespace Vantrel3D::GlobeRuntime::GlobeVectorFixtures
