#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// A source at a fixed path, content and time, so its stamp (and the seeds
// that embed it) stay the same from run to run.
struct FixedSource {
    QString folder = QDir::tempPath() + QStringLiteral("/vantrel-fuzz-city-package");
    QString path = folder + QStringLiteral("/source.city.json");
    QString cache = folder + QStringLiteral("/cache");
    QByteArray stamp;

    FixedSource()
    {
        QDir().mkpath(cache);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("{\"type\":\"CityJSON\"}") <= 0)
            std::abort();
        // Flushed first: a write at close would set the time again.
        file.flush();
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(1577836800000LL), QFileDevice::FileModificationTime);
        file.close();
        stamp = cityJsonSourceStamp(path);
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

    QFile package(cityJsonPackagePath(source.path, source.cache));
    if (!package.open(QIODevice::WriteOnly | QIODevice::Truncate) || package.write(bytes) != bytes.size())
        std::abort();
    package.close();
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
