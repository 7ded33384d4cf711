#include "viewer3d/city/CityJsonDiskCatalog.h"

#include "viewer3d/city/CityCacheFolder.h"
#include "viewer3d/city/CityJsonCameraCatalog.h"
#include "viewer3d/city/CityJsonCoordinates.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonPackageReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;
using Catalogue = std::map<QString, CityJsonCatalogBounds>;

constexpr qint64 maximumBody = 8388608;
constexpr qint64 maximumFile = maximumBody + 65;
constexpr qsizetype maximumEntries = 100000;

QByteArray keyText(const SceneReference& reference, const CityJsonImportSettings& settings)
{
    QJsonArray frame;
    for (const double value : {reference.ecefOrigin.x, reference.ecefOrigin.y, reference.ecefOrigin.z,
             reference.renderScale, reference.east.x, reference.east.y, reference.east.z, reference.north.x,
             reference.north.y, reference.north.z, reference.up.x, reference.up.y, reference.up.z})
        frame.append(value);
    return Vantrel::Core::Serialization::JsonText::write(
        QJsonDocument(QJsonObject { { QLatin1String("axes"), settings.axes },
            { QLatin1String("ellipsoidalMetres"), settings.ellipsoidalMetres },
            { QLatin1String("etrs"), settings.etrs89VisualApproximation }, { QLatin1String("frame"), frame } }),
        QJsonDocument::Compact);
}

// A LoD label's numeric value, or nothing outside 0 to 4.
std::optional<double> labelValue(const QJsonValue& label)
{
    if (!label.isString())
        return std::nullopt;
    bool ok = false;
    const double value = label.toString().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 4.0)
        return std::nullopt;
    return value;
}

bool wholeNumberIn(const QJsonValue& value, double low, double high)
{
    const double number = value.toDouble(-1.0);
    return std::floor(number) == number && number >= low && number <= high;
}

std::optional<std::array<float, 3>> corner(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 3)
        return std::nullopt;
    std::array<float, 3> result {};
    for (qsizetype i = 0; i < 3; ++i) {
        if (!array.at(i).isDouble())
            return std::nullopt;
        result[static_cast<std::size_t>(i)] = static_cast<float>(array.at(i).toDouble());
        if (!std::isfinite(result[static_cast<std::size_t>(i)]))
            return std::nullopt;
    }
    return result;
}

std::optional<CityJsonCatalogBounds> parseEntry(const QJsonValue& value, QSet<QString>& ids, QString& id)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue idValue = object.value(QLatin1String("id"));
    id = idValue.toString();
    if (!idValue.isString() || id.isEmpty() || ids.contains(id))
        return std::nullopt;
    ids.insert(id);
    const auto low = corner(object.value(QLatin1String("low")));
    const auto high = corner(object.value(QLatin1String("high")));
    if (!low || !high)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!((*high)[i] >= (*low)[i]))
            return std::nullopt;
    }
    const QJsonArray levels = object.value(QLatin1String("levels")).toArray();
    if (levels.isEmpty())
        return std::nullopt;
    CityJsonCatalogBounds entry;
    entry.low = *low;
    entry.high = *high;
    entry.empty = false;
    std::optional<double> previous;
    for (const QJsonValue& item : levels) {
        const QJsonObject level = item.toObject();
        const QJsonValue label = level.value(QLatin1String("lod"));
        const auto numeric = labelValue(label);
        if (!numeric || entry.levels.contains(label.toString()) || (previous && !(*numeric > *previous)))
            return std::nullopt;
        previous = numeric;
        const QJsonValue vertices = level.value(QLatin1String("vertices"));
        const QJsonValue bytes = level.value(QLatin1String("bytes"));
        if (!wholeNumberIn(vertices, 1.0, 100000.0) || !wholeNumberIn(bytes, 1.0, 1000000000.0))
            return std::nullopt;
        entry.levels.append(label.toString());
        entry.levelStats[label.toString()]
            = {static_cast<std::uint64_t>(vertices.toDouble()), static_cast<std::uint64_t>(bytes.toDouble())};
    }
    return entry;
}

