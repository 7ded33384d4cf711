#include "viewer3d/models/MeshPicking.h"

#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/ModelMaterials.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/models/TileContentRange.h"
#include "viewer3d/scene/TerrainVertex.h"
#include "viewer3d/models/TileFeatureStyle.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Vantrel3D {

namespace {

constexpr double kDeterminantEpsilon = 1e-18;
constexpr double kClipEpsilon = 1e-12;
constexpr int kMagnifyNearest = 16;
constexpr int kMinifyNearest = 32;

// The vertex opacity sits in the first morph float of a model vertex.
float vertexOpacity(const TerrainVertex& vertex)
{
    return vertex.morphHeightUv[0];
}

bool triangleFits(const PlacedModel& model, std::uint64_t firstVertex)
{
    const std::uint64_t count = model.vertices.size();
    return firstVertex < count && count - firstVertex >= 3;
}

// A region value as an int, or empty when file data would make the
// conversion undefined.
std::optional<int> regionInt(float value)
{
    const double v = value;
    if (!std::isfinite(v) || v <= double(std::numeric_limits<int>::min()) - 1.0
        || v >= double(std::numeric_limits<int>::max()) + 1.0)
        return std::nullopt;
    return int(v);
}

bool passesOpacityTest(double value, bool blended, float cutoff)
{
    return blended ? value > 0.0 : value >= double(cutoff);
}

struct ScreenTriangle {
    std::array<double, 3> x{};
    std::array<double, 3> y{};
    std::array<double, 3> w{};
    double det = 0.0;
};

std::optional<ScreenTriangle> projectTriangle(const PlacedModel& model, std::uint64_t firstVertex, float verticalScale,
                                              const PickPixelProjection& projection)
{
    if (!projection.enabled || !triangleFits(model, firstVertex))
        return std::nullopt;
    const QMatrix4x4& m = projection.viewProjection;
    const double width = projection.viewportSize.width();
    const double height = projection.viewportSize.height();
    ScreenTriangle screen;
    for (int k = 0; k < 3; ++k) {
        const TerrainVertex& vertex = model.vertices[std::size_t(firstVertex) + std::size_t(k)];
        const double p[4] = {vertex.position[0], double(vertex.position[1] * verticalScale), vertex.position[2], 1.0};
        std::array<double, 4> clip{};
        for (int row = 0; row < 4; ++row)
            clip[row] = double(m(row, 0)) * p[0] + double(m(row, 1)) * p[1] + double(m(row, 2)) * p[2]
                + double(m(row, 3)) * p[3];
        if (!(std::abs(clip[3]) >= kClipEpsilon))
            return std::nullopt;
        screen.w[k] = clip[3];
        screen.x[k] = width * (clip[0] / clip[3] + 1.0) * 0.5;
        screen.y[k] = height * (clip[1] / clip[3] + 1.0) * 0.5;
    }
    const auto& x = screen.x;
    const auto& y = screen.y;
    screen.det = (x[2] - x[1]) * (y[0] - y[2]) + (x[0] - x[2]) * (y[1] - y[2]);
    if (!(std::abs(screen.det) >= kDeterminantEpsilon))
        return std::nullopt;
    return screen;
}

// Screen-space barycentrics of a pixel position.
std::array<double, 3> screenBarycentrics(const ScreenTriangle& s, double px, double py)
{
    const double l0 = ((s.y[1] - s.y[2]) * (px - s.x[2]) + (s.x[2] - s.x[1]) * (py - s.y[2])) / s.det;
    const double l1 = ((s.y[2] - s.y[0]) * (px - s.x[2]) + (s.x[0] - s.x[2]) * (py - s.y[2])) / s.det;
    return {l0, l1, 1.0 - l0 - l1};
}

// Looks up the model feature whose vertex range holds a vertex: the first in
// list order. Ascending, non-overlapping lists (the usual case) are searched
// by bisection after a try of the feature found last.
class FeatureLookup {
public:
    explicit FeatureLookup(const std::vector<TileContentRange>& features)
        : m_features(features)
        , m_last(features.size())
    {
        for (std::size_t k = 0; k + 1 < features.size() && m_ordered; ++k) {
            const TileContentRange& a = features[k];
            const TileContentRange& b = features[k + 1];
            m_ordered = b.firstVertex >= a.firstVertex && a.vertexCount <= b.firstVertex - a.firstVertex;
        }
    }

