#include "analysis/backends/OgrHandles.h"

namespace Vantrel::Analysis::Ogr {

GeometryPtr geometryFromWkb(const QByteArray& wkb)
{
    if (wkb.isEmpty())
        return nullptr;
    OGRGeometry* geometry = nullptr;
    const OGRErr error = OGRGeometryFactory::createFromWkb(wkb.constData(), nullptr, &geometry,
                                                           static_cast<size_t>(wkb.size()), wkbVariantOldOgc);
    GeometryPtr owned(geometry);
    if (error != OGRERR_NONE)
        return nullptr;
    return owned;
}

QByteArray geometryToWkb(const OGRGeometry& geometry, bool* ok)
{
    QByteArray out(static_cast<qsizetype>(geometry.WkbSize()), Qt::Uninitialized);
    const OGRErr error = geometry.exportToWkb(wkbNDR, reinterpret_cast<unsigned char*>(out.data()), wkbVariantOldOgc);
    *ok = error == OGRERR_NONE;
    return *ok ? out : QByteArray();
}

} // namespace Vantrel::Analysis::Ogr