// The catalogue of a checked file, or nothing when the file cannot be used.
std::optional<Catalogue> readCatalogueFile(const QString& path, const QByteArray& nameDigest)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumFile)
        return std::nullopt;
    const QByteArray bytes = file.read(maximumFile + 1);
    if (bytes.size() < 65 || bytes.size() > maximumFile || bytes.at(64) != '\n')
        return std::nullopt;
    const QByteArray body = bytes.mid(65);
    if (citycache::sha256Hex(nameDigest + body) != bytes.left(64))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument json = Vantrel::Core::Serialization::JsonText::parse(body, &error);
    if (error.error != QJsonParseError::NoError || !json.isArray() || json.array().size() > maximumEntries)
        return std::nullopt;
    Catalogue catalogue;
    QSet<QString> ids;
    for (const QJsonValue& value : json.array()) {
        QString id;
        auto entry = parseEntry(value, ids, id);
        if (!entry)
            return std::nullopt;
        catalogue.emplace(id, std::move(*entry));
    }
    return catalogue;
}

QJsonArray cornerJson(const std::array<float, 3>& point)
{
    return QJsonArray {static_cast<double>(point[0]), static_cast<double>(point[1]), static_cast<double>(point[2])};
}

QByteArray catalogueBody(const Catalogue& catalogue, const std::function<void()>& cancel)
{
    QJsonArray entries;
    for (const auto& [id, entry] : catalogue) {
        poll(cancel);
        if (entry.empty)
            continue;
        QJsonArray levels;
        for (const QString& label : entry.levels) {
            const auto stats = entry.levelStats.find(label);
            const CityJsonCatalogLevel counts = stats == entry.levelStats.end() ? CityJsonCatalogLevel() : stats->second;
            levels.append(QJsonObject {{QLatin1String("bytes"), static_cast<qint64>(counts.bytes)},
                {QLatin1String("lod"), label}, {QLatin1String("vertices"), static_cast<qint64>(counts.vertices)}});
        }
        entries.append(QJsonObject {{QLatin1String("high"), cornerJson(entry.high)}, {QLatin1String("id"), id},
            {QLatin1String("levels"), levels}, {QLatin1String("low"), cornerJson(entry.low)}});
    }
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(entries), QJsonDocument::Compact);
}

void requireSamePackage(const CityJsonPackageIndex& index, const std::optional<CityJsonPackageIndex>& current)
{
    if (!current || current->sha256 != index.sha256)
        throw std::runtime_error("City package changed; reopen the inspector");
}

} // namespace

bool cityJsonPersistentCatalogCrs(int epsg)
{
    return epsg == 4978 || epsg == 4979 || epsg == 4937 || epsg == 4326 || (epsg >= 32601 && epsg <= 32660)
        || (epsg >= 32701 && epsg <= 32760);
}

std::map<QString, CityJsonCatalogBounds> readCityJsonCameraCatalogCached(const QString& sourcePath,
    const SceneReference& reference, const CityJsonImportSettings& settings, bool persistent,
    const QByteArray& keySuffix, const std::function<std::map<QString, CityJsonCatalogBounds>()>& build,
    const std::function<void()>& cancel, bool* fromDisk, QString cacheDirectory)
{
    if (fromDisk)
        *fromDisk = false;
    poll(cancel);
    const QByteArray stamp = cityJsonSourceStamp(sourcePath);
    const QByteArray nameDigest = citycache::sha256Hex(stamp + keyText(reference, settings) + keySuffix);
    const QString folder = citycache::cityCacheFolder(cacheDirectory);
    const QString path = QDir(folder).filePath(QString::fromLatin1(nameDigest) + QStringLiteral(".vrcitycatalog"));

    if (persistent) {
        if (auto stored = readCatalogueFile(path, nameDigest)) {
            if (cityJsonSourceStamp(sourcePath) != stamp)
                throw std::runtime_error("City source changed during catalogue read");
            if (fromDisk)
                *fromDisk = true;
            return std::move(*stored);
        }
    }

    if (!build)
        throw std::bad_function_call();
    Catalogue built = build();
    if (cityJsonSourceStamp(sourcePath) != stamp)
        throw std::runtime_error("City source changed during catalogue preparation");
    if (!persistent)
        return built;

    const QByteArray body = catalogueBody(built, cancel);
    if (body.size() > maximumBody)
        return built;
    const QByteArray content = citycache::sha256Hex(nameDigest + body) + '\n' + body;
    citycache::writeCityCacheFile(folder, citycache::catalogueKind, path, content, sourcePath, stamp, cancel);
    return built;
}