    std::optional<std::uint64_t> find(std::uint64_t vertex)
    {
        if (m_last < m_features.size() && holds(m_features[m_last], vertex))
            return m_last;
        if (m_ordered) {
            const auto after = std::upper_bound(m_features.begin(), m_features.end(), vertex,
                                                [](std::uint64_t value, const TileContentRange& feature) {
                                                    return value < feature.firstVertex;
                                                });
            if (after == m_features.begin() || !holds(*(after - 1), vertex))
                return std::nullopt;
            m_last = std::size_t(after - m_features.begin()) - 1;
            return m_last;
        }
        for (std::size_t k = 0; k < m_features.size(); ++k)
            if (holds(m_features[k], vertex))
                return k;
        return std::nullopt;
    }

private:
    static bool holds(const TileContentRange& feature, std::uint64_t vertex)
    {
        return vertex >= feature.firstVertex && vertex - feature.firstVertex < feature.vertexCount;
    }

    const std::vector<TileContentRange>& m_features;
    std::size_t m_last;
    bool m_ordered = true;
};

struct PickRay {
    float ox, oy, oz;
    float dx, dy, dz;
};

struct TriangleHit {
    double t;
    double u; // weight of the second vertex
    double v; // weight of the third vertex
};

// Möller-Trumbore in single precision: positions and numerators are floats,
// the quotients doubles. A hit on the triangle's pickable face inside
// [minDistance, maxDistance].
inline std::optional<TriangleHit> intersectTriangle(const TerrainVertex* v, float verticalScale, const PickRay& r,
                                               bool doubleSided, bool reversed, double minDistance,
                                               double maxDistance)
{
    const float ax = v[0].position[0], ay = v[0].position[1] * verticalScale, az = v[0].position[2];
    const float e1x = v[1].position[0] - ax, e1y = v[1].position[1] * verticalScale - ay, e1z = v[1].position[2] - az;
    const float e2x = v[2].position[0] - ax, e2y = v[2].position[1] * verticalScale - ay, e2z = v[2].position[2] - az;
    const float px = r.dy * e2z - r.dz * e2y;
    const float py = r.dz * e2x - r.dx * e2z;
    const float pz = r.dx * e2y - r.dy * e2x;
    const double det = double(e1x * px + e1y * py + e1z * pz);
    if (!(std::abs(det) >= kDeterminantEpsilon))
        return std::nullopt;
    const bool front = reversed ? det <= 0.0 : det > 0.0;
    if (!front && !doubleSided)
        return std::nullopt;
    const float sx = r.ox - ax, sy = r.oy - ay, sz = r.oz - az;
    const double u = double(sx * px + sy * py + sz * pz) / det;
    if (!(u >= 0.0 && u <= 1.0))
        return std::nullopt;
    const float qx = sy * e1z - sz * e1y;
    const float qy = sz * e1x - sx * e1z;
    const float qz = sx * e1y - sy * e1x;
    const double w = double(r.dx * qx + r.dy * qy + r.dz * qz) / det;
    if (!(w >= 0.0 && u + w <= 1.0))
        return std::nullopt;
    const double t = double(e2x * qx + e2y * qy + e2z * qz) / det;
    if (!(t >= minDistance && t <= maxDistance))
        return std::nullopt;
    return TriangleHit{t, u, w};
}

// The position of a vertex as the walk sees it.
std::array<double, 3> walkPosition(const TerrainVertex& vertex, float verticalScale)
{
    return {vertex.position[0], double(vertex.position[1] * verticalScale), vertex.position[2]};
}

} // namespace

int pickFlagBits(float value)
{
    if (!(value >= 0.0f && value < 2147483648.0f))
        return 0;
    return int(value);
}

