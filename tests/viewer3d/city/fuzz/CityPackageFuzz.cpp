#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include "FixedCitySource.h"

#include <QBuffer>
#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// The stamp of a fixed source is embedded in the seeds.
struct FixedSource : Vantrel3DTest::FixedCitySource {
    QByteArray stamp;

    FixedSource()
        : FixedCitySource(QStringLiteral("city-package"), "{\"type\":\"CityJSON\"}")
        , stamp(cityJsonSourceStamp(path))
    {
    }
};

} // namespace

// The index check and the merge of every family it lists must turn any bytes
// into a result or "no result"; anything escaping is a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FixedSource source;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto index = readPackageIndex(buffer, source.path, source.stamp);

    Vantrel3DTest::writeFuzzFile(cityJsonPackagePath(source.path, source.cache), bytes);
    CityJsonPackageReader reader(source.path, source.cache, {});
    if (reader.packageIndex().has_value() != index.has_value())
        std::abort();
    if (!index)
        return 0;
    QJsonObject families;
    for (const QJsonValue& entry : index->records)
        families.insert(entry[QLatin1String("id")].toString(), entry[QLatin1String("lod")]);
    (void)reader.read(families, {});
    return 0;
}
