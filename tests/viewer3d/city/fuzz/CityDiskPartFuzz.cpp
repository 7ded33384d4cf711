#include "viewer3d/city/CityJsonDiskPart.h"
#include "viewer3d/city/CityJsonSourceStamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

namespace {

// A source at a fixed path, content and time, so the part name (and the
// seeds that carry a matching digest) stay the same from run to run.
struct FixedSource {
    QString folder = QDir::tempPath() + QStringLiteral("/vantrel-fuzz-city-disk-part");
    QString path = folder + QStringLiteral("/source.city.json");
    QString cache = folder + QStringLiteral("/cache");
    QString part;

    FixedSource()
    {
        QDir().mkpath(cache);
        QFile file(path);
        const QByteArray text = "{\"type\":\"CityJSON\",\"version\":\"2.0\",\"transform\":{\"scale\":[1,1,1],"
                                "\"translate\":[0,0,0]},\"CityObjects\":{\"x\":{\"type\":\"Building\",\"geometry\":"
                                "[{\"type\":\"MultiSurface\",\"lod\":\"2\",\"boundaries\":[[[0,1,2]]]}]}},"
                                "\"vertices\":[[0,0,0],[1,0,0],[1,1,0]]}";
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            std::abort();
        // Flushed first: a write at close would set the time again.
        file.flush();
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(1577836800000LL), QFileDevice::FileModificationTime);
        file.close();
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
    QFile file(source.part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();
    file.close();
    try {
        const CityJsonDocument document =
            readCityJsonDiskPart(source.path, QStringLiteral("x"), QStringLiteral("2"), false, {}, {}, nullptr, source.cache);
        (void)document;
    } catch (const std::invalid_argument&) {
        // A part with a valid digest but a refused payload.
    }
    return 0;
}
