#pragma once

#include "vantrel.core_export.h"

#include <QList>

namespace Vantrel::Core::Shapes {
class GisExtent;
class GisShape;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Core::Spatial {

// Common interface of the spatial indexes. The order of the virtual
// functions is part of the library's binary interface.
class VANTREL_CORE_EXPORT ISpatialIndex {
public:
    ISpatialIndex() = default;
    ISpatialIndex(const ISpatialIndex&) = default;
    ISpatialIndex& operator=(const ISpatialIndex&) = default;

    virtual bool isBuilt() const = 0;
    virtual void clear() = 0;
    virtual void insert(Shapes::GisShape* shape) = 0;
    // Replaces the content by the non-null shapes whose extent is not empty.
    virtual void build(const QList<Shapes::GisShape*>& shapes) = 0;
    // Appends every hit to `out` (never clearing it); returns the count appended.
    virtual int search(const Shapes::GisExtent& extent, QList<Shapes::GisShape*>& out) const = 0;
    virtual QList<Shapes::GisShape*> search(const Shapes::GisExtent& extent) const;
    virtual ~ISpatialIndex();
};

} // namespace Vantrel::Core::Spatial
