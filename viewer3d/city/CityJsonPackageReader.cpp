#include "viewer3d/city/CityJsonPackageReader.h"

#include "viewer3d/city/CityCacheFolder.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonPackageBoundaries.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;

constexpr qint64 minimumPackage = 88;
constexpr qint64 maximumPackage = 268435456;
constexpr qint64 maximumManifest = 1048576;
constexpr qint64 maximumRecord = 67108864;

// Inside a read every broken rule is an std::invalid_argument, which the
// read turns into "no result".
[[noreturn]] void reject()
{
    throw std::invalid_argument("city package record rejected");
}

QString labelOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// A decimal 64-bit integer held in a JSON string.
std::optional<qint64> decimalText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return number;
}

struct RecordSpan {
    qint64 offset;
    qint64 length;
};

std::optional<RecordSpan> recordSpan(const QJsonObject& entry, qint64 manifestOffset)
{
    const auto offset = decimalText(entry.value(QLatin1String("offset")));
    const auto length = decimalText(entry.value(QLatin1String("length")));
    if (!offset || !length)
        return std::nullopt;
    if (*offset < 8 || *length < 1 || *length > maximumRecord || *offset > manifestOffset
        || *length > manifestOffset - *offset)
        return std::nullopt;
    return RecordSpan {*offset, *length};
}

} // namespace

QJsonValue remapPackageBoundaries(const QJsonValue& value, int depth, const std::vector<std::uint64_t>& merged,
    std::uint64_t& budget, const std::function<void()>& cancel)
{
    poll(cancel);
    if (depth > 8 || ++budget > 1000000)
        reject();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QJsonArray result;
        for (const QJsonValue& element : array)
            result.append(remapPackageBoundaries(element, depth + 1, merged, budget, cancel));
        return result;
    }
    if (!cityjson_detail::isIndexBelow(value, static_cast<double>(merged.size())))
        reject();
    return static_cast<qint64>(merged[static_cast<std::size_t>(value.toDouble())]);
}

std::optional<CityJsonPackageIndex> readPackageIndex(
    QIODevice& device, const QString& sourcePath, const QByteArray& sourceStamp)
{
    if (!device.isOpen())
        return std::nullopt;
    const qint64 size = device.size();
    if (size < minimumPackage || size > maximumPackage || !device.seek(0))
        return std::nullopt;
    if (device.read(8) != QByteArrayLiteral("VRPACK1\n"))
        return std::nullopt;
    if (!device.seek(size - 80))
        return std::nullopt;
    const QByteArray trailer = device.read(80);
    if (trailer.size() != 80)
        return std::nullopt;
    bool ok = false;
    const qint64 length = trailer.mid(64, 16).toLongLong(&ok, 16);
    if (!ok || length < 1 || length > maximumManifest || length > size - minimumPackage)
        return std::nullopt;
    const qint64 manifestOffset = size - 80 - length;
    if (!device.seek(manifestOffset))
        return std::nullopt;
    const QByteArray manifestBytes = device.read(length);
    if (manifestBytes.size() != length)
        return std::nullopt;
    const QByteArray digest = trailer.left(64);
    if (citycache::sha256Hex(manifestBytes) != digest)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument parsed = Vantrel::Core::Serialization::JsonText::parse(manifestBytes, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    const QJsonObject manifest = parsed.object();
    const QJsonValue stamp = manifest.value(QLatin1String("sourceStamp"));
    if (!stamp.isString() || stamp.toString() != QString::fromUtf8(sourceStamp))
        return std::nullopt;
    const QJsonValue recordsValue = manifest.value(QLatin1String("records"));
    if (!recordsValue.isArray())
        return std::nullopt;
    const QJsonArray records = recordsValue.toArray();
    if (records.isEmpty() || records.size() > 256)
        return std::nullopt;
    std::set<std::pair<QString, QString>> seen;
    for (const QJsonValue& value : records) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject entry = value.toObject();
        const QString id = labelOf(entry.value(QLatin1String("id")));
        if (id.isEmpty() || !seen.emplace(id, labelOf(entry.value(QLatin1String("lod")))).second)
            return std::nullopt;
        if (!recordSpan(entry, manifestOffset))
            return std::nullopt;
        const QJsonValue sha = entry.value(QLatin1String("sha256"));
        if (!sha.isString() || sha.toString().size() != 64)
            return std::nullopt;
    }
    if (cityJsonSourceStamp(sourcePath) != sourceStamp)
        return std::nullopt;
    CityJsonPackageIndex index;
    index.records = records;
    index.manifestOffset = manifestOffset;
    const QJsonValue epsg = manifest.value(QLatin1String("sourceEpsg"));
    const double epsgNumber = epsg.toDouble();
    if (epsg.isDouble() && std::floor(epsgNumber) == epsgNumber && std::abs(epsgNumber) <= 2147483647.0)
        index.sourceEpsg = static_cast<std::int32_t>(epsgNumber);
    index.sha256 = digest;
    return index;
}

