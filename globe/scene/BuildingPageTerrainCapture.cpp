#include "globe/scene/BuildingPageTerrainCapture.h"

#include "globe/vector/VectorImportResult.h"

#include <cmath>
#include <exception>

namespace Vantrel3D::GlobeRuntime {

namespace {

using Capture = BuildingPageTerrainCapture;

// The first refusal of the page, or an empty text; fills `table` on success.
QString collectDirections(const VectorImportResult& source, double exaggeration,
                          BuildingPageTerrainCapture::HeightTable& table)
{
    if (source.overview || source.sourceOnly || !source.error.isEmpty())
        return QStringLiteral("Original polygon coverage is required.");
    if (!std::isfinite(exaggeration) || !(exaggeration > 0.0))
        return QStringLiteral("Invalid terrain exaggeration.");
    if (source.polygons.empty() || source.polygons.size() > Capture::maxPolygons)
        return QStringLiteral("Terrain page requires 1 to 256 polygons.");
    qsizetype pagePoints = 0;
    for (const VectorPolygon& polygon : source.polygons) {
        if (polygon.rings.size() > Capture::maxRings)
            return QStringLiteral("Invalid terrain page ring count.");
        qsizetype polygonPoints = 0;
        for (const QList<Vec3>& ring : polygon.rings) {
            polygonPoints += ring.size();
            pagePoints += ring.size();
            if (ring.size() < 3 || polygonPoints > Capture::maxPolygonPoints || pagePoints > Capture::maxPagePoints)
                return QStringLiteral("Terrain page coordinate budget exceeded.");
        }
    }
    for (const VectorPolygon& polygon : source.polygons) {
        for (const QList<Vec3>& ring : polygon.rings) {
            for (const Vec3& p : ring) {
                // The extrusion derives its directions the same way, so the
                // reader's exact lookup finds them.
                const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(length)
                    || !(length > 0.0))
                    return QStringLiteral("Invalid terrain page coordinate.");
                table.emplace(BuildingPageTerrainCapture::Direction{p.x / length, p.y / length, p.z / length}, 0.0);
            }
        }
    }
    return {};
}

} // namespace

BuildingPageTerrainCapture::BuildingPageTerrainCapture(const VectorImportResult& source, double exaggeration)
    : m_exaggeration(exaggeration)
    , m_heights(std::make_shared<HeightTable>())
{
    m_error = collectDirections(source, exaggeration, *m_heights);
    if (!m_error.isEmpty())
        m_heights->clear();
    m_cursor = m_heights->begin();
}

void BuildingPageTerrainCapture::sample(const std::function<bool(Vec3, double&)>& terrain,
                                        const std::atomic<bool>& cancel, std::size_t limit)
{
    if (!m_error.isEmpty() || m_cursor == m_heights->end())
        return;
    const QString cancelled = QStringLiteral("Terrain sampling cancelled.");
    try {
        if (cancel.load()) {
            m_error = cancelled;
            return;
        }
        for (std::size_t n = 0; n < limit && m_cursor != m_heights->end(); ++n) {
            if (cancel.load()) {
                m_error = cancelled;
                return;
            }
            const auto& [x, y, z] = m_cursor->first;
            double height = 0.0;
            const bool known = terrain && terrain(Vec3{x, y, z}, height);
            const double scaled = height * m_exaggeration;
            if (!known || !std::isfinite(scaled) || scaled < -10000.0 || scaled > 90000.0) {
                m_error = QStringLiteral("Terrain is not loaded for the complete building page.");
                return;
            }
            m_cursor->second = scaled;
            ++m_cursor;
            ++m_sampled;
        }
        if (cancel.load())
            m_error = cancelled;
    } catch (const std::exception& e) {
        m_error = QString::fromUtf8(e.what());
    } catch (...) {
        m_error = QStringLiteral("Terrain sampling failed.");
    }
}

bool BuildingPageTerrainCapture::complete() const
{
    return m_error.isEmpty() && m_cursor == m_heights->end();
}

std::function<bool(Vec3, double&)> BuildingPageTerrainCapture::reader() const
{
    return [heights = std::shared_ptr<const HeightTable>(m_heights)](Vec3 unit, double& height) {
        const auto it = heights->find(Direction{unit.x, unit.y, unit.z});
        if (it == heights->end())
            return false;
        height = it->second;
        return true;
    };
}

} // namespace Vantrel3D::GlobeRuntime
