#include "viewer3d/scene/FeatureFilter.h"

#include "viewer3d/scene/Feature.h"

namespace Vantrel3D {

bool FeatureFilter::matches(const Feature& feature) const
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return true;

    if (!field.isEmpty()) {
        const auto it = feature.attributes.constFind(field);
        if (it == feature.attributes.constEnd() || it->isNull())
            return false;
        return it->toString().contains(needle, Qt::CaseInsensitive);
    }

    // Cheapest first: the identifier and the FID before the attribute table.
    if (feature.osmId.contains(needle, Qt::CaseInsensitive))
        return true;
    if (feature.hasFid && QString::number(feature.fid).contains(needle))
        return true;
    for (auto it = feature.attributes.constBegin(); it != feature.attributes.constEnd(); ++it) {
        if (!it->isNull() && it->toString().contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace Vantrel3D
