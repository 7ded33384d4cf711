#include "viewer3d/geometry/SurfaceGeometryAnalysis3D.h"

#include "viewer3d/geometry/CancelPoll3D.h"
#include "viewer3d/geometry/GeometryPrimitives3D.h"
#include "viewer3d/geometry/GuardedArithmetic3D.h"
#include "viewer3d/geometry/SurfaceContactFinder3D.h"
#include "viewer3d/geometry/SurfaceTopologyAnalysis3D.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace Vantrel3D {

namespace G = Guarded;

namespace {

using Index = std::uint64_t;

constexpr std::uint64_t contactRecordLimit = 200;
constexpr std::size_t componentLimit = 256;

bool boxInside(const SurfaceComponent3D::Bounds& inner, const SurfaceComponent3D::Bounds& outer)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z
        && inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

Vec3d unitFrom(const Vec3d& p, const Vec3d& vertex)
{
    const Vec3d r = G::sub(vertex, p);
    return G::scale(r, 1.0 / G::length(r));
}

class NestingDiagnostic {
public:
    NestingDiagnostic(SurfaceTopology3D& report, const Geometry3D& surface, const GeometryRelationOptions3D& options,
        std::uint64_t workBudget)
        : m_report(report)
        , m_surface(surface)
        , m_options(options)
        , m_workBudget(workBudget)
        , m_trianglesOf(report.components.size())
        , m_containers(report.components.size())
    {
    }

    // The status text; fills depths and parents only when complete.
    std::string run()
    {
        for (Index t = 0; t < m_report.triangleComponents.size(); ++t) {
            poll();
            m_trianglesOf[m_report.triangleComponents[t]].push_back(t);
        }
        if (auto stop = containment()) {
            return *stop;
        }
        if (auto stop = chainCheck()) {
            return *stop;
        }
        for (std::size_t c = 0; c < m_containers.size(); ++c) {
            poll();
            SurfaceComponent3D& component = m_report.components[c];
            component.nestingDepth = m_containers[c].size();
            if (!m_containers[c].empty()) {
                component.parentComponentIndex = m_containers[c].back();
            }
        }
        return "diagnostic-complete";
    }

private:
    void poll() const { pollCancel3D(m_options.cancel); }

    bool spend()
    {
        if (m_report.nestingWork == m_workBudget) {
            return false;
        }
        ++m_report.nestingWork;
        return true;
    }

    std::optional<std::string> containment()
    {
        const auto& components = m_report.components;
        for (Index i = 0; i < components.size(); ++i) {
            for (Index j = 0; j < components.size(); ++j) {
                poll();
                if (j == i) {
                    continue;
                }
                if (!spend()) {
                    return "work-budget-exceeded";
                }
                if (!boxInside(components[i].boundsEnuMetres, components[j].boundsEnuMetres)) {
                    continue;
                }
                const Vec3d& p = m_surface.positions[m_surface.triangles[components[i].firstTriangleIndex][0]];
                double sum = 0.0;
                double compensation = 0.0;
                for (const Index t : m_trianglesOf[j]) {
                    poll();
                    if (!spend()) {
                        return "work-budget-exceeded";
                    }
                    if (pointPrimitiveDistance3D(p, primitive3D(m_surface, t)) <= m_options.tolerance) {
                        return "ambiguous-boundary";
                    }
                    const auto angle = solidAngle(p, t);
                    if (!angle) {
                        return "ambiguous-winding";
                    }
                    const double y = *angle - compensation;
                    const double next = sum + y;
                    compensation = (next - sum) - y;
                    sum = next;
                }
                const double w = std::fabs(sum / (4.0 * std::acos(-1.0)));
                if (std::fabs(w - 1.0) < 1e-6) {
                    m_containers[i].push_back(j);
                } else if (!G::finite(w) || w > 1e-6) {
                    return "ambiguous-winding";
                }
            }
        }
        return std::nullopt;
    }

    // Van Oosterom-Strackee; empty when the triangle is seen edge-on from p.
    std::optional<double> solidAngle(const Vec3d& p, Index t) const
    {
        const auto& triangle = m_surface.triangles[t];
        const Vec3d a = unitFrom(p, m_surface.positions[triangle[0]]);
        const Vec3d b = unitFrom(p, m_surface.positions[triangle[1]]);
        const Vec3d c = unitFrom(p, m_surface.positions[triangle[2]]);
        const double numerator = G::dot(a, G::cross(b, c));
        const double denominator = ((G::dot(a, b) + 1.0) + G::dot(b, c)) + G::dot(c, a);
        if (std::fabs(numerator) < 1e-15 && std::fabs(denominator) < 1e-15) {
            return std::nullopt;
        }
        return 2.0 * std::atan2(numerator, denominator);
    }

    // The shells around each component must form one nested chain.
    std::optional<std::string> chainCheck()
    {
        for (auto& containers : m_containers) {
            poll();
            std::stable_sort(containers.begin(), containers.end(),
                [&](Index l, Index r) { return m_containers[l].size() < m_containers[r].size(); });
            for (std::size_t k = 0; k < containers.size(); ++k) {
                poll();
                if (!spend()) {
                    return "work-budget-exceeded";
                }
                const auto& outer = m_containers[containers[k]];
                if (outer.size() != k) {
                    return "inconsistent-containment";
                }
                for (std::size_t m = 0; m < k; ++m) {
                    poll();
                    if (!spend()) {
                        return "work-budget-exceeded";
                    }
                    if (std::find(outer.begin(), outer.end(), containers[m]) == outer.end()) {
                        return "inconsistent-containment";
                    }
                }
            }
        }
        return std::nullopt;
    }

    SurfaceTopology3D& m_report;
    const Geometry3D& m_surface;
    const GeometryRelationOptions3D& m_options;
    std::uint64_t m_workBudget;
    std::vector<std::vector<Index>> m_trianglesOf;
    std::vector<std::vector<Index>> m_containers;
};

} // namespace

SurfaceTopology3D inspectSurfaceGeometry3D(const Geometry3D& surface, const GeometryRelationOptions3D& options,
    std::uint64_t workBudget, std::uint64_t triangleBudget)
{
    SurfaceTopology3D report = inspectSurfaceTopology3D(surface, triangleBudget, options.cancel);
    report.surfaceContacts = inspectSurfaceContacts3D(surface, options, contactRecordLimit, triangleBudget);
    const SurfaceContacts3D& contacts = *report.surfaceContacts;
    if (!report.validation.edgeClosed || !report.vertexManifold) {
        report.nestingStatus = "requires-closed-manifold";
    } else if (!contacts.complete) {
        report.nestingStatus = "contact-scan-incomplete";
    } else if (contacts.contactPairs != 0) {
        report.nestingStatus = "contact-candidates-present";
    } else if (report.components.size() > componentLimit) {
        report.nestingStatus = "component-budget-exceeded";
    } else {
        report.nestingStatus = NestingDiagnostic(report, surface, options, workBudget).run();
    }
    return report;
}

} // namespace Vantrel3D
