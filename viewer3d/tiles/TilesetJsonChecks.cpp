#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QJsonArray>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Vantrel3D {

void require(bool condition, const QString& message)
{
    if (!condition)
        throw std::runtime_error(message.toStdString());
}

namespace TilesetJson {

QJsonObject readObject(const QJsonValue& value, const QString& context)
{
    require(value.isObject(), context + QStringLiteral(": expected object"));
    return value.toObject();
}

double readFiniteNumber(const QJsonValue& value, const QString& context)
{
    const double number = value.toDouble();
    require(value.isDouble() && std::isfinite(number), context + QStringLiteral(": expected finite number"));
    return number;
}

std::vector<double> readNumberArray(const QJsonValue& value, qsizetype count, const QString& context)
{
    require(value.isArray() && value.toArray().size() == count, context + QStringLiteral(": invalid array length"));
    const QJsonArray array = value.toArray();
    std::vector<double> numbers;
    numbers.reserve(static_cast<std::size_t>(count));
    for (const QJsonValue& element : array)
        numbers.push_back(readFiniteNumber(element, context));
    return numbers;
}

void rejectExtensions(const QJsonObject& object, const QString& context)
{
    const auto it = object.constFind(QStringLiteral("extensions"));
    if (it == object.constEnd())
        return;
    require(it->isObject() && it->toObject().isEmpty(), context + QStringLiteral(": extensions are not supported yet"));
}

void requireLegacyFields(const QJsonObject& object, const QStringList& allowed)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!allowed.contains(it.key(), Qt::CaseSensitive))
            throw std::runtime_error(
                (QStringLiteral("Unsupported field in legacy Verezodo manifest: ") + it.key()).toStdString());
    }
}

TileMatrix composeTransform(const TileMatrix& a, const TileMatrix& b)
{
    TileMatrix product{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            require(std::isfinite(sum), QStringLiteral("Composed transform overflow"));
            product[column * 4 + row] = sum;
        }
    }
    return product;
}

bool validTileRegion(const std::vector<double>& v)
{
    constexpr double pi = std::numbers::pi;
    if (v.size() != 6)
        return false;
    return v[0] >= -pi && v[0] <= pi && v[2] >= -pi && v[2] <= pi && v[1] >= -pi / 2 && v[3] <= pi / 2
        && v[1] <= v[3] && v[4] <= v[5];
}

TileBoundingVolume readBoundingVolume(const QJsonValue& value, const QString& context)
{
    const QJsonObject object = readObject(value, context);
    rejectExtensions(object, context);
    const bool box = object.contains(QStringLiteral("box"));
    const bool sphere = object.contains(QStringLiteral("sphere"));
    const bool region = object.contains(QStringLiteral("region"));
    require(int(box) + int(sphere) + int(region) == 1,
            context + QStringLiteral(": specify exactly one box, sphere or region"));
    TileBoundingVolume volume;
    if (box) {
        volume.kind = TileVolumeBox;
        volume.values = readNumberArray(object.value(QStringLiteral("box")), 12, context);
    } else if (sphere) {
        volume.kind = TileVolumeSphere;
        volume.values = readNumberArray(object.value(QStringLiteral("sphere")), 4, context);
        require(volume.values[3] >= 0.0, context + QStringLiteral(": negative radius"));
    } else {
        volume.kind = TileVolumeRegion;
        volume.values = readNumberArray(object.value(QStringLiteral("region")), 6, context);
        require(validTileRegion(volume.values), context + QStringLiteral(": invalid geographic region"));
    }
    return volume;
}

} // namespace TilesetJson
} // namespace Vantrel3D