int wrapTexelCoordinate(double coordinate, int size, int mode)
{
    if (size < 1 || !std::isfinite(coordinate))
        return 0;
    const double n = size;
    double result = 0.0;
    if (mode == 1) {
        result = coordinate;
    } else if (mode == 2) {
        const double period = 2.0 * n;
        double m = std::fmod(coordinate, period);
        if (m < 0.0)
            m += period;
        result = m >= n ? period - 1.0 - m : m;
    } else {
        double m = std::fmod(coordinate, n);
        if (m < 0.0)
            m += n;
        result = m;
    }
    // Clamped in double: the int conversion below is then always defined.
    return int(std::clamp(result, 0.0, n - 1.0));
}

float atlasTexelAlpha(const QImage& atlas, const QRect& region, int textureFlags, double x, double y)
{
    if (atlas.isNull() || region.width() < 1 || region.height() < 1)
        return 0.0f;
    const qint64 tx = qint64(wrapTexelCoordinate(x, region.width(), textureFlags & 3)) + region.x();
    const qint64 ty = qint64(wrapTexelCoordinate(y, region.height(), (textureFlags >> 2) & 3)) + region.y();
    if (tx < 0 || ty < 0 || tx >= atlas.width() || ty >= atlas.height())
        return 0.0f;
    return float(qAlpha(atlas.pixel(int(tx), int(ty)))) / 255.0f;
}

std::optional<std::pair<double, double>> projectedHitBarycentrics(const PlacedModel& model, std::uint64_t firstVertex,
                                                                  float verticalScale,
                                                                  const PickPixelProjection& projection)
{
    const std::optional<ScreenTriangle> screen = projectTriangle(model, firstVertex, verticalScale, projection);
    if (!screen)
        return std::nullopt;
    const std::array<double, 3> l = screenBarycentrics(*screen, projection.x, projection.y);
    const double m0 = l[0] / screen->w[0];
    const double m1 = l[1] / screen->w[1];
    const double m2 = l[2] / screen->w[2];
    const double sum = m0 + m1 + m2;
    if (!(std::abs(sum) >= kDeterminantEpsilon))
        return std::nullopt;
    const double u = m1 / sum;
    const double v = m2 / sum;
    if (!std::isfinite(u) || !std::isfinite(v))
        return std::nullopt;
    return std::make_pair(u, v);
}

std::optional<double> projectedTexelFootprint(const PlacedModel& model, std::uint64_t firstVertex, double u, double v,
                                              float verticalScale, const PickPixelProjection& projection,
                                              double regionWidth, double regionHeight)
{
    const std::optional<ScreenTriangle> screen = projectTriangle(model, firstVertex, verticalScale, projection);
    if (!screen)
        return std::nullopt;
    const ScreenTriangle& s = *screen;
    const double b[3] = {1.0 - u - v, u, v};
    double weight = 0.0, hx = 0.0, hy = 0.0;
    for (int k = 0; k < 3; ++k) {
        weight += b[k] * s.w[k];
        hx += b[k] * s.w[k] * s.x[k];
        hy += b[k] * s.w[k] * s.y[k];
    }
    if (!(std::abs(weight) >= kClipEpsilon))
        return std::nullopt;
    const double x = hx / weight;
    const double y = hy / weight;

    const TerrainVertex* vertices = &model.vertices[std::size_t(firstVertex)];
    // The perspective-correct texture coordinate at a screen position.
    const auto texcoordAt = [&](double px, double py) {
        const std::array<double, 3> l = screenBarycentrics(s, px, py);
        double sum = 0.0, tu = 0.0, tv = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double m = l[k] / s.w[k];
            sum += m;
            tu += m * vertices[k].texcoord[0];
            tv += m * vertices[k].texcoord[1];
        }
        return std::array<double, 2>{tu / sum, tv / sum};
    };
    const double x0 = 2.0 * std::floor(x / 2.0) + 0.5;
    const double y0 = 2.0 * std::floor(y / 2.0) + 0.5;
    const double xh = std::floor(x) + 0.5;
    const double yh = std::floor(y) + 0.5;
    const std::array<double, 2> left = texcoordAt(x0, yh);
    const std::array<double, 2> right = texcoordAt(x0 + 1.0, yh);
    const std::array<double, 2> top = texcoordAt(xh, y0);
    const std::array<double, 2> bottom = texcoordAt(xh, y0 + 1.0);
    const double horizontal = std::hypot((right[0] - left[0]) * regionWidth, (right[1] - left[1]) * regionHeight);
    const double vertical = std::hypot((bottom[0] - top[0]) * regionWidth, (bottom[1] - top[1]) * regionHeight);
    const double footprint = std::max(horizontal, vertical);
    if (!std::isfinite(footprint))
        return std::nullopt;
    return footprint;
}

