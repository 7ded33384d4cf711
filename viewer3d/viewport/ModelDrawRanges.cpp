#include "viewer3d/viewport/ModelDrawRanges.h"

#include "viewer3d/models/MeshPicking.h"
#include "viewer3d/models/ModelMaterialInstance.h"
#include "viewer3d/models/PlacedModel.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace Vantrel3D {

std::vector<ModelMaterialRange> orderModelRanges(const PlacedModel& model,
                                                 const std::vector<ModelMaterialRange>& ranges, float heightScale,
                                                 QVector3D forward)
{
    struct Blended {
        double key;
        ModelMaterialRange triangle;
    };
    const std::vector<ModelMaterialInstance> none;
    const std::vector<ModelMaterialInstance>& materials = model.materials ? model.materials->instances : none;
    std::vector<ModelMaterialRange> ordered;
    std::vector<Blended> blended;
    ordered.reserve(ranges.size());
    for (const ModelMaterialRange& range : ranges) {
        const ModelMaterialInstance& material = materials.at(range.materialIndex);
        if (std::uint64_t(range.firstVertex) + range.vertexCount > model.vertices.size())
            throw std::out_of_range("Model range beyond its vertices");
        if (!(pickFlagBits(material.flags) & ModelMaterialInstance::Blended)) {
            ordered.push_back(range);
            continue;
        }
        for (std::uint32_t v = 0; v + 3 <= range.vertexCount; v += 3) {
            double key = 0.0;
            for (std::uint32_t corner = 0; corner < 3; ++corner) {
                const TerrainVertex& vertex = model.vertices[std::size_t(range.firstVertex) + v + corner];
                key += double(vertex.position[0]) * forward.x()
                    + double(vertex.position[1]) * heightScale * forward.y()
                    + double(vertex.position[2]) * forward.z();
            }
            blended.push_back({key, ModelMaterialRange{range.firstVertex + v, 3, range.materialIndex}});
        }
    }
    std::stable_sort(blended.begin(), blended.end(),
                     [](const Blended& a, const Blended& b) { return a.key > b.key; });
    for (const Blended& triangle : blended)
        ordered.push_back(triangle.triangle);
    return ordered;
}

std::vector<ModelMaterialRange> splitModelRanges(const std::vector<ModelMaterialRange>& ranges,
                                                 const std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals)
{
    if (intervals.empty())
        return ranges;
    std::vector<std::uint64_t> cuts;
    cuts.reserve(intervals.size() * 2);
    for (const auto& [start, end] : intervals) {
        cuts.push_back(start);
        cuts.push_back(end);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<ModelMaterialRange> pieces;
    pieces.reserve(ranges.size());
    for (const ModelMaterialRange& range : ranges) {
        std::uint64_t at = range.firstVertex;
        const std::uint64_t end = at + range.vertexCount;
        auto cut = std::upper_bound(cuts.begin(), cuts.end(), at);
        while (at < end) {
            while (cut != cuts.end() && *cut <= at)
                ++cut;
            const std::uint64_t next = cut != cuts.end() && *cut < end ? *cut : end;
            pieces.push_back(ModelMaterialRange{std::uint32_t(at), std::uint32_t(next - at), range.materialIndex});
            at = next;
        }
    }
    return pieces;
}

bool vertexInIntervals(std::uint64_t vertex, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& intervals)
{
    const auto after = std::upper_bound(intervals.begin(), intervals.end(), vertex,
                                        [](std::uint64_t v, const auto& interval) { return v < interval.first; });
    return after != intervals.begin() && vertex < std::prev(after)->second;
}

} // namespace Vantrel3D
