#include "viewer3d/analyses/SolidSnapshot.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr std::size_t kSolidSnapshotPositions = 30000;
constexpr std::size_t kSolidSnapshotTriangles = 10000;
constexpr qsizetype kSolidSnapshotBytes = 16777216;

void solidSnapshotPoll(const std::function<void()>& cancel)
{
    if (cancel)
        cancel();
}

void appendSolidIndex(QByteArray& out, std::uint64_t value)
{
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<qsizetype>(written.ptr - text));
}

} // namespace

namespace solid_detail {

// Negative zero is written as -0.0: JSON readers take "-0" for the integer 0.
void appendSolidNumber(QByteArray& out, double value)
{
    if (value == 0.0 && std::signbit(value)) {
        out.append("-0.0");
        return;
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<qsizetype>(written.ptr - text));
}

} // namespace solid_detail

using solid_detail::appendSolidNumber;

QByteArray snapshotSolidGeometry3D(const Geometry3D& geometry, const std::function<void()>& cancel)
{
    solidSnapshotPoll(cancel);
    if (geometry.kind != Geometry3DKind::Solid)
        throw std::invalid_argument("Exact solid query requires explicit Solid operands");
    const std::size_t count = geometry.positions.size();
    if (count < 1 || count > kSolidSnapshotPositions)
        throw std::invalid_argument("Solid snapshot requires 1..30000 positions");
    if (geometry.triangles.empty() || geometry.triangles.size() > kSolidSnapshotTriangles)
        throw std::invalid_argument("Solid snapshot requires 1..10000 triangles");

    QByteArray out;
    out.reserve(static_cast<qsizetype>(count * 64 + geometry.triangles.size() * 24 + 32));
    out.append("{\"positions\":[");
    for (std::size_t p = 0; p < count; ++p) {
        solidSnapshotPoll(cancel);
        const Vec3d& v = geometry.positions[p];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            throw std::invalid_argument("Non-finite solid coordinate");
        out.append(p == 0 ? "[" : ",[");
        appendSolidNumber(out, v.x);
        out.append(',');
        appendSolidNumber(out, v.y);
        out.append(',');
        appendSolidNumber(out, v.z);
        out.append(']');
    }
    out.append("],\"triangles\":[");
    for (std::size_t t = 0; t < geometry.triangles.size(); ++t) {
        solidSnapshotPoll(cancel);
        const auto& triangle = geometry.triangles[t];
        if (triangle[0] >= count || triangle[1] >= count || triangle[2] >= count)
            throw std::invalid_argument("Solid triangle index outside positions");
        if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[2] == triangle[0])
            throw std::invalid_argument("Repeated solid triangle index");
        out.append(t == 0 ? "[" : ",[");
        appendSolidIndex(out, triangle[0]);
        out.append(',');
        appendSolidIndex(out, triangle[1]);
        out.append(',');
        appendSolidIndex(out, triangle[2]);
        out.append(']');
    }
    out.append("]}");
    if (out.size() > kSolidSnapshotBytes)
        throw std::invalid_argument("Solid snapshot exceeds 16 MiB");
    return out;
}

} // namespace Vantrel3D
