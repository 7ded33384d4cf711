#include "viewer3d/city/CityJsonPackageWriter.h"

#include "viewer3d/city/CityCacheFolder.h"
#include "viewer3d/city/CityJsonCoordinates.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/city/CityJsonSourceStamp.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"
#include "core/foundation/serialization/SavedFile.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

#include <set>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

// QString's operator< is the case-sensitive UTF-16 order the file format fixes.
using FamilyPair = std::pair<QString, QString>;

std::set<FamilyPair> familyPairs(const CityJsonDocument& examined, const std::function<void()>& cancel)
{
    const CityJsonSurfaces extracted = cityJsonSurfaces(examined, 100000, 1000000, cancel);
    if (!extracted.unsupported.isEmpty())
        fail("Packaging requires supported city surfaces");
    std::set<FamilyPair> pairs;
    for (const CityJsonSurface& surface : extracted.surfaces) {
        if (surface.buildingIds.size() > 1)
            fail("Ambiguous building ownership in package");
        const QString family = surface.buildingIds.isEmpty() ? surface.objectId : surface.buildingIds.first();
        pairs.emplace(family, surface.lod);
    }
    return pairs;
}

bool writeAll(QSaveFile& file, const QByteArray& bytes)
{
    return file.write(bytes) == bytes.size();
}

} // namespace

std::uint64_t buildCityJsonPackage(const QString& sourcePath, const CityJsonDocument& document,
    const QByteArray& sourceStamp, const std::function<void()>& cancel, QString cacheDirectory,
    const QJsonObject& families)
{
    poll(cancel);
    if (cityJsonSourceStamp(sourcePath) != sourceStamp)
        fail("City source changed; reopen inspector before packaging");
    if (families.size() > 32)
        fail("Selected city package exceeds 32 families");

    std::set<FamilyPair> pairs;
    if (families.isEmpty()) {
        pairs = familyPairs(document, cancel);
    } else {
        const CityJsonDocument selection = cityJsonObjectScope(document, {}, {}, false, cancel, families, nullptr);
        pairs = familyPairs(selection, cancel);
        if (pairs.size() != static_cast<std::size_t>(families.size()))
            fail("Selected package requires root families with geometry at the requested LoD");
        for (auto it = families.begin(); it != families.end(); ++it) {
            const QString label = it.value().isString() ? it.value().toString() : QString();
            if (!pairs.count({it.key(), label}))
                fail("Select a root building family to prepare a package");
        }
    }
    if (pairs.empty() || pairs.size() > 256)
        fail("City package requires 1 to 256 family/LoD records");

    const QString folder = citycache::cityCacheFolder(cacheDirectory);
    if (!QDir().mkpath(folder))
        fail("Cannot create city package directory");
    const std::unique_ptr<QLockFile> lock = citycache::tryCityCacheLock(folder, citycache::packageKind);
    if (!lock)
        fail("Another city package is being prepared");

    const QString finalPath = cityJsonPackagePath(sourcePath, folder);
    // Unbuffered, so a short write is seen at once rather than at commit.
    QSaveFile file(finalPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail("Cannot create city package");
    if (!writeAll(file, QByteArrayLiteral("VRPACK1\n")))
        fail("Cannot write package header");
    qint64 position = 8;

    QJsonArray entries;
    for (const FamilyPair& pair : pairs) {
        poll(cancel);
        std::vector<std::uint64_t> indices;
        const CityJsonDocument scoped = cityJsonObjectScope(document, pair.first, pair.second, false, cancel, {}, &indices);
        const QJsonObject scopedRoot =
            Vantrel::Core::Serialization::JsonText::parse(cityJsonDocumentBytes(scoped, cancel)).object();
        QJsonArray sourceIndices;
        for (const std::uint64_t index : indices)
            sourceIndices.append(static_cast<qint64>(index));
        const QByteArray record = Vantrel::Core::Serialization::JsonText::write(
            QJsonDocument(QJsonObject {
                { QLatin1String("document"), scopedRoot }, { QLatin1String("sourceIndices"), sourceIndices } }),
            QJsonDocument::Compact);
        if (record.size() > 67108864 || position + record.size() > 267386880)
            fail("City package exceeds record or 256 MiB package budget");
        entries.append(QJsonObject {{QLatin1String("id"), pair.first}, {QLatin1String("lod"), pair.second},
            {QLatin1String("offset"), QString::number(position)},
            {QLatin1String("length"), QString::number(record.size())},
            {QLatin1String("sha256"), QString::fromLatin1(citycache::sha256Hex(record))}});
        if (!writeAll(file, record))
            fail("Cannot write city package record");
        position += record.size();
    }

    std::int32_t epsg = 0;
    try {
        epsg = cityJsonEpsg(document);
    } catch (const std::invalid_argument&) {
        epsg = 0;
    }
    const QByteArray manifest = Vantrel::Core::Serialization::JsonText::write(
        QJsonDocument(QJsonObject { { QLatin1String("records"), entries }, { QLatin1String("sourceEpsg"), epsg },
            { QLatin1String("sourceStamp"), QString::fromUtf8(sourceStamp) } }),
        QJsonDocument::Compact);
    if (manifest.size() > 1048576 || position + manifest.size() + 80 > 268435456)
        fail("City package manifest or final package too large");
    const QByteArray trailer = citycache::sha256Hex(manifest)
        + QByteArray::number(static_cast<qint64>(manifest.size()), 16).rightJustified(16, '0');
    if (!writeAll(file, manifest) || !writeAll(file, trailer))
        fail("Cannot finish city package");
    position += manifest.size() + trailer.size();

    poll(cancel);
    if (cityJsonSourceStamp(sourcePath) != sourceStamp)
        fail("City source changed during packaging");
    if (!citycache::evictCityCacheFiles(folder, citycache::packageKind, finalPath, position))
        fail("Cannot free city package cache space");
    if (!Vantrel::Core::Serialization::SavedFile::commit(file))
        fail("Cannot commit city package");
    return pairs.size();
}

} // namespace Vantrel3D
