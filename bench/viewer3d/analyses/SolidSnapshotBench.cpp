// Snapshot of a 10,000-triangle solid (a closed UV sphere of 100 slices and
// 51 stacks, 5,002 positions, off-grid coordinates) beside the floor: the
// same positions and triangles put into QJsonArrays by hand and written by
// QJsonDocument::toJson(Compact), without any checks.
#include "viewer3d/analyses/SolidSnapshot.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const Vantrel3D::Geometry3D& solidSnapshotBenchSphere()
{
    static const Vantrel3D::Geometry3D sphere = [] {
        constexpr int slices = 100;
        constexpr int stacks = 51;
        const double pi = std::acos(-1.0);
        const double radius = 25.0;
        const Vantrel3D::Vec3d centre {512345.678, 5401234.567, 312.25};
        Vantrel3D::Geometry3D g {Vantrel3D::Geometry3DKind::Solid, {}, {}};
        g.positions.push_back({centre.x, centre.y, centre.z + radius});
        for (int s = 1; s < stacks; ++s) {
            const double polar = pi * s / stacks;
            for (int k = 0; k < slices; ++k) {
                const double azimuth = 2.0 * pi * k / slices;
                g.positions.push_back({centre.x + radius * std::sin(polar) * std::cos(azimuth),
                    centre.y + radius * std::sin(polar) * std::sin(azimuth), centre.z + radius * std::cos(polar)});
            }
        }
        g.positions.push_back({centre.x, centre.y, centre.z - radius});
        const std::uint64_t south = g.positions.size() - 1;
        const auto ring = [](int s, int k) { return static_cast<std::uint64_t>(1 + (s - 1) * slices + (k % slices)); };
        for (int k = 0; k < slices; ++k)
            g.triangles.push_back({0, ring(1, k), ring(1, k + 1)});
        for (int s = 1; s + 1 < stacks; ++s) {
            for (int k = 0; k < slices; ++k) {
                g.triangles.push_back({ring(s, k), ring(s + 1, k), ring(s + 1, k + 1)});
                g.triangles.push_back({ring(s, k), ring(s + 1, k + 1), ring(s, k + 1)});
            }
        }
        for (int k = 0; k < slices; ++k)
            g.triangles.push_back({south, ring(stacks - 1, k + 1), ring(stacks - 1, k)});
        return g;
    }();
    return sphere;
}

void BM_SnapshotSolidGeometry3D(benchmark::State& state)
{
    const Vantrel3D::Geometry3D& sphere = solidSnapshotBenchSphere();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray snapshot = Vantrel3D::snapshotSolidGeometry3D(sphere, {});
        bytes = static_cast<std::size_t>(snapshot.size());
        benchmark::DoNotOptimize(snapshot.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sphere.triangles.size()));
}
BENCHMARK(BM_SnapshotSolidGeometry3D)->Unit(benchmark::kMillisecond);

void BM_QJsonDocumentCompactFloor(benchmark::State& state)
{
    const Vantrel3D::Geometry3D& sphere = solidSnapshotBenchSphere();
    std::size_t bytes = 0;
    for (auto _ : state) {
        QJsonArray positions;
        for (const Vantrel3D::Vec3d& p : sphere.positions)
            positions.append(QJsonArray {p.x, p.y, p.z});
        QJsonArray triangles;
        for (const auto& t : sphere.triangles)
            triangles.append(QJsonArray {static_cast<qint64>(t[0]), static_cast<qint64>(t[1]), static_cast<qint64>(t[2])});
        const QByteArray json = QJsonDocument(QJsonObject {{QStringLiteral("positions"), positions},
                                                  {QStringLiteral("triangles"), triangles}})
                                    .toJson(QJsonDocument::Compact);
        bytes = static_cast<std::size_t>(json.size());
        benchmark::DoNotOptimize(json.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sphere.triangles.size()));
}
BENCHMARK(BM_QJsonDocumentCompactFloor)->Unit(benchmark::kMillisecond);

} // namespace
