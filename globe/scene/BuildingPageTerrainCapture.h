#pragma once

// Terrain heights under every footprint vertex of one building page, read on
// the GUI thread in slices so that the extrusion worker never touches the
// renderer's terrain.

#include "globe/tiles/Vec3.h"

#include "vantrel.globe_export.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

class VANTREL_GLOBE_EXPORT BuildingPageTerrainCapture {
public:
    using Direction = std::tuple<double, double, double>;
    using HeightTable = std::map<Direction, double>;

    // The page budget shared with the extrusion.
    static constexpr std::size_t maxPolygons = 256;
    static constexpr std::size_t maxRings = 64;
    static constexpr long long maxPolygonPoints = 4096;
    static constexpr long long maxPagePoints = 32768;

    // Checks the page and collects its unit directions once each; a refusal
    // is kept in `error`.
    BuildingPageTerrainCapture(const VectorImportResult& source, double exaggeration);

    // Samples up to `limit` directions from the cursor through `terrain`.
    void sample(const std::function<bool(Vec3, double&)>& terrain, const std::atomic<bool>& cancel,
                std::size_t limit);
    // No error and every direction sampled.
    bool complete() const;
    const QString& error() const { return m_error; }
    std::uint64_t sampledCount() const { return m_sampled; }
    std::size_t directionCount() const { return m_heights->size(); }

    // Exact lookup of the captured heights; false for a direction not captured.
    std::function<bool(Vec3, double&)> reader() const;

private:
    double m_exaggeration;
    QString m_error;
    std::uint64_t m_sampled = 0;
    std::shared_ptr<HeightTable> m_heights;
    HeightTable::iterator m_cursor;
};

} // namespace Vantrel3D::GlobeRuntime
