#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "vantrel.core_export.h"

namespace Vantrel::Core::Shapes {
class GisShape;
}

namespace Vantrel::Core::Spatial {

// One index entry: a shape the index does not own, with the extent the
// shape had when the entry was made. Searches test only that extent.
class VANTREL_CORE_EXPORT SpatialIndexItem {
public:
    SpatialIndexItem() = default;
    // Inline: bulk loads make one item per shape.
    SpatialIndexItem(Shapes::GisShape* shape, const Shapes::GisExtent& extent)
        : m_shape(shape)
        , m_extent(extent)
    {
        if (!shape)
            throwNullShape();
    }

    Shapes::GisShape* shape() const { return m_shape; }
    const Shapes::GisExtent& extent() const { return m_extent; }

private:
    [[noreturn]] static void throwNullShape();

    Shapes::GisShape* m_shape = nullptr;
    Shapes::GisExtent m_extent;
};

} // namespace Vantrel::Core::Spatial

// Two plain values: lists may move entries with memcpy.
Q_DECLARE_TYPEINFO(Vantrel::Core::Spatial::SpatialIndexItem, Q_RELOCATABLE_TYPE);
