#include "viewer3d/city/CityJsonTextureResolver.h"

#include "viewer3d/city/CityJsonAppearanceRules.h"
#include "viewer3d/city/CityJsonReader.h"
#include "viewer3d/models/ModelMaterials.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Vantrel3D {

namespace {

using cityjson_detail::poll;
using cityjson_detail::refuse;
using cityjson_detail::appearanceOf;

constexpr std::size_t textureCountLimit = 256;
constexpr qint64 fileByteLimit = 16777216;
constexpr int dimensionLimit = 4096;
constexpr std::uint64_t decodedByteLimit = 33554432;
constexpr std::int64_t atlasRowLimit = 8192;
constexpr std::int64_t atlasByteLimit = 67108864;
constexpr int texelsPerMaterial = 30;
constexpr int firstTexelFloat = 12;

QJsonArray arrayMember(const QJsonObject& object, const char* key, const char* message)
{
    const auto found = object.constFind(QLatin1String(key));
    if (found == object.constEnd())
        return {};
    if (!found.value().isArray())
        refuse(message);
    return found.value().toArray();
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString texturePath(QString image, const QString& sourcePath)
{
    // Files written on Windows name folders with backslashes.
    image.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (image.isEmpty() || image.startsWith(QLatin1String("//")) || image.contains(QLatin1String("://"))
        || image.startsWith(QLatin1Char(':'))) {
        refuse("Only local CityJSON image files are supported");
    }
    if (image.contains(QLatin1Char(':'))
        && !(image.size() > 2 && image.at(1) == QLatin1Char(':') && isDriveLetter(image.at(0))
            && image.at(2) == QLatin1Char('/'))) {
        refuse("Unsupported CityJSON image URI");
    }
    if (QDir::isRelativePath(image))
        image = QFileInfo(sourcePath).absoluteDir().filePath(image);
    return QDir::cleanPath(image);
}

std::int32_t wrapCode(const QJsonObject& texture)
{
    const auto found = texture.constFind(QLatin1String("wrapMode"));
    if (found == texture.constEnd())
        return 1;
    const QString mode = found.value().toString();
    if (mode == QLatin1String("wrap"))
        return 0;
    if (mode == QLatin1String("clamp"))
        return 1;
    if (mode == QLatin1String("mirror"))
        return 2;
    refuse("CityJSON texture wrap mode unsupported (use clamp, wrap or mirror)");
}

// A FIFO or a device would block or never end, so only a regular file of a
// bounded size is opened; the read after opening stays bounded too.
QByteArray textureBytes(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() < 1 || info.size() > fileByteLimit)
        refuse("Missing or oversized CityJSON texture file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse("Missing or oversized CityJSON texture file");
    // Read in chunks: one read of the whole budget would allocate 16 MiB per file.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.size()));
    constexpr qint64 chunk = 1 << 20;
    while (bytes.size() <= fileByteLimit) {
        const QByteArray part = file.read(std::min(chunk, fileByteLimit + 1 - bytes.size()));
        if (part.isEmpty())
            break;
        bytes += part;
    }
    if (bytes.size() > fileByteLimit)
        refuse("CityJSON texture file budget exceeded");
    if (bytes.isEmpty())
        refuse("Missing or oversized CityJSON texture file");
    return bytes;
}

} // namespace

CityJsonTextureResolver::CityJsonTextureResolver(
    const CityJsonDocument& document, QString source, std::function<void()> cancelCheck, QString selectedTheme)
    : objects(expandedCityObjects(document))
    , appearance(appearanceOf(document))
    , sourcePath(std::move(source))
    , theme(std::move(selectedTheme))
    , cancel(std::move(cancelCheck))
{
    textures = arrayMember(appearance, "textures", "Invalid CityJSON textures array");
    uvs = arrayMember(appearance, "vertices-texture", "Invalid CityJSON UV array");
    const auto defaultTheme = appearance.constFind(QLatin1String("default-theme-texture"));
    if (defaultTheme != appearance.constEnd() && !defaultTheme.value().isString())
        refuse("Invalid CityJSON texture theme");
}

std::int32_t CityJsonTextureResolver::textureIndexValue(const QJsonValue& value, qsizetype size)
{
    if (!cityjson_detail::isIndexBelow(value, static_cast<double>(size)))
        refuse("CityJSON texture/UV index outside array");
    return static_cast<std::int32_t>(value.toDouble());
}

void CityJsonTextureResolver::checkTextureValues(const QJsonValue& boundaries, const QJsonValue& values, int depth) const
{
    poll(cancel);
    if (!boundaries.isArray() || !values.isArray())
        refuse("Invalid CityJSON texture nesting");
    const QJsonArray boundaryArray = boundaries.toArray();
    const QJsonArray valueArray = values.toArray();
    if (depth > 0) {
        if (boundaryArray.size() != valueArray.size())
            refuse("CityJSON texture values shape mismatch");
        for (qsizetype i = 0; i < valueArray.size(); ++i)
            checkTextureValues(boundaryArray.at(i), valueArray.at(i), depth - 1);
        return;
    }
    if (valueArray.size() == 1 && valueArray.at(0).isNull())
        return;
    if (valueArray.size() != boundaryArray.size() + 1)
        refuse("CityJSON texture ring UV count mismatch");
    textureIndexValue(valueArray.at(0), textures.size());
    for (qsizetype i = 1; i < valueArray.size(); ++i)
        textureIndexValue(valueArray.at(i), uvs.size());
}

CityJsonSurfaceTexture CityJsonTextureResolver::resolve(const CityJsonSurface& surface)
{
    poll(cancel);
    const std::pair<QString, std::uint64_t> key{surface.objectId, static_cast<std::uint64_t>(surface.geometryIndex)};
    auto cached = geometryCache.find(key);
    if (cached == geometryCache.end()) {
        const QJsonObject geometry
            = cityjson_detail::objectGeometries(objects, surface.objectId, geometriesOf, geometries)
                  .at(surface.geometryIndex)
                  .toObject();
        QString name;
        QJsonValue values;
        const auto found = geometry.constFind(QLatin1String("texture"));
        if (found != geometry.constEnd()) {
            if (!found.value().isObject())
                refuse("Invalid CityJSON texture themes");
            const QJsonObject themes = found.value().toObject();
            if (!themes.isEmpty()) {
                name = cityjson_detail::themeName(themes, theme, appearance, "default-theme-texture",
                    "Multiple CityJSON texture themes require default-theme-texture");
                const QJsonValue member = themes.value(name);
                if (!member.isObject())
                    refuse("Missing CityJSON texture theme");
                values = member.toObject().value(QLatin1String("values"));
                checkTextureValues(geometry.value(QLatin1String("boundaries")), values,
                    static_cast<int>(surface.boundaryPath.size()) + 1);
            }
        }
        cached = geometryCache.emplace(key, std::make_pair(name, values)).first;
    }

    CityJsonSurfaceTexture result;
    result.theme = cached->second.first;
    if (result.theme.isEmpty())
        return result;
    QJsonValue node = cached->second.second;
    for (const int step : surface.boundaryPath) {
        const QJsonArray level = node.toArray();
        // The values were checked against the boundaries the surface came from.
        if (step < 0 || step >= level.size())
            refuse("CityJSON texture values shape mismatch");
        node = level.at(step);
    }
    const QJsonArray ringEntries = node.toArray();
    if (ringEntries.size() != static_cast<qsizetype>(surface.rings.size()))
        refuse("CityJSON texture values shape mismatch");
    bool untexturedRing = false;
    for (std::size_t r = 0; r < surface.rings.size(); ++r) {
        const QJsonArray entry = ringEntries.at(static_cast<qsizetype>(r)).toArray();
        if (entry.size() == 1 && entry.at(0).isNull()) {
            untexturedRing = true;
            continue;
        }
        const std::int32_t index = textureIndexValue(entry.at(0), textures.size());
        if (result.textureIndex >= 0 && result.textureIndex != index)
            refuse("Different textures within one CityJSON surface are unsupported");
        result.textureIndex = index;
        const std::vector<std::uint64_t>& ring = surface.rings[r];
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const std::int32_t uvIndex = textureIndexValue(entry.at(static_cast<qsizetype>(j) + 1), uvs.size());
            const QJsonValue uvValue = uvs.at(uvIndex);
            const QJsonArray uv = uvValue.toArray();
            if (!uvValue.isArray() || uv.size() != 2)
                refuse("Invalid CityJSON UV coordinate");
            const double u = uv.at(0).toDouble(NAN);
            const double v = uv.at(1).toDouble(NAN);
            if (!uv.at(0).isDouble() || !uv.at(1).isDouble() || !std::isfinite(u) || !std::isfinite(v)
                || std::abs(u) > 10000.0 || std::abs(v) > 10000.0) {
                refuse("CityJSON UV outside supported range");
            }
            const std::array<float, 2> coordinate{static_cast<float>(u), static_cast<float>(1.0 - v)};
            const auto [slot, inserted] = result.uvs.emplace(ring[j], coordinate);
            if (!inserted && slot->second != coordinate)
                refuse("Conflicting UVs on one CityJSON surface vertex");
        }
    }
    if (result.textureIndex >= 0) {
        if (untexturedRing)
            refuse("Partly textured CityJSON surface rings are unsupported");
        result.image = image(result.textureIndex).path;
    }
    return result;
}

