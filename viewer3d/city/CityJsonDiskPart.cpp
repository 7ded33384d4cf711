#include "viewer3d/city/CityJsonDiskPart.h"

#include "viewer3d/city/CityCacheFolder.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;

constexpr qint64 maximumPayload = 67108864;
constexpr qint64 headerSize = 71;
const CityJsonInstanceLimits partLimits {100000, 1000000};

QByteArray readSource(const QString& path, const char* failure, CityJsonDiskReadStats& stats)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(failure);
    const QByteArray bytes = file.read(maximumPayload + 1);
    stats.sourceBytes = static_cast<std::uint64_t>(bytes.size());
    return bytes;
}

// The payload of a valid part file, or nothing.
std::optional<QByteArray> readPart(const QString& path, const QByteArray& key, CityJsonDiskReadStats& stats)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumPayload + headerSize)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    stats.partBytes = static_cast<std::uint64_t>(bytes.size());
    if (bytes.size() < headerSize || !bytes.startsWith("VRCP1\n") || bytes.at(70) != '\n')
        return std::nullopt;
    const QByteArray payload = bytes.mid(headerSize);
    if (citycache::sha256Hex(key + payload) != bytes.mid(6, 64))
        return std::nullopt;
    return payload;
}

} // namespace

CityJsonDocument readCityJsonDiskPart(const QString& sourcePath, const QString& objectScope, const QString& lod,
    bool allLods, const QJsonObject& residents, const std::function<void()>& cancel, CityJsonDiskReadStats* stats,
    QString cacheDirectory)
{
    poll(cancel);
    CityJsonDiskReadStats local;
    CityJsonDiskReadStats& record = stats ? *stats : local;
    record = CityJsonDiskReadStats();

    if (objectScope.isEmpty() && residents.isEmpty())
        return readCityJson(readSource(sourcePath, "Cannot open CityJSON file", record), cancel, partLimits);

    const QByteArray stamp = cityJsonSourceStamp(sourcePath);
    const QByteArray request = Vantrel::Core::Serialization::JsonText::write(
        QJsonDocument(
            QJsonObject { { QLatin1String("scope"), objectScope }, { QLatin1String("lod"), allLods ? QString() : lod },
                { QLatin1String("allLods"), allLods }, { QLatin1String("residents"), residents } }),
        QJsonDocument::Compact);
    const QByteArray key = citycache::sha256Hex(stamp + request);
    const QString folder = citycache::cityCacheFolder(cacheDirectory);
    const QString path = QDir(folder).filePath(QString::fromLatin1(key) + QStringLiteral(".vrcitypart"));
    record.partPath = path;

    if (const auto payload = readPart(path, key, record)) {
        CityJsonDocument document = readCityJsonText(*payload, cancel, partLimits, CityJsonVertexText::Payload);
        poll(cancel);
        if (cityJsonSourceStamp(sourcePath) != stamp)
            throw std::runtime_error("CityJSON source changed while reading disk part");
        record.hit = true;
        return document;
    }

    if (!allLods) {
        const QJsonObject families = residents.isEmpty() ? QJsonObject {{objectScope, lod}} : residents;
        if (auto packaged = readCityJsonPackage(sourcePath, families, cancel, cacheDirectory)) {
            record.hit = true;
            record.fromPackage = true;
            record.partPath = cityJsonPackagePath(sourcePath, cacheDirectory);
            return std::move(*packaged);
        }
    }

    const CityJsonDocument source
        = readCityJson(readSource(sourcePath, "Cannot open CityJSON source", record), cancel, partLimits);
    CityJsonDocument scoped = cityJsonObjectScope(source, objectScope, lod, allLods, cancel, residents, nullptr);
    if (cityJsonSourceStamp(sourcePath) != stamp)
        throw std::runtime_error("CityJSON source changed during part preparation");
    const QByteArray payload = cityJsonDocumentBytes(scoped, cancel);
    if (payload.size() > maximumPayload)
        return scoped;
    const QByteArray bytes = QByteArrayLiteral("VRCP1\n") + citycache::sha256Hex(key + payload) + '\n' + payload;
    record.written = citycache::writeCityCacheFile(folder, citycache::partKind, path, bytes, sourcePath, stamp, cancel);
    return scoped;
}

} // namespace Vantrel3D
