// Feeds arbitrary bytes to the ".pgidx" reader of the feature source. The
// first input byte picks the source's options; the rest is the file from its
// shape count on, behind a header that matches the (missing) source file, so
// that the locator block and the nodes are what gets explored.
#include "core/foundation/shapes/GisShape.h"
#include "support/viewer/data/GdalShapefileFeatureSourceTestAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Access = Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSourceTestAccess;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Grants up to `limit` bytes per request.
GdalShapefileFeatureSource::MemoryAdmissionFunction capped(unsigned long long limit)
{
    return [limit](unsigned long long bytes) -> std::shared_ptr<void> {
        return bytes <= limit ? std::make_shared<int>(0) : nullptr;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !folder().isValid())
        return 0;
    const uint8_t options = data[0];
    const QString sourcePath = QDir(folder().path()).filePath(QStringLiteral("fuzz.shp"));

    GdalShapefileFeatureSource source(sourcePath,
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

    // Version 3, source size 0 and time 0: what a missing source file gives.
    QByteArray bytes(20, '\0');
    bytes[0] = 3;
    bytes.append(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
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