const CityJsonTextureImage& CityJsonTextureResolver::image(std::int32_t textureIndex)
{
    if (const auto known = images.find(textureIndex); known != images.end())
        return known->second;
    if (images.size() >= textureCountLimit)
        refuse("CityJSON texture count budget exceeded");
    const QJsonValue definition = textureIndex >= 0 ? textures.at(textureIndex) : QJsonValue();
    if (!definition.isObject())
        refuse("Invalid CityJSON texture definition");
    const QJsonObject texture = definition.toObject();
    const QString type = texture.value(QLatin1String("type")).toString();
    if (type != QLatin1String("PNG") && type != QLatin1String("JPG"))
        refuse("CityJSON texture must be PNG or JPG");
    const QJsonValue imageValue = texture.value(QLatin1String("image"));
    if (!imageValue.isString())
        refuse("Missing CityJSON texture image");
    const QString path = texturePath(imageValue.toString(), sourcePath);

    CityJsonTextureImage entry;
    entry.wrap = wrapCode(texture);
    const std::pair<QString, QString> fileKey{path, type};
    if (const auto loaded = files.find(fileKey); loaded != files.end()) {
        const CityJsonTextureImage& first = images.at(loaded->second);
        entry.image = first.image;
        entry.path = first.path;
        entry.atlasRow = first.atlasRow;
        entry.hasAlpha = first.hasAlpha;
        return images.emplace(textureIndex, std::move(entry)).first->second;
    }

    QByteArray bytes = textureBytes(path);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    const bool matches = type == QLatin1String("PNG") ? format == "png" : (format == "jpeg" || format == "jpg");
    if (!matches)
        refuse("CityJSON image content/type mismatch");
    const QSize size = reader.size();
    if (size.width() < 1 || size.height() < 1 || size.width() > dimensionLimit || size.height() > dimensionLimit)
        refuse("CityJSON texture dimension budget exceeded");
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(size.width()) * size.height() * 4u;
    if (pixelBytes > decodedByteLimit - decodedBytes)
        refuse("CityJSON decoded texture budget exceeded");
    poll(cancel);
    QImage decoded = reader.read().convertToFormat(QImage::Format_RGBA8888);
    if (decoded.isNull() || decoded.size() != size)
        refuse("Cannot decode CityJSON texture");
    for (int y = 0; y < decoded.height() && !entry.hasAlpha; ++y) {
        poll(cancel);
        const uchar* row = decoded.constScanLine(y);
        for (int x = 0; x < decoded.width(); ++x) {
            if (row[4 * x + 3] < 255) {
                entry.hasAlpha = true;
                break;
            }
        }
    }
    const std::int64_t rows = static_cast<std::int64_t>(atlasRows) + size.height();
    const std::int64_t width = std::max(atlasWidth, size.width());
    if (rows > atlasRowLimit || rows * width * 4 > atlasByteLimit)
        refuse("CityJSON texture atlas budget exceeded");
    entry.atlasRow = atlasRows;
    atlasWidth = static_cast<std::int32_t>(width);
    atlasRows = static_cast<std::int32_t>(rows);
    decodedBytes += pixelBytes;
    entry.image = std::move(decoded);
    entry.path = path;
    files.emplace(fileKey, textureIndex);
    return images.emplace(textureIndex, std::move(entry)).first->second;
}

