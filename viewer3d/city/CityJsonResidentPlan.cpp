#include "viewer3d/city/CityJsonResidentPlan.h"

#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonObjectScope.h"
#include "viewer3d/city/CityJsonPartStore.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"

#include <QSet>

#include <memory>
#include <stdexcept>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;
using cityjson_detail::refuse;

constexpr std::uint64_t maximumVertices = 100000;
constexpr std::uint64_t maximumBytes = 33554432;

struct Taking {
    CityJsonResidentPlan plan;
    std::uint64_t vertices = 0;

    explicit Taking(CityJsonImportSettings settings, std::size_t requests)
    {
        settings.objectScope.clear();
        settings.residentObjects = QJsonObject();
        settings.automaticLod = false;
        plan.settings = std::move(settings);
        plan.requested = requests;
    }

    // Takes the family when its counts fit what is left.
    void offer(const CityJsonCameraRequest& request, std::uint64_t bytes, std::uint64_t partVertices,
        std::uint64_t byteBudget)
    {
        if (bytes > byteBudget - plan.residentBytes || partVertices > maximumVertices - vertices) {
            ++plan.deferred;
            return;
        }
        if (plan.settings.residentObjects.isEmpty())
            plan.settings.lod = request.lod;
        plan.settings.residentObjects.insert(request.family, request.lod);
        plan.residentBytes += bytes;
        vertices += partVertices;
    }

    CityJsonResidentPlan finish(const char* noneFits)
    {
        if (plan.settings.residentObjects.isEmpty())
            throw std::runtime_error(noneFits);
        cityJsonImportJson(plan.settings);
        return std::move(plan);
    }
};

} // namespace

CityJsonResidentPlan planCityJsonResidents(const CityJsonDocument& document,
    const std::vector<CityJsonCameraRequest>& requests, CityJsonImportSettings settings, std::uint64_t familyLimit,
    std::uint64_t geometryBudget, const std::function<void()>& cancel, CityJsonPartStore* store)
{
    if (familyLimit < 1 || familyLimit > 32 || geometryBudget < 1 || geometryBudget > maximumBytes)
        refuse("Invalid resident city budget");
    if (store && store->source.get() != &document)
        refuse("Resident plan store belongs to another source");
    Taking taking(std::move(settings), requests.size());
    QSet<QString> seen;
    for (const CityJsonCameraRequest& request : requests) {
        poll(cancel);
        if (request.family.isEmpty() || seen.contains(request.family))
            refuse("Duplicate or empty resident city request");
        seen.insert(request.family);
        if (static_cast<std::uint64_t>(taking.plan.settings.residentObjects.size()) >= familyLimit) {
            ++taking.plan.deferred;
            continue;
        }
        std::shared_ptr<const CityJsonDocument> part;
        if (store)
            part = store->get(request.family, request.lod, false, cancel);
        else
            part = std::make_shared<const CityJsonDocument>(
                cityJsonObjectScope(document, request.family, request.lod, false, cancel, {}, nullptr));
        const CityJsonSurfaces extracted = cityJsonSurfaces(*part, 100000, 1000000, cancel);
        if (!extracted.unsupported.isEmpty() || extracted.surfaces.empty())
            refuse("Unsupported or empty resident city request");
        std::uint64_t bytes = 0;
        for (const CityJsonSurface& surface : extracted.surfaces) {
            for (const std::vector<std::uint64_t>& ring : surface.rings) {
                poll(cancel);
                bytes += 432 * ring.size();
            }
        }
        taking.offer(request, bytes, part->vertices.size(), geometryBudget);
    }
    return taking.finish("No visible city objects fit the resident geometry budget; existing model retained");
}

CityJsonResidentPlan planCityJsonResidents(const std::map<QString, CityJsonCatalogBounds>& catalogue,
    const std::vector<CityJsonCameraRequest>& requests, CityJsonImportSettings settings,
    const std::function<void()>& cancel)
{
    Taking taking(std::move(settings), requests.size());
    for (const CityJsonCameraRequest& request : requests) {
        poll(cancel);
        const CityJsonCatalogLevel& level = catalogue.at(request.family).levelStats.at(request.lod);
        if (taking.plan.settings.residentObjects.size() >= 32) {
            ++taking.plan.deferred;
            continue;
        }
        taking.offer(request, level.bytes, level.vertices, maximumBytes);
    }
    return taking.finish("No visible city objects fit the geometry budget");
}

} // namespace Vantrel3D
