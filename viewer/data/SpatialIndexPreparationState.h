#pragma once

#include <cstdint>

namespace Vantrel::Viewer::FeatureSources {

// Where a feature source's open stands; reported to the load toolbar.
enum class SpatialIndexPreparationState : std::int32_t {
    Idle = 0,
    Loading = 1,
    PreparingLocators = 2,
    BuildingIndex = 3,
    Ready = 4,
    Cancelled = 5,
    Failed = 6,
};

} // namespace Vantrel::Viewer::FeatureSources
