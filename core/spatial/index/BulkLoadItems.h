#pragma once

#include "core/spatial/index/SpatialIndexAdmission.h"
#include "core/spatial/index/SpatialIndexItem.h"

#include <QList>

#include <memory>

namespace Vantrel::Core::Spatial::Detail {

// The entries of a bulk load: a list with room for every pointer given and
// an item for each non-null shape whose extent is not empty, in list order.
// With admission, 40 bytes per pointer are asked for first (refusal throws
// std::runtime_error(refusal)); the lease goes to `inputLease`.
QList<SpatialIndexItem> bulkLoadItems(const QList<Shapes::GisShape*>& shapes, const BuildAdmissionFunction& admission,
                                      const char* refusal, std::shared_ptr<void>& inputLease);

} // namespace Vantrel::Core::Spatial::Detail
