#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/models/GltfPropertyTable.h"

#include <QJsonValue>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vantrel3D {

class GltfDocument;

// The property tables of the document's EXT_structural_metadata, in order;
// empty without the extension. Buffers must be attached. cancelCheck throws
// to cancel and runs per table, per property and every 256 rows.
VANTREL_VIEWER3D_EXPORT std::vector<std::shared_ptr<const GltfPropertyTable>>
readStructuralMetadata(const GltfDocument& document, const std::function<void()>& cancelCheck);

// A JSON number that is finite, whole and in 0..maximum; otherwise throws
// "Invalid metadata integer or budget exceeded.".
VANTREL_VIEWER3D_EXPORT std::uint64_t readMetadataInteger(const QJsonValue& value, std::uint64_t maximum);

} // namespace Vantrel3D
