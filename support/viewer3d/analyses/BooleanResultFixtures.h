#pragma once

#include "viewer3d/analyses/ValidatedBooleanResult.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vantrel3DTest {

// A closed triangle mesh as a worker would return it.
struct BooleanMesh {
    std::vector<Vantrel3D::Vec3d> positions;
    std::vector<std::array<std::uint64_t, 3>> triangles;

    // Axis-aligned cube with outward faces (or inward when `inward`).
    BooleanMesh& cube(Vantrel3D::Vec3d low, double side, bool inward = false)
    {
        const std::uint64_t base = positions.size();
        for (int i = 0; i < 8; ++i) {
            const double x = (i == 1 || i == 2 || i == 5 || i == 6) ? side : 0.0;
            const double y = (i == 2 || i == 3 || i == 6 || i == 7) ? side : 0.0;
            const double z = i >= 4 ? side : 0.0;
            positions.push_back({low.x + x, low.y + y, low.z + z});
        }
        static constexpr std::array<std::array<std::uint64_t, 3>, 12> faces {{{0, 2, 1}, {0, 3, 2}, {4, 5, 6},
            {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}}};
        for (const auto& f : faces) {
            if (inward)
                triangles.push_back({base + f[0], base + f[2], base + f[1]});
            else
                triangles.push_back({base + f[0], base + f[1], base + f[2]});
        }
        return *this;
    }

    // A closed UV sphere of 2 * slices * (stacks - 1) triangles, outward.
    BooleanMesh& sphere(double radius, int slices, int stacks)
    {
        const double pi = std::acos(-1.0);
        const std::uint64_t base = positions.size();
        positions.push_back({0, 0, radius});
        for (int s = 1; s < stacks; ++s) {
            const double polar = pi * s / stacks;
            for (int k = 0; k < slices; ++k) {
                const double azimuth = 2.0 * pi * k / slices;
                positions.push_back({radius * std::sin(polar) * std::cos(azimuth),
                    radius * std::sin(polar) * std::sin(azimuth), radius * std::cos(polar)});
            }
        }
        positions.push_back({0, 0, -radius});
        const std::uint64_t south = positions.size() - 1;
        const auto ring = [&](int s, int k) {
            return base + 1 + static_cast<std::uint64_t>((s - 1) * slices + (k % slices));
        };
        for (int k = 0; k < slices; ++k)
            triangles.push_back({base, ring(1, k), ring(1, k + 1)});
        for (int s = 1; s + 1 < stacks; ++s) {
            for (int k = 0; k < slices; ++k) {
                triangles.push_back({ring(s, k), ring(s + 1, k), ring(s + 1, k + 1)});
                triangles.push_back({ring(s, k), ring(s + 1, k + 1), ring(s, k + 1)});
            }
        }
        for (int k = 0; k < slices; ++k)
            triangles.push_back({south, ring(stacks - 1, k + 1), ring(stacks - 1, k)});
        return *this;
    }
};

inline Vantrel3D::BooleanResultExpectation booleanExpectation(
    const QString& operation, std::uint64_t countA, std::uint64_t countB, bool features)
{
    Vantrel3D::BooleanResultExpectation expectation;
    expectation.operation = operation;
    expectation.origin = {1001.25, -2002.5, 35.125};
    expectation.sources[0].sha256 = QString(64, QLatin1Char('a'));
    expectation.sources[0].count = countA;
    expectation.sources[1].sha256 = QString(63, QLatin1Char('0')) + QLatin1Char('b');
    expectation.sources[1].count = countB;
    if (features) {
        for (std::uint64_t t = 0; t < countA; ++t)
            expectation.sources[0].features.emplace_back(QStringLiteral("layer-a"), QStringLiteral("A%1").arg(t % 3));
        for (std::uint64_t t = 0; t < countB; ++t)
            expectation.sources[1].features.emplace_back(QStringLiteral("layer-b"), QStringLiteral("B"));
    }
    return expectation;
}

// The result document a faithful worker writes for `mesh`: its first
// `expectation.sources[0].count` triangles come from A (in order), the rest
// from B.
inline QJsonObject booleanResultObject(
    const BooleanMesh& mesh, const Vantrel3D::BooleanResultExpectation& expectation, double volume)
{
    QJsonArray positions;
    for (const Vantrel3D::Vec3d& p : mesh.positions)
        positions.append(QJsonArray{p.x, p.y, p.z});
    QJsonArray triangles;
    QJsonArray provenance;
    const std::uint64_t countA = expectation.sources[0].count;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        triangles.append(QJsonArray{static_cast<qint64>(tri[0]), static_cast<qint64>(tri[1]), static_cast<qint64>(tri[2])});
        const bool b = t >= countA;
        const std::uint64_t source = b ? t - countA : t;
        QJsonObject entry{{"operand", b ? "B" : "A"}, {"sourceTriangle", static_cast<qint64>(source)},
            {"reversed", b && expectation.operation == QLatin1String("difference")}};
        const auto& features = expectation.sources[b ? 1 : 0].features;
        if (!features.empty())
            entry.insert("sourceFeature",
                QJsonObject{{"layerId", features[source].first}, {"featureId", features[source].second}});
        provenance.append(entry);
    }
    const Vantrel3D::Vec3d& o = expectation.origin;
    return QJsonObject{{"schema", "vantrel.validated-mesh-boolean/2"}, {"backend", "Manifold 3.5.3"},
        {"operation", expectation.operation}, {"origin", QJsonArray{o.x, o.y, o.z}},
        {"sources", QJsonArray{QJsonObject{{"operand", "A"}, {"sha256", expectation.sources[0].sha256}},
                        QJsonObject{{"operand", "B"}, {"sha256", expectation.sources[1].sha256}}}},
        {"empty", false}, {"volumeCubicMetres", volume},
        {"geometry", QJsonObject{{"positions", positions}, {"triangles", triangles}}},
        {"triangleProvenance", provenance},
        {"outputValidation", QJsonObject{{"status", "oriented-solid-boundary"},
                                 {"shellRule", "even-odd-outward-material"}, {"shellRolesValidated", true}}}};
}

inline QByteArray booleanResultBytes(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace Vantrel3DTest