bool acceptMaterialHit(const PlacedModel& model, const ModelMaterialInstance& material, std::uint64_t firstVertex,
                       double u, double v, const PickPixelProjection* projection, float verticalScale)
{
    const int flags = pickFlagBits(material.flags);
    const bool blended = (flags & ModelMaterialInstance::Blended) != 0;
    if (material.alphaCutoff < 0.0f && !blended)
        return true;
    if (!triangleFits(model, firstVertex))
        return false;
    const bool projected = projection && projection->enabled;
    if (projected) {
        if (const auto barycentrics = projectedHitBarycentrics(model, firstVertex, verticalScale, *projection)) {
            u = barycentrics->first;
            v = barycentrics->second;
        }
    }
    const double w = 1.0 - u - v;
    const TerrainVertex* t = &model.vertices[std::size_t(firstVertex)];
    const double opacity = ((double(vertexOpacity(t[1])) * u + double(vertexOpacity(t[0])) * w)
                            + double(vertexOpacity(t[2])) * v)
        * double(material.baseColorFactor[3]);

    const ModelTextureSlot& slot = material.textures[ModelMaterialInstance::BaseColor];
    if (!(flags & ModelMaterialInstance::Textured) || slot.w < 1.0f)
        return passesOpacityTest(opacity, blended, material.alphaCutoff);

    const std::optional<int> rx = regionInt(slot.x);
    const std::optional<int> ry = regionInt(slot.y);
    const std::optional<int> rw = regionInt(slot.w);
    const std::optional<int> rh = regionInt(slot.h);
    if (!rx || !ry || !rw || !rh || !model.materials)
        return false;
    const QImage& atlas = model.materials->atlas;
    if (atlas.isNull() || *rw <= 0 || *rh <= 0 || *rx < 0 || *ry < 0 || *rw > atlas.width() - *rx
        || *rh > atlas.height() - *ry)
        return false;
    const double s = ((double(t[1].texcoord[0]) * u + double(t[0].texcoord[0]) * w) + double(t[2].texcoord[0]) * v)
        * double(*rw);
    const double r = ((double(t[1].texcoord[1]) * u + double(t[0].texcoord[1]) * w) + double(t[2].texcoord[1]) * v)
        * double(*rh);
    if (!std::isfinite(s) || !std::isfinite(r))
        return false;

    const QRect region(*rx, *ry, *rw, *rh);
    const int textureFlags = pickFlagBits(slot.samplerCode);
    const auto alpha = [&](double x, double y) { return double(atlasTexelAlpha(atlas, region, textureFlags, x, y)); };
    const auto nearest = [&] { return alpha(std::floor(s), std::floor(r)); };
    const auto bilinear = [&] {
        const double s0 = std::floor(s - 0.5);
        const double fs = s - 0.5 - s0;
        const double r0 = std::floor(r - 0.5);
        const double fr = r - 0.5 - r0;
        return alpha(s0, r0) * (1.0 - fs) * (1.0 - fr) + alpha(s0 + 1.0, r0) * fs * (1.0 - fr)
            + alpha(s0, r0 + 1.0) * (1.0 - fs) * fr + alpha(s0 + 1.0, r0 + 1.0) * fs * fr;
    };
    const bool magnifyNearest = (textureFlags & kMagnifyNearest) != 0;
    const bool minifyNearest = (textureFlags & kMinifyNearest) != 0;
    if (magnifyNearest == minifyNearest)
        return passesOpacityTest((magnifyNearest ? nearest() : bilinear()) * opacity, blended, material.alphaCutoff);
    if (projected) {
        if (const auto footprint = projectedTexelFootprint(model, firstVertex, u, v, verticalScale, *projection,
                                                           double(*rw), double(*rh))) {
            const bool useNearest = *footprint > 1.0 ? minifyNearest : magnifyNearest;
            return passesOpacityTest((useNearest ? nearest() : bilinear()) * opacity, blended, material.alphaCutoff);
        }
    }
    // Without a footprint the GPU's choice is unknown: both samples must pass.
    return passesOpacityTest(nearest() * opacity, blended, material.alphaCutoff)
        && passesOpacityTest(bilinear() * opacity, blended, material.alphaCutoff);
}

