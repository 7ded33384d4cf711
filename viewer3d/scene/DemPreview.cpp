#include "viewer3d/scene/DemPreview.h"

#include "viewer3d/scene/TerrainLoadingSupport.h"
#include "viewer3d/scene/TerrainMesh.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

namespace Vantrel3D {

namespace {

using Vantrel::Formats::Common::Gdal::GdalElevationMetadata;
using Vantrel::Formats::Common::Gdal::GdalRasterWindowRequest;

constexpr std::int64_t kPreviewSamples = 256;
constexpr double kPreviewHeight = 0.6;

// floor(size * 256 / longest) in exact integer arithmetic: the same quotient
// in floating point lands just below a whole number for many sizes.
int previewSampleCount(int size, int longest)
{
    if (longest <= kPreviewSamples)
        return size;
    return std::max(2, int(std::int64_t(size) * kPreviewSamples / longest));
}

Vec3f demFlatNormal(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2)
{
    const Vec3f a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec3f b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    Vec3f n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length >= 1e-5f))
        return {};
    n = {n.x / length, n.y / length, n.z / length};
    if (n.y < 0.0f)
        n = {-n.x, -n.y, -n.z};
    return n;
}

void appendDemVertex(TerrainMesh& mesh, const Vec3f& position, const Vec3f& normal)
{
    TerrainVertex vertex;
    vertex.position[0] = position.x;
    vertex.position[1] = position.y;
    vertex.position[2] = position.z;
    vertex.normal[0] = normal.x;
    vertex.normal[1] = normal.y;
    vertex.normal[2] = normal.z;
    mesh.vertices.push_back(vertex);
}

bool loadDemPreview(const QString& path, TerrainMesh& mesh, QString& description, QString& error)
{
    const auto provider = createElevationProvider();
    if (!provider->open(path, 1, &error))
        return false;
    const GdalElevationMetadata metadata = provider->metadata();
    const int width = metadata.width;
    const int height = metadata.height;
    if (width < 2 || height < 2) {
        error = QStringLiteral("A DEM must have at least 2 x 2 samples.");
        return false;
    }
    const int longest = std::max(width, height);
    const int nc = previewSampleCount(width, longest);
    const int nr = previewSampleCount(height, longest);

    GdalRasterWindowRequest request;
    request.width = width;
    request.height = height;
    request.outputWidth = nc;
    request.outputHeight = nr;
    request.overviewLevel = -2;
    QList<float> samples = provider->readWindow(request, &error);
    if (samples.size() != qsizetype(nc) * nr)
        return false;
    provider->close();

    if (metadata.hasNoData) {
        for (float& sample : samples) {
            if (sample == metadata.noDataValue)
                sample = std::numeric_limits<float>::quiet_NaN();
        }
    }
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    bool anyFinite = false;
    for (const float sample : samples) {
        if (!std::isfinite(sample))
            continue;
        anyFinite = true;
        minimum = std::min(minimum, double(sample));
        maximum = std::max(maximum, double(sample));
    }
    if (!anyFinite) {
        error = QStringLiteral("DEM contains no valid elevation samples.");
        return false;
    }
    const double range = maximum - minimum;

    TerrainMesh built;
    const std::uint64_t cells = std::uint64_t(nr - 1) * std::uint64_t(nc - 1);
    reserveTerrainVertices(built, 6 * cells);
    const float span = float(std::max(nc - 1, nr - 1));
    const auto sampleAt = [&](int c, int r) { return samples[qsizetype(r) * nc + c]; };
    const auto positionAt = [&](int c, int r) {
        const double y = range > 0.0 ? (double(sampleAt(c, r)) - minimum) / range * kPreviewHeight : 0.0;
        return Vec3f{float(2 * c - (nc - 1)) / span, float(y), float(2 * r - (nr - 1)) / span};
    };
    const auto emitTriangle = [&](int c0, int r0, int c1, int r1, int c2, int r2) {
        if (!std::isfinite(sampleAt(c0, r0)) || !std::isfinite(sampleAt(c1, r1)) || !std::isfinite(sampleAt(c2, r2)))
            return;
        const Vec3f p0 = positionAt(c0, r0);
        const Vec3f p1 = positionAt(c1, r1);
        const Vec3f p2 = positionAt(c2, r2);
        const Vec3f normal = demFlatNormal(p0, p1, p2);
        appendDemVertex(built, p0, normal);
        appendDemVertex(built, p1, normal);
        appendDemVertex(built, p2, normal);
    };
    for (int r = 0; r + 1 < nr; ++r) {
        for (int c = 0; c + 1 < nc; ++c) {
            emitTriangle(c, r, c + 1, r, c, r + 1);
            emitTriangle(c + 1, r, c + 1, r + 1, c, r + 1);
        }
    }
    if (built.vertices.empty()) {
        error = QStringLiteral("DEM has no valid terrain triangles.");
        return false;
    }
    QString text = QStringLiteral("%1 | %2 | %3 x %4 preview | elevation %5 .. %6 | normalized height")
                       .arg(QFileInfo(path).fileName(), metadata.driverName)
                       .arg(nc)
                       .arg(nr)
                       .arg(minimum)
                       .arg(maximum);
    mesh = std::move(built);
    description = std::move(text);
    return true;
}

} // namespace

bool loadDem(const QString& path, TerrainMesh& mesh, QString& description, QString& error)
{
    try {
        return loadDemPreview(path, mesh, description, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace Vantrel3D
