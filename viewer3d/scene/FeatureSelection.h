#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/FeatureDrawRange.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace Vantrel3D {

struct Scene;

// Turns picked draw ranges into a selection, all or nothing: the ascending
// set of picked indices (each once) when every index is in range, admitted by
// the predicate and names a feature of the scene; otherwise nullopt, and the
// caller keeps its old selection. An empty pick gives an empty set. The
// predicate must be callable (std::bad_function_call otherwise); it is called
// per picked index in order until one is refused.
VANTREL_VIEWER3D_EXPORT std::optional<std::set<std::size_t>> prepareFeatureSelection(
    const Scene& scene, const std::vector<FeatureDrawRange>& ranges,
    const std::vector<std::size_t>& picked, const std::function<bool(std::size_t)>& predicate);

} // namespace Vantrel3D