std::map<QString, CityJsonCatalogBounds> readCityJsonCameraCatalog(const QString& sourcePath,
    const CityJsonDocument& document, const SceneReference& reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel, bool* fromDisk, QString cacheDirectory)
{
    const std::int32_t epsg = cityJsonEpsg(document);
    return readCityJsonCameraCatalogCached(
        sourcePath, reference, settings, cityJsonPersistentCatalogCrs(epsg), QByteArray(),
        [&] { return buildCityJsonCameraCatalog(document, reference, settings, cancel); }, cancel, fromDisk,
        cacheDirectory);
}

std::map<QString, CityJsonCatalogBounds> buildCityJsonPackageCatalog(const QString& sourcePath,
    const CityJsonPackageIndex& index, const SceneReference& reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel, QString cacheDirectory)
{
    CityJsonPackageReader reader(sourcePath, cacheDirectory, cancel);
    requireSamePackage(index, reader.packageIndex());
    Catalogue result;
    for (const QJsonValue& value : index.records) {
        poll(cancel);
        const QJsonObject record = value.toObject();
        const QString id = record.value(QLatin1String("id")).toString();
        const QString lod = record.value(QLatin1String("lod")).toString();
        const auto document = reader.read(QJsonObject {{id, lod}}, cancel);
        if (!document)
            throw std::runtime_error("City package unavailable or damaged. Reopen the full source to prepare it again.");
        const Catalogue own = buildCityJsonCameraCatalog(*document, reference, settings, cancel);
        if (own.size() != 1 || own.begin()->first != id)
            throw std::runtime_error("City package family does not match its index");
        const CityJsonCatalogBounds& part = own.begin()->second;
        CityJsonCatalogBounds& entry = result[id];
        for (const QString& label : part.levels) {
            for (const QString& existing : std::as_const(entry.levels)) {
                if (existing.toDouble() == label.toDouble())
                    throw std::runtime_error("Ambiguous packaged LoD labels");
            }
            entry.levels.append(label);
            if (const auto stats = part.levelStats.find(label); stats != part.levelStats.end())
                entry.levelStats[label] = stats->second;
        }
        if (entry.empty) {
            entry.low = part.low;
            entry.high = part.high;
            entry.empty = part.empty;
        } else if (!part.empty) {
            // An empty record's box means nothing and must not widen the family.
            for (std::size_t i = 0; i < 3; ++i) {
                entry.low[i] = std::min(entry.low[i], part.low[i]);
                entry.high[i] = std::max(entry.high[i], part.high[i]);
            }
        }
    }
    for (auto& [id, entry] : result) {
        std::stable_sort(entry.levels.begin(), entry.levels.end(),
            [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    }
    return result;
}

std::map<QString, CityJsonCatalogBounds> cityJsonPackageCatalog(const QString& sourcePath,
    const CityJsonPackageIndex& index, const SceneReference& reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel, QString cacheDirectory, bool* fromDisk)
{
    const auto guard = [&] {
        poll(cancel);
        requireSamePackage(index, readCityJsonPackageIndex(sourcePath, cacheDirectory));
    };
    guard();
    Catalogue catalogue = readCityJsonCameraCatalogCached(sourcePath, reference, settings,
        cityJsonPersistentCatalogCrs(index.sourceEpsg), QByteArrayLiteral("package-catalog-v1:") + index.sha256,
        [&] { return buildCityJsonPackageCatalog(sourcePath, index, reference, settings, cancel, cacheDirectory); },
        cancel, fromDisk, cacheDirectory);
    guard();
    return catalogue;
}

} // namespace Vantrel3D