void CityJsonTextureResolver::writeAtlas(ModelMaterials& materials)
{
    const std::int64_t texels = static_cast<std::int64_t>(materials.instances.size()) * texelsPerMaterial;
    const std::int64_t materialRows = (texels + atlasWidth - 1) / atlasWidth;
    const std::int64_t rows = atlasRows + materialRows;
    if (materialRows > atlasRowLimit || rows > atlasRowLimit || rows * atlasWidth * 4 > atlasByteLimit)
        refuse("CityJSON atlas metadata budget exceeded");
    QImage atlas(atlasWidth, static_cast<int>(rows), QImage::Format_RGBA8888);
    if (atlas.isNull())
        refuse("CityJSON atlas allocation failed");
    atlas.fill(Qt::transparent);
    for (const auto& file : files) {
        poll(cancel);
        const CityJsonTextureImage& entry = images.at(file.second);
        const auto rowBytes = static_cast<std::size_t>(entry.image.width()) * 4u;
        for (int y = 0; y < entry.image.height(); ++y)
            std::memcpy(atlas.scanLine(entry.atlasRow + y), entry.image.constScanLine(y), rowBytes);
    }
    static_assert(sizeof(ModelMaterialInstance) == 46 * sizeof(float));
    for (std::size_t i = 0; i < materials.instances.size(); ++i) {
        poll(cancel);
        ModelMaterialInstance& record = materials.instances[i];
        const std::int64_t first = static_cast<std::int64_t>(i) * texelsPerMaterial;
        record.metadataTexel = {static_cast<float>(first % atlasWidth),
            static_cast<float>(atlasRows + first / atlasWidth)};
        record.reserved[0] = 0.0f;
        float values[46];
        std::memcpy(values, &record, sizeof(values));
        for (int k = 0; k < texelsPerMaterial; ++k) {
            const std::int64_t texel = first + k;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &values[firstTexelFloat + k], sizeof(bits));
            uchar* pixel = atlas.scanLine(static_cast<int>(atlasRows + texel / atlasWidth)) + 4 * (texel % atlasWidth);
            pixel[0] = static_cast<uchar>(bits);
            pixel[1] = static_cast<uchar>(bits >> 8);
            pixel[2] = static_cast<uchar>(bits >> 16);
            pixel[3] = static_cast<uchar>(bits >> 24);
        }
    }
    materials.atlas = std::move(atlas);
}

} // namespace Vantrel3D
