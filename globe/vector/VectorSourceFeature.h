#pragma once

#include "globe/tiles/Vec3.h"
#include "globe/vector/VectorSourcePart.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory_resource>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// A source record decoded to unit vectors, as a session caches it by record
// id. Never changed once charged to a cache.
struct VectorSourceFeature {
    std::pmr::vector<VectorSourcePart> parts; // source order, empty parts dropped
    QMap<QString, QVariant> attributes;
    bool attributesLoaded = false; // every field of the record is in `attributes`
    Vec3 unitSum; // of all points of all parts
    std::uint64_t coordinateCount = 0;
};

} // namespace Vantrel3D::GlobeRuntime
