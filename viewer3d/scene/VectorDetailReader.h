#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/scene/SourcePayloadBudget.h"
#include "viewer3d/scene/VectorDetail.h"

#include <QString>

#include <functional>
#include <vector>

namespace Vantrel3D {

// Reads an ESRI Shapefile's features with their FIDs, exact Z/M values, part
// and ring structure and typed attributes, in reading order. Every growth is
// charged to the budget first (without one: 256 MiB, nothing used); the
// caller's budget is written back only after a successful read. The callback
// runs before each feature, polygon, part, every 4096 points of a part and each
// field, and once at the end; whatever it throws ends the read and passes on.
// Failures are std::runtime_error; nothing partial is returned. Any thread.
VANTREL_VIEWER3D_EXPORT std::vector<VectorDetail> readVectorDetails(const QString& path,
                                                                    SourcePayloadBudget* budget,
                                                                    const std::function<void()>& callback);

} // namespace Vantrel3D
