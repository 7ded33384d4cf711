#include "core/spatial/index/BulkLoadItems.h"

#include "core/foundation/memory/HugePageAdvice.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ExtentChecks.h"

namespace Vantrel::Core::Spatial::Detail {

QList<SpatialIndexItem> bulkLoadItems(const QList<Shapes::GisShape*>& shapes, const BuildAdmissionFunction& admission,
                                      const char* refusal, std::shared_ptr<void>& inputLease)
{
    constexpr quint64 kItemBytes = 40; // one SpatialIndexItem
    const quint64 inputBytes = quint64(shapes.size()) * kItemBytes;
    if (admission && inputBytes != 0)
        inputLease = requestAdmission(admission, inputBytes, refusal);
    QList<SpatialIndexItem> items;
    items.reserve(shapes.size());
    Memory::adviseHugePages(items.data(), items.capacity() * qsizetype(sizeof(SpatialIndexItem)));
    for (Shapes::GisShape* shape : shapes) {
        if (!shape)
            continue;
        const Shapes::GisExtent extent = shape->extent();
        if (!isEmptyExtent(extent))
            items.append(SpatialIndexItem(shape, extent));
    }
    return items;
}

} // namespace Vantrel::Core::Spatial::Detail