PlacedModelPick pickPlacedModel(const PlacedModel& model, const Vec3f& origin, const Vec3f& direction,
                                double minDistance, double maxDistance, float verticalScale,
                                PickedVertex* pickedVertex, const TileFeatureStyle& style,
                                const PickPixelProjection* projection, const PickTriangleFilter& filter)
{
    if (pickedVertex)
        pickedVertex->found = false;
    PlacedModelPick result;
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!model.materials || !(length > 0.0f) || !std::isfinite(length) || !(verticalScale > 0.0f)
        || !std::isfinite(verticalScale))
        return result;
    if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || !(maxDistance > 0.0))
        return result;
    const PickRay ray{origin.x, origin.y, origin.z, direction.x / length, direction.y / length,
                      direction.z / length};

    const ModelMaterials& materials = *model.materials;
    const std::uint64_t vertexCount = model.vertices.size();
    const TerrainVertex* vertices = model.vertices.data();
    FeatureLookup features(model.tileContents);
    const bool styled = style.isActive();
    double best = 0.0;
    std::uint64_t bestFirst = 0;

    for (const ModelMaterialRange& range : materials.ranges) {
        const ModelMaterialInstance& material = materials.instances.at(range.materialIndex);
        const int flags = pickFlagBits(material.flags);
        // 64-bit: 32-bit range sums wrap near 2^32 and would walk off the list.
        const std::uint64_t first = range.firstVertex;
        const std::uint64_t end = first + std::uint64_t(range.vertexCount);
        if ((flags & ModelMaterialInstance::PointMaterial) || first + 2 >= vertexCount)
            continue;
        const bool doubleSided = (flags & ModelMaterialInstance::DoubleSided) != 0;
        const bool reversed = (flags & ModelMaterialInstance::Mirrored) != 0;
        std::uint64_t i = first;
        if (filter.enabled) {
            // The one triangle of the range, if any, whose index is the filter's.
            if (filter.triangle > (std::numeric_limits<std::uint64_t>::max() - 2) / 3)
                continue;
            const std::uint64_t low = filter.triangle * 3;
            if (low > first)
                i = first + (low - first + 2) / 3 * 3;
            if (i / 3 != filter.triangle)
                continue;
        }
        for (; i + 2 < end && i + 2 < vertexCount; i += 3) {
            if (filter.enabled && i / 3 != filter.triangle)
                break;
            const TerrainVertex* triangle = vertices + i;
            const std::optional<TriangleHit> hit
                = intersectTriangle(triangle, verticalScale, ray, doubleSided, reversed, minDistance, maxDistance);
            if (!hit || (result.hit && best <= hit->t))
                continue;
            if (styled && !tileTriangleStyle(model, std::size_t(i), style).visible)
                continue;
            const std::optional<std::uint64_t> feature = features.find(i);
            if (!feature)
                continue;
            if (!filter.enabled && !acceptMaterialHit(model, material, i, hit->u, hit->v, projection, verticalScale))
                continue;
            best = hit->t;
            bestFirst = i;
            result.hit = true;
            result.featureIndex = *feature;
        }
    }
    if (!result.hit)
        return result;
    result.distance = best;
    if (pickedVertex) {
        const std::array<double, 3> p = {double(ray.ox) + double(ray.dx) * best, double(ray.oy) + double(ray.dy) * best,
                                         double(ray.oz) + double(ray.dz) * best};
        const auto squared = [&](std::uint64_t index) {
            const std::array<double, 3> q = walkPosition(vertices[index], verticalScale);
            return (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
        };
        std::uint64_t nearest = bestFirst;
        double nearestDistance = squared(bestFirst);
        for (std::uint64_t k = 1; k < 3; ++k) {
            const double d = squared(bestFirst + k);
            if (d < nearestDistance) {
                nearest = bestFirst + k;
                nearestDistance = d;
            }
        }
        pickedVertex->vertex = nearest;
        pickedVertex->found = true;
    }
    return result;
}

} // namespace Vantrel3D
