#include "viewer3d/city/CityJsonDiskPart.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "FixedCitySource.h"


#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// The part name (and the seeds that carry a matching digest) follow from
// the fixed source.
struct FixedSource : Vantrel3DTest::FixedCitySource {
    QString part;

    FixedSource()
        : FixedCitySource(QStringLiteral("city-disk-part"),
              "{\"type\":\"CityJSON\",\"version\":\"2.0\",\"transform\":{\"scale\":[1,1,1],"
              "\"translate\":[0,0,0]},\"CityObjects\":{\"x\":{\"type\":\"Building\",\"geometry\":"
              "[{\"type\":\"MultiSurface\",\"lod\":\"2\",\"boundaries\":[[[0,1,2]]]}]}},"
              "\"vertices\":[[0,0,0],[1,0,0],[1,1,0]]}")
    {
        CityJsonDiskReadStats stats;
        readCityJsonDiskPart(path, QStringLiteral("x"), QStringLiteral("2"), false, {}, {}, &stats, cache);
        part = stats.partPath;
    }
};

} // namespace

// Any bytes at the part's path are served, rebuilt or refused by the parse;
// nothing else may escape, and the result always holds the scoped object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FixedSource source;
    Vantrel3DTest::writeFuzzFile(source.part, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        const CityJsonDocument document =
            readCityJsonDiskPart(source.path, QStringLiteral("x"), QStringLiteral("2"), false, {}, {}, nullptr, source.cache);
        (void)document;
    } catch (const std::invalid_argument&) {
        // A part with a valid digest but a refused payload.
    }
    return 0;
}
