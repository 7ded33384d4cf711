#include "globe/vector/VectorImportPolygons.h"

#include "globe/vector/VectorGeometryAdmissionError.h"
#include "globe/vector/VectorImportResult.h"
#include "globe/vector/VectorPolygonLod.h"
#include "globe/vector/VectorRingAdmission.h"
#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

void collectVectorPolygons(const std::vector<std::shared_ptr<const VectorSourcePart>>& parts,
    VectorImportResult& result, std::size_t separateRunParts)
{
    std::uint64_t polygonParts = 0;
    std::uint64_t vertices = 0;
    for (const auto& part : parts) {
        if (part->polygon) {
            ++polygonParts;
            vertices += part->points.size();
        }
    }
    if (polygonParts == 0) {
        return;
    }
    std::shared_ptr<void> lease
        = VectorSourceCacheBudget::sharedCpuRoot()->tryAcquire((polygonParts + 2) * 64 + vertices * 24);
    if (!lease) {
        throw VectorGeometryAdmissionError("Original polygon ring page CPU admission denied.");
    }
    auto admission = std::make_shared<VectorRingAdmission>();
    admission->lease = std::move(lease);
    admission->rings.reserve(static_cast<std::size_t>(polygonParts));
    // A polygon per part at most: growing the list moved every polygon again at each doubling.
    result.polygons.reserve(result.polygons.size() + static_cast<std::size_t>(polygonParts));
    // Every ring's points in one storage, each ring a list over its stretch
    // that holds the storage as a copy of the list would: one allocation
    // for the import instead of one per ring. A ring written to is copied
    // out, as a shared list is.
    QArrayDataPointer<Vec3> storage(QTypedArrayData<Vec3>::allocate(static_cast<qsizetype>(vertices)));
    for (const auto& part : parts) {
        if (part->polygon && !part->points.empty()) {
            storage->copyAppend(part->points.data(), part->points.data() + part->points.size());
        }
    }
    qsizetype offset = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The keys were made one by one while reading, far apart in memory:
        // asking for one a few parts ahead hides most of the wait for it.
        if (constexpr std::size_t ahead = 8; i + ahead < parts.size()) {
            __builtin_prefetch(parts[i + ahead]->key.constData());
        }
        const VectorSourcePart* part = parts[i].get();
        if (!part->polygon) {
            continue;
        }
        // A part known to be a record of its own starts a polygon without comparing keys.
        if ((i != 0 && i < separateRunParts) || result.polygons.empty() || result.polygons.back().key != part->key) {
            VectorPolygon polygon;
            polygon.key = part->key;
            polygon.admissions.push_back(admission);
            result.polygons.push_back(std::move(polygon));
        }
        const auto count = static_cast<qsizetype>(part->points.size());
        QList<Vec3> ring;
        if (count > 0) {
            QArrayDataPointer<Vec3> stretch(storage);
            stretch.ptr = storage.ptr + offset;
            stretch.size = count;
            ring = QList<Vec3>(std::move(stretch));
            offset += count;
        }
        admission->rings.push_back(std::move(ring));
        result.polygons.back().rings.push_back(admission->rings.back()); // shares the storage
    }
}

QHash<QString, std::size_t> simplifyVectorPolygons(
    VectorImportResult& result, double renderToleranceMetres, const std::atomic<bool>& cancel)
{
    QHash<QString, std::size_t> indexes;
    if (!(renderToleranceMetres > 0.0)) {
        return indexes;
    }
    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    for (const VectorPolygon& polygon : result.polygons) {
        if (cancel.load()) {
            throw std::runtime_error("Operation cancelled.");
        }
        result.lodPolygons.push_back(vectorPolygonLod(polygon, renderToleranceMetres, root));
        indexes.insert(polygon.key, result.lodPolygons.size() - 1);
    }
    return indexes;
}

} // namespace Vantrel3D::GlobeRuntime
