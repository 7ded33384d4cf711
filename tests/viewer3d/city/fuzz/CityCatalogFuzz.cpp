#include "viewer3d/city/CityJsonDiskCatalog.h"

#include "FixedCitySource.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Vantrel3D;

namespace {

// The catalogue name (and the seeds that carry a matching digest) follow
// from the fixed source and frame.
struct FixedSource : Vantrel3DTest::FixedCitySource {
    SceneReference reference {Geodetic {9.0, 50.0, 100.0}};
    CityJsonImportSettings settings;
    QString catalogue;

    FixedSource()
        : FixedCitySource(QStringLiteral("city-catalog"), "{\"type\":\"CityJSON\",\"version\":\"2.0\"}")
    {
        settings.axes = 1;
        read();
        const QStringList files = QDir(cache).entryList({QStringLiteral("*.vrcitycatalog")}, QDir::Files);
        if (files.size() != 1)
            std::abort();
        catalogue = QDir(cache).filePath(files.first());
    }

    // The built catalogue is one family "x" at LoD 2.
    std::map<QString, CityJsonCatalogBounds> read() const
    {
        return readCityJsonCameraCatalogCached(path, reference, settings, true, {},
            [] {
                CityJsonCatalogBounds entry;
                entry.low = {0.0F, 0.0F, 0.0F};
                entry.high = {1.0F, 2.0F, 3.0F};
                entry.empty = false;
                entry.levels = {QStringLiteral("2")};
                entry.levelStats[QStringLiteral("2")] = {3, 1296};
                return std::map<QString, CityJsonCatalogBounds> {{QStringLiteral("x"), entry}};
            },
            {}, nullptr, cache);
    }
};

} // namespace

// Any bytes at the catalogue's path are served or rebuilt; nothing may
// escape, and every served entry keeps the checked invariants.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FixedSource source;
    Vantrel3DTest::writeFuzzFile(source.catalogue, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const auto& [id, entry] : source.read()) {
        if (id.isEmpty() || entry.empty || entry.levels.isEmpty())
            std::abort();
        for (std::size_t i = 0; i < 3; ++i) {
            if (!(entry.high[i] >= entry.low[i]))
                std::abort();
        }
    }
    return 0;
}