std::optional<CityJsonPackageIndex> readCityJsonPackageIndex(const QString& sourcePath, QString cacheDirectory)
{
    const QByteArray stamp = cityJsonSourceStamp(sourcePath);
    QFile file(cityJsonPackagePath(sourcePath, cacheDirectory));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readPackageIndex(file, sourcePath, stamp);
}

CityJsonPackageReader::CityJsonPackageReader(
    const QString& sourcePath_, QString cacheDirectory, const std::function<void()>& cancel)
    : sourcePath(sourcePath_)
    , sourceStamp(cityJsonSourceStamp(sourcePath_))
    , file(cityJsonPackagePath(sourcePath_, cacheDirectory))
{
    if (!file.open(QIODevice::ReadOnly))
        return;
    poll(cancel);
    index = readPackageIndex(file, sourcePath, sourceStamp);
    if (!index)
        return;
    for (const QJsonValue& value : std::as_const(index->records)) {
        const QJsonObject entry = value.toObject();
        records.emplace(std::make_pair(labelOf(entry.value(QLatin1String("id"))),
                            labelOf(entry.value(QLatin1String("lod")))),
            entry);
    }
}

std::optional<CityJsonDocument> CityJsonPackageReader::read(
    const QJsonObject& families, const std::function<void()>& cancel)
{
    if (!index || families.isEmpty() || families.size() > 32)
        return std::nullopt;
    poll(cancel);
    if (cityJsonSourceStamp(sourcePath) != sourceStamp)
        return std::nullopt;
    std::optional<CityJsonDocument> merged;
    try {
        merged = merge(families, cancel);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (cityJsonSourceStamp(sourcePath) != sourceStamp)
        return std::nullopt;
    return merged;
}

std::optional<CityJsonDocument> CityJsonPackageReader::merge(
    const QJsonObject& families, const std::function<void()>& cancel)
{
    CityJsonDocument result;
    bool first = true;
    std::unordered_map<std::uint64_t, std::uint64_t> mergedOf;
    QJsonObject objects;
    std::uint64_t budget = 0;
    for (auto it = families.begin(); it != families.end(); ++it) {
        poll(cancel);
        const auto found = records.find({it.key(), labelOf(it.value())});
        if (found == records.end())
            return std::nullopt;
        const QJsonObject& entry = found->second;
        const auto span = recordSpan(entry, index->manifestOffset);
        if (!span || !file.seek(span->offset))
            return std::nullopt;
        const QByteArray bytes = file.read(span->length);
        if (bytes.size() != span->length)
            return std::nullopt;
        if (QString::fromLatin1(citycache::sha256Hex(bytes)) != entry.value(QLatin1String("sha256")).toString())
            return std::nullopt;
        const QJsonObject record = Vantrel::Core::Serialization::JsonText::parse(bytes).object();
        const QJsonValue documentValue = record.value(QLatin1String("document"));
        const QJsonValue indicesValue = record.value(QLatin1String("sourceIndices"));
        if (!documentValue.isObject() || !indicesValue.isArray())
            return std::nullopt;
        const CityJsonDocument part = readCityJsonText(Vantrel::Core::Serialization::JsonText::write(
                                                           QJsonDocument(documentValue.toObject()), QJsonDocument::Compact),
            cancel, { 100000, 1000000 }, CityJsonVertexText::Payload);
        const QJsonArray indices = indicesValue.toArray();
        if (static_cast<std::size_t>(indices.size()) != part.vertices.size())
            return std::nullopt;
        if (first) {
            result.json = part.json;
            result.notes = part.notes;
            first = false;
        }

        std::vector<std::uint64_t> local(part.vertices.size());
        for (std::size_t i = 0; i < part.vertices.size(); ++i) {
            poll(cancel);
            const QJsonValue indexValue = indices.at(static_cast<qsizetype>(i));
            const double s = indexValue.isDouble() ? indexValue.toDouble() : -1.0;
            if (!std::isfinite(s) || s < 0.0 || std::floor(s) != s || s >= 9007199254740992.0)
                return std::nullopt;
            const auto source = static_cast<std::uint64_t>(s);
            const Vec3d& vertex = part.vertices[i];
            if (const auto known = mergedOf.find(source); known != mergedOf.end()) {
                const Vec3d& stored = result.vertices[known->second];
                if (stored.x != vertex.x || stored.y != vertex.y || stored.z != vertex.z)
                    return std::nullopt;
                local[i] = known->second;
                continue;
            }
            if (result.vertices.size() >= 100000)
                return std::nullopt;
            local[i] = result.vertices.size();
            mergedOf.emplace(source, local[i]);
            result.vertices.push_back(vertex);
        }

        const QJsonObject partObjects = expandedCityObjects(part);
        for (auto objectIt = partObjects.begin(); objectIt != partObjects.end(); ++objectIt) {
            QJsonObject object = objectIt.value().toObject();
            QJsonArray geometries = object.value(QLatin1String("geometry")).toArray();
            for (qsizetype g = 0; g < geometries.size(); ++g) {
                QJsonObject geometry = geometries.at(g).toObject();
                geometry.insert(QLatin1String("boundaries"),
                    remapPackageBoundaries(geometry.value(QLatin1String("boundaries")), 0, local, budget, cancel));
                geometries.replace(g, geometry);
            }
            object.insert(QLatin1String("geometry"), geometries);
            if (objects.contains(objectIt.key())) {
                const QJsonObject stored = objects.value(objectIt.key()).toObject();
                QJsonArray filled = stored.value(QLatin1String("geometry")).toArray();
                if (filled.size() != geometries.size())
                    return std::nullopt;
                for (qsizetype g = 0; g < geometries.size(); ++g) {
                    const QJsonObject fresh = geometries.at(g).toObject();
                    if (fresh.value(QLatin1String("boundaries")).toArray().isEmpty())
                        continue;
                    if (!filled.at(g).toObject().value(QLatin1String("boundaries")).toArray().isEmpty())
                        return std::nullopt;
                    filled.replace(g, fresh);
                }
                object.insert(QLatin1String("geometry"), filled);
                for (const char* member : {"parents", "children"}) {
                    const QLatin1String key(member);
                    QJsonArray references = stored.value(key).toArray();
                    const QJsonArray added = object.value(key).toArray();
                    for (const QJsonValue& reference : added) {
                        if (!references.contains(reference))
                            references.append(reference);
                    }
                    if (!references.isEmpty())
                        object.insert(key, references);
                }
            }
            objects.insert(objectIt.key(), object);
        }
    }
    result.json.insert(QLatin1String("CityObjects"), objects);
    result.json.remove(QLatin1String("vertices"));
    return result;
}

std::optional<CityJsonDocument> readCityJsonPackage(const QString& sourcePath, const QJsonObject& families,
    const std::function<void()>& cancel, QString cacheDirectory)
{
    if (families.isEmpty() || families.size() > 32)
        return std::nullopt;
    poll(cancel);
    CityJsonPackageReader reader(sourcePath, std::move(cacheDirectory), cancel);
    return reader.read(families, cancel);
}

} // namespace Vantrel3D
