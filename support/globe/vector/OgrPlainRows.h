#pragma once

// The attribute rows that globe vector imports keep, built the plainest way
// for the benchmarks' OGR peers: every field of a feature as text, by field
// name, in a map by the feature's decimal id.

#include <QMap>
#include <QString>
#include <QVariant>

#include <ogr_api.h>

namespace Vantrel3D::GlobeRuntime::GlobeVectorFixtures {

inline void keepPlainOgrRow(OGRFeatureH feature, QMap<QString, QVariantMap>& rows)
{
    QVariantMap row;
    const int fields = OGR_F_GetFieldCount(feature);
    for (int f = 0; f < fields; ++f) {
        const char* name = OGR_Fld_GetNameRef(OGR_F_GetFieldDefnRef(feature, f));
        row.insert(QString::fromUtf8(name), QString::fromUtf8(OGR_F_GetFieldAsString(feature, f)));
    }
    rows.insert(QString::number(OGR_F_GetFID(feature)), row);
}

} // namespace Vantrel3D::GlobeRuntime::GlobeVectorFixtures
