#include "viewer3d/viewport/BuildingShadowMath.h"

#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

} // namespace

std::uint32_t shadowMapSize(bool enabled, bool highQuality, std::uint32_t sizeOverride)
{
    if (!enabled)
        return 1;
    if (sizeOverride != 0)
        return sizeOverride;
    return highQuality ? 4096 : 2048;
}

std::array<float, 4> shadowMapOptions(bool enabled, std::uint32_t size, bool highQuality)
{
    return {enabled ? 1.0f : 0.0f, 1.0f / float(std::max<std::uint32_t>(size, 1)), highQuality ? 1.8e-5f : 6.0e-5f,
            highQuality ? 0.9f : 0.55f};
}

QMatrix4x4 architecturalShadowMatrix(const std::array<float, 3>& boxMin, const std::array<float, 3>& boxMax,
                                     float heightScale, const QMatrix4x4& clipCorrection)
{
    const QVector3D low(boxMin[0], boxMin[1] * heightScale, boxMin[2]);
    const QVector3D high(boxMax[0], boxMax[1] * heightScale, boxMax[2]);
    const QVector3D centre = (low + high) * 0.5f;
    const float radius = std::max(0.001f, (high - low).length() * 0.5f);
    const QVector3D sun = QVector3D(-0.5f, 1.0f, 0.4f).normalized();
    QMatrix4x4 view;
    view.lookAt(centre + 3.0f * radius * sun, centre, QVector3D(0.0f, 1.0f, 0.0f));

    float minimum[3];
    float maximum[3];
    std::fill(std::begin(minimum), std::end(minimum), std::numeric_limits<float>::infinity());
    std::fill(std::begin(maximum), std::end(maximum), -std::numeric_limits<float>::infinity());
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D p((corner & 1) ? high.x() : low.x(), (corner & 2) ? high.y() : low.y(),
                          (corner & 4) ? high.z() : low.z());
        const QVector3D light = view.map(p);
        for (int axis = 0; axis < 3; ++axis) {
            minimum[axis] = std::min(minimum[axis], light[axis]);
            maximum[axis] = std::max(maximum[axis], light[axis]);
        }
    }
    const float margin = 0.02f * radius;
    QMatrix4x4 projection;
    projection.ortho(minimum[0] - margin, maximum[0] + margin, minimum[1] - margin, maximum[1] + margin,
                     -maximum[2] - margin, -minimum[2] + margin);
    return clipCorrection * projection * view;
}

void ShadowContentKey::addBytes(const void* bytes, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        m_value ^= p[i];
        m_value *= fnvPrime;
    }
}

void ShadowContentKey::addByte(bool value)
{
    const unsigned char byte = value ? 1 : 0;
    addBytes(&byte, 1);
}

void ShadowContentKey::addUint32(std::uint32_t value)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    addBytes(bytes, 4);
}

void ShadowContentKey::addUint64(std::uint64_t value)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    addBytes(bytes, 8);
}

void ShadowContentKey::addFloat(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    addUint32(bits);
}

void ShadowContentKey::addMatrix(const QMatrix4x4& matrix)
{
    const float* values = matrix.constData();
    for (int i = 0; i < 16; ++i)
        addFloat(values[i]);
}

float facadeMode(bool building, bool hasFacadeImage, bool roofImagery)
{
    if (!building || !hasFacadeImage)
        return 0.0f;
    return roofImagery ? 2.0f : 1.0f;
}

float facadeScale(double unitsPerMetre, double facadeMetres)
{
    if (!(unitsPerMetre > 0.0) || !(facadeMetres > 0.0))
        return 0.0f;
    return float(1.0 / (unitsPerMetre * facadeMetres));
}

std::vector<SceneRangePiece> sceneRangePieces(std::uint64_t first, std::uint64_t count,
                                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& highlighted)
{
    std::vector<SceneRangePiece> pieces;
    std::uint64_t rest = first;
    const std::uint64_t end = first + count;
    for (const auto& [hFirst, hCount] : highlighted) {
        if (hCount == 0 || hFirst < rest || hFirst > end || hCount > end - hFirst)
            continue;
        if (hFirst > rest)
            pieces.push_back({rest, hFirst - rest, false});
        pieces.push_back({hFirst, hCount, true});
        rest = hFirst + hCount;
    }
    if (end > rest)
        pieces.push_back({rest, end - rest, false});
    return pieces;
}

} // namespace Vantrel3D
