#pragma once

#include "vantrel.viewer3d_export.h"

#include <QMatrix4x4>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantrel3D {

// Edge length of a shadow map in texels: the override when set, else 4096 in
// high quality and 2048 otherwise; a disabled map is 1 texel.
VANTREL_VIEWER3D_EXPORT std::uint32_t shadowMapSize(bool enabled, bool highQuality, std::uint32_t sizeOverride);

// ShadowData.options of one render: enabled, one texel, depth bias and
// strength (finer bias and stronger shadows in high quality).
VANTREL_VIEWER3D_EXPORT std::array<float, 4> shadowMapOptions(bool enabled, std::uint32_t size, bool highQuality);

// The sun's orthographic view of a box (y scaled by the height scale) that
// holds the shadow casters and receivers, with the window's clip correction.
VANTREL_VIEWER3D_EXPORT QMatrix4x4 architecturalShadowMatrix(const std::array<float, 3>& boxMin,
                                                             const std::array<float, 3>& boxMax, float heightScale,
                                                             const QMatrix4x4& clipCorrection);

// 64-bit FNV-1a over what a shadow map's content depends on.
class VANTREL_VIEWER3D_EXPORT ShadowContentKey {
public:
    static constexpr std::uint64_t seed = 0x14650fb0739d0383ull;

    void addBytes(const void* bytes, std::size_t size);
    void addByte(bool value);
    // Little-endian.
    void addUint32(std::uint32_t value);
    void addUint64(std::uint64_t value);
    void addFloat(float value);
    // The 16 floats in column-major order.
    void addMatrix(const QMatrix4x4& matrix);
    std::uint64_t value() const { return m_value; }

private:
    std::uint64_t m_value = seed;
};

// Facade mode of a scene range: 0 for terrain and roads or without a facade
// image, 2 when roofs take the orthophoto, else 1.
VANTREL_VIEWER3D_EXPORT float facadeMode(bool building, bool hasFacadeImage, bool roofImagery);

// Facade repeats per scene unit; 0 unless both figures are positive.
VANTREL_VIEWER3D_EXPORT float facadeScale(double unitsPerMetre, double facadeMetres);

// One draw of a scene range split around its highlighted sub-ranges.
struct SceneRangePiece {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool highlighted = false;
    bool operator==(const SceneRangePiece& other) const
    {
        return first == other.first && count == other.count && highlighted == other.highlighted;
    }
};

// Splits [first, first + count) at the highlighted ranges (first, count),
// taken in their order: one lying wholly inside what is left of the range is
// highlighted after a plain piece of the vertices before it; the rest goes
// plain at the end. Empty pieces are left out.
VANTREL_VIEWER3D_EXPORT std::vector<SceneRangePiece>
sceneRangePieces(std::uint64_t first, std::uint64_t count,
                 const std::vector<std::pair<std::uint64_t, std::uint64_t>>& highlighted);

} // namespace Vantrel3D
