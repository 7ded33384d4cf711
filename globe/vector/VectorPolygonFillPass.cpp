#include "globe/vector/VectorPolygonFillPass.h"

#include "globe/vector/VectorCategories.h"
#include "globe/vector/VectorPolygonFill.h"
#include "globe/vector/VectorPolygonLod.h"
#include "globe/vector/VectorPresentationTestHooks.h"
#include "globe/vector/VectorProgress.h"
#include "globe/vector/VectorSourceSession.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

namespace {

// The session's polygon reader takes at most this many ids a page.
constexpr qsizetype polygonPageIds = 256;

class FillPass {
public:
    FillPass(const VectorImportResult& result, const std::atomic<bool>& cancel, QString& error,
        const VectorFillContext& context)
        : m_result(result)
        , m_cancel(cancel)
        , m_error(error)
        , m_context(context)
    {
    }

    bool run(const std::vector<VectorPolygon>& polygons)
    {
        m_error.clear();
        for (const VectorPolygon& polygon : polygons) {
            if (m_cancel.load()) {
                m_error = cancelledText();
                return false;
            }
            if (polygon.deferred) {
                bool ok = false;
                const int id = polygon.key.toInt(&ok, 10);
                if (!ok || id < 0) {
                    m_error = QStringLiteral("Invalid deferred polygon record ID.");
                    return false;
                }
                m_pending.append(id);
                if (m_pending.size() == polygonPageIds && !flush()) {
                    return false;
                }
                continue;
            }
            if (!flush() || !fill(polygon)) {
                return false;
            }
        }
        return flush();
    }

private:
    bool flush()
    {
        if (m_pending.isEmpty()) {
            return true;
        }
        if (!m_result.session) {
            m_error = QStringLiteral("Deferred polygon source is unavailable.");
            return false;
        }
        if (VectorPresentationTestHooks::beforePolygonPage) {
            VectorPresentationTestHooks::beforePolygonPage(m_pending);
        }
        const std::vector<VectorPolygon> page = m_result.session->readPolygonPage(m_pending, m_cancel, m_error);
        if (!m_error.isEmpty()) {
            return false;
        }
        for (const VectorPolygon& polygon : page) {
            if (m_cancel.load()) {
                m_error = cancelledText();
                return false;
            }
            if (!fill(polygon)) {
                return false;
            }
        }
        m_pending.clear();
        return true;
    }

    bool fill(const VectorPolygon& polygon)
    {
        if (m_cancel.load()) {
            m_error = cancelledText();
            return false;
        }
        const QColor colour = vectorFeatureColor(
            m_context.categoryField, m_context.baseColor, m_result, m_context.categories, polygon.key);
        const double tolerance = m_result.renderToleranceMetres;
        if (!m_result.lodPolygons.empty() || !(tolerance > 0.0)) {
            return appendVectorPolygonFill(*m_context.mesh, polygon, colour, m_error, &m_cancel);
        }
        // The reduced copy is paid for until its fill is appended.
        std::uint64_t points = 0;
        for (const auto& ring : polygon.rings) {
            points += static_cast<std::uint64_t>(ring.size());
        }
        const auto root = VectorSourceCacheBudget::sharedCpuRoot();
        const auto lease = root->tryAcquire(4096 + 152 * static_cast<std::uint64_t>(polygon.rings.size()) + 24 * points);
        if (!lease) {
            m_error = QStringLiteral("Polygon fill LOD output CPU admission denied.");
            return false;
        }
        const VectorPolygon reduced = vectorPolygonLod(polygon, tolerance, root);
        return appendVectorPolygonFill(*m_context.mesh, reduced, colour, m_error, &m_cancel);
    }

    const VectorImportResult& m_result;
    const std::atomic<bool>& m_cancel;
    QString& m_error;
    const VectorFillContext& m_context;
    QList<int> m_pending;
};

} // namespace

bool runVectorPolygonFillPass(const VectorImportResult& result, const std::vector<VectorPolygon>& polygons,
    const std::atomic<bool>& cancel, QString& error, const VectorFillContext& context)
{
    return FillPass(result, cancel, error, context).run(polygons);
}

} // namespace Vantrel3D::GlobeRuntime
