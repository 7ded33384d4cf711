// Feeds arbitrary bytes to the ".pgidx" reader of the feature source. The
// source is a small Shapefile of three lines made once. The first input byte
// picks the source's options; the rest is the file from its shape count on,
// behind the header that matches the source and, unless an option says
// otherwise, before a trailer with the right checksum, so that the locator
// block and the nodes are what gets explored.
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/RTreeFileMapping.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Core::Spatial::RTree::RTreeFileMapping;
using Vantrel::Core::Spatial::RTree::RTreeIndexHeader;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Access = Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSourceTestAccess;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The lines (0 0, 10 5), (20 20, 30 40, 35 45) and (100 -5, 90 -10) as
// roads.shp, written once.
QString sourcePath()
{
    static const QString path = [] {
        const QString shp = QDir(folder().path()).filePath(QStringLiteral("roads.shp"));
        GDALAllRegister();
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDatasetUniquePtr dataset(
            driver != nullptr ? driver->Create(QFile::encodeName(shp).constData(), 0, 0, 0, GDT_Unknown, nullptr)
                              : nullptr);
        OGRLayer* layer = dataset ? dataset->CreateLayer("roads", nullptr, wkbLineString, nullptr) : nullptr;
        if (layer == nullptr)
            return QString();
        for (const char* wkt :
             {"LINESTRING (0 0,10 5)", "LINESTRING (20 20,30 40,35 45)", "LINESTRING (100 -5,90 -10)"}) {
            OGRGeometry* geometry = nullptr;
            OGRFeatureUniquePtr feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
            if (OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry) != OGRERR_NONE)
                return QString();
            feature->SetGeometryDirectly(geometry);
            if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
                return QString();
        }
        return shp;
    }();
    return path;
}

// Grants up to `limit` bytes per request.
GdalShapefileFeatureSource::MemoryAdmissionFunction capped(unsigned long long limit)
{
    return [limit](unsigned long long bytes) -> std::shared_ptr<void> {
        return bytes <= limit ? std::make_shared<int>(0) : nullptr;
    };
}

template <typename T>
void append(QByteArray& bytes, T value)
{
    char stored[sizeof(T)];
    qToLittleEndian<T>(value, stored);
    bytes.append(stored, sizeof(T));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !folder().isValid() || sourcePath().isEmpty())
        return 0;
    const uint8_t options = data[0];

    GdalShapefileFeatureSource source(sourcePath(),
                                      (options & 1) != 0 ? SpatialIndexType::RTreeHilbert : SpatialIndexType::RTree,
                                      true, {}, {}, {}, -1);
    if ((options & 2) != 0)
        Access::setCacheLocatorGeometry(source, true);
    if ((options & 4) != 0)
        source.setGeometryCacheAdmission(capped(4096));
    if ((options & 8) != 0)
        source.setLocatorAdmission(capped(1 << 20));
    if ((options & 16) != 0)
        source.setRTreeNodeAdmission(capped(1 << 20));

    // The version and source key the source expects, then the input.
    const RTreeIndexHeader header = Access::spatialIndexHeader(source, -1);
    QByteArray bytes;
    append<qint32>(bytes, header.version());
    append<qint64>(bytes, header.fileSize());
    append<qint64>(bytes, header.lastWriteTicks());
    bytes.append(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Sealed as a save seals it, unless the input's own last bytes are to
    // stand as the trailer.
    if ((options & 32) == 0) {
        const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()),
                                  size_t(bytes.size()));
        append<quint32>(bytes, quint32(crc));
        append<quint32>(bytes, RTreeFileMapping::trailerMarker);
    }
    QFile file(Access::spatialIndexCachePath(source));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return 0;
    file.close();

    try {
        if (Access::tryLoadSpatialIndexFromDisk(source)) {
            // Every id the loaded index answers with must name a row.
            const qsizetype rows = Access::locators(source).size();
            if (!source.isSpatialIndexReady())
                std::abort();
            for (const int id : Access::searchIndex(source, GisExtent(-1e308, -1e308, 1e308, 1e308))) {
                if (id < 0 || id >= rows)
                    std::abort();
            }
        }
    } catch (const std::exception&) {
        // Refused admissions throw by design.
    }
    source.releaseResources();
    return 0;
}
