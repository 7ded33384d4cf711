#include "viewer3d/analyses/CityBooleanOperand.h"

#include "viewer3d/analyses/CityBooleanSolidKey.h"
#include "viewer3d/city/CityJsonModelData.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/city/CityJsonFaceMatching.h"

#include <map>
#include <utility>

namespace Vantrel3D {

namespace {

constexpr std::size_t kBooleanOperandLimit = 1000;

} // namespace

std::vector<CityBooleanOperand> cityBooleanOperands(const PlacedModel& model)
{
    const CityJsonModelData* data = model.cityJson.get();
    if (!data || !model.reference)
        return {};
    std::map<std::pair<QString, QString>, std::uint64_t> operands;
    for (const CityJsonModelFace& face : data->faces) {
        // A negative geometry index names no geometry a snapshot could select.
        if (face.geometryIndex < 0 || !cityJsonSurfaceShown(*data, face))
            continue;
        const std::uint64_t geometryIndex = static_cast<std::uint64_t>(face.geometryIndex);
        const QString solidKey = cityBooleanSolidKey(*data, face);
        QString label = solidKey.isEmpty() ? QStringLiteral("geometry %1").arg(geometryIndex)
                                           : QStringLiteral("solid %1").arg(solidKey);
        operands.try_emplace({face.objectId, std::move(label)}, geometryIndex);
        if (operands.size() > kBooleanOperandLimit)
            return {};
    }
    std::vector<CityBooleanOperand> list;
    list.reserve(operands.size());
    for (const auto& entry : operands)
        list.push_back({entry.first.first, entry.first.second, entry.second});
    return list;
}

} // namespace Vantrel3D
