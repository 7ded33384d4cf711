#include "viewer3d/city/CityJsonCameraCatalog.h"

#include "viewer3d/city/CityJsonCoordinates.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonLevelsOfDetail.h"
#include "viewer3d/city/CityJsonSettingsCoordinates.h"
#include "viewer3d/city/CityJsonSurfaceExtraction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace Vantrel3D {
namespace {

using cityjson_detail::poll;
using cityjson_detail::refuse;

double lodValue(const QString& label)
{
    bool ok = false;
    const double value = label.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 4.0)
        refuse("Camera requests require numeric LoDs 0 to 4");
    return value;
}

} // namespace

std::map<QString, CityJsonCatalogBounds> buildCityJsonCameraCatalog(const CityJsonDocument& document,
    const SceneReference& reference, const CityJsonImportSettings& settings, const std::function<void()>& cancel)
{
    const CityJsonSceneCoordinates coordinates = cityJsonSceneCoordinates(
        document, reference, cityjson_detail::coordinateOptionsFor(settings, 100000, cancel));
    const CityJsonSurfaces extracted = cityJsonSurfaces(document, 100000, 1000000, cancel);
    if (!extracted.unsupported.isEmpty())
        refuse("Camera requests require supported city surface geometries");

    std::map<QString, CityJsonCatalogBounds> catalogue;
    std::map<std::pair<QString, QString>, std::set<std::uint64_t>> distinct;
    for (const CityJsonSurface& surface : extracted.surfaces) {
        poll(cancel);
        if (surface.buildingIds.size() > 1)
            refuse("Camera requests require unambiguous building ownership");
        const QString family = surface.buildingIds.isEmpty() ? surface.objectId : surface.buildingIds.first();
        CityJsonCatalogBounds& entry = catalogue[family];
        const double value = lodValue(surface.lod);
        if (!entry.levels.contains(surface.lod)) {
            for (const QString& level : std::as_const(entry.levels)) {
                if (lodValue(level) == value)
                    refuse("Ambiguous numeric city LoD labels");
            }
            entry.levels.append(surface.lod);
        }
        std::set<std::uint64_t>& used = distinct[{family, surface.lod}];
        CityJsonCatalogLevel& level = entry.levelStats[surface.lod];
        for (const std::vector<std::uint64_t>& ring : surface.rings) {
            for (const std::uint64_t index : ring) {
                poll(cancel);
                const Vec3d render = reference.toRender(coordinates.positions.at(index), 1.0);
                used.insert(index);
                level.bytes += 432;
                const std::array<float, 3> point {
                    static_cast<float>(render.x), static_cast<float>(render.y), static_cast<float>(render.z)};
                if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2]))
                    refuse("City request bounds overflow");
                if (entry.empty) {
                    entry.low = point;
                    entry.high = point;
                    entry.empty = false;
                    continue;
                }
                for (int axis = 0; axis < 3; ++axis) {
                    entry.low[axis] = std::min(entry.low[axis], point[axis]);
                    entry.high[axis] = std::max(entry.high[axis], point[axis]);
                }
            }
        }
    }
    for (auto& [family, entry] : catalogue) {
        for (const QString& label : std::as_const(entry.levels))
            entry.levelStats[label].vertices = distinct[{family, label}].size();
        std::stable_sort(entry.levels.begin(), entry.levels.end(),
            [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    }
    return catalogue;
}

std::vector<CityJsonCameraRequest> cityJsonCameraRequests(const std::map<QString, CityJsonCatalogBounds>& catalogue,
    const CityJsonCameraSnapshot& camera, const std::function<void()>& cancel)
{
    if (camera.width < 1 || camera.height < 1 || !std::isfinite(camera.heightScale) || !(camera.heightScale > 0.0))
        refuse("Invalid city request camera");
    const std::array<float, 16>& m = camera.viewProjection;
    if (!std::all_of(m.begin(), m.end(), [](float value) { return std::isfinite(value); }))
        refuse("Non-finite city camera matrix");
    const auto scale = static_cast<float>(camera.heightScale);

    std::vector<CityJsonCameraRequest> requests;
    for (const auto& [family, entry] : catalogue) {
        poll(cancel);
        if (entry.empty)
            continue;
        std::array<std::array<float, 4>, 8> clip {};
        for (int corner = 0; corner < 8; ++corner) {
            const float x = (corner & 1) ? entry.high[0] : entry.low[0];
            const float y = ((corner & 2) ? entry.high[1] : entry.low[1]) * scale;
            const float z = (corner & 4) ? entry.high[2] : entry.low[2];
            for (int row = 0; row < 4; ++row) {
                const float value = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
                if (!std::isfinite(value))
                    refuse("City request projection overflow");
                clip[corner][row] = value;
            }
        }
        const auto allBeyond = [&](auto&& outside) {
            return std::all_of(clip.begin(), clip.end(), outside);
        };
        if (allBeyond([](const auto& c) { return c[0] + c[3] < 0.0F; })
            || allBeyond([](const auto& c) { return c[3] - c[0] < 0.0F; })
            || allBeyond([](const auto& c) { return c[1] + c[3] < 0.0F; })
            || allBeyond([](const auto& c) { return c[3] - c[1] < 0.0F; })
            || allBeyond([](const auto& c) { return c[2] < 0.0F; })
            || allBeyond([](const auto& c) { return c[3] - c[2] < 0.0F; }))
            continue;

        double minX = -1.0;
        double maxX = 1.0;
        double minY = -1.0;
        double maxY = 1.0;
        const bool behind = std::any_of(clip.begin(), clip.end(), [](const auto& c) { return c[3] <= 0.00000001F; });
        if (!behind) {
            minX = minY = std::numeric_limits<double>::infinity();
            maxX = maxY = -std::numeric_limits<double>::infinity();
            for (const auto& c : clip) {
                const double x = c[0] / c[3];
                const double y = c[1] / c[3];
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
            minX = std::clamp(minX, -1.0, 1.0);
            maxX = std::clamp(maxX, -1.0, 1.0);
            minY = std::clamp(minY, -1.0, 1.0);
            maxY = std::clamp(maxY, -1.0, 1.0);
        }
        CityJsonCameraRequest request;
        request.family = family;
        request.screenPixels = std::max((maxY - minY) * camera.height * 0.5, (maxX - minX) * camera.width * 0.5);
        request.lod = chooseCityJsonLod(entry.levels, QString(), request.screenPixels);
        request.centerDistance = std::hypot((minX + maxX) / 2.0, (minY + maxY) / 2.0);
        requests.push_back(std::move(request));
    }
    std::sort(requests.begin(), requests.end(), [](const CityJsonCameraRequest& a, const CityJsonCameraRequest& b) {
        if (a.centerDistance != b.centerDistance)
            return a.centerDistance < b.centerDistance;
        if (a.screenPixels != b.screenPixels)
            return a.screenPixels > b.screenPixels;
        return a.family < b.family;
    });
    return requests;
}

std::vector<CityJsonCameraRequest> cityJsonCameraRequests(const CityJsonDocument& document,
    const SceneReference& reference, const CityJsonImportSettings& settings, const CityJsonCameraSnapshot& camera,
    const std::function<void()>& cancel)
{
    return cityJsonCameraRequests(buildCityJsonCameraCatalog(document, reference, settings, cancel), camera, cancel);
}

} // namespace Vantrel3D
