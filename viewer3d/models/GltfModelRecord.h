#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Vantrel3D {

struct GltfPropertyTable;

// The feature identifiers of one primitive, one per emitted vertex.
struct GltfModelRecord {
    std::uint64_t firstVertex = 0;
    std::uint64_t nodeIndex = 0;
    std::uint64_t primitiveIndex = 0;
    std::uint32_t featureCount = 0;
    std::optional<std::uint32_t> nullFeatureId;
    std::optional<std::uint32_t> propertyTableIndex;
    std::shared_ptr<const GltfPropertyTable> propertyTable;
    QString label;
    std::vector<std::uint32_t> featureIds;
};

} // namespace Vantrel3D
