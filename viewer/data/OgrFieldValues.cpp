#include "viewer/data/OgrFieldValues.h"

#include <ogrsf_frmts.h>

namespace Vantrel::Viewer::FeatureSources::OgrFieldValues {

QVariant fieldValue(OGRFeature* feature, int index)
{
    if (feature == nullptr || index < 0 || index >= feature->GetFieldCount() || !feature->IsFieldSetAndNotNull(index))
        return {};
    const OGRFieldDefn* definition = feature->GetFieldDefnRef(index);
    if (definition == nullptr)
        return {};
    switch (definition->GetType()) {
    case OFTInteger:
        return QVariant(int(feature->GetFieldAsInteger(index)));
    case OFTReal:
        return QVariant(double(feature->GetFieldAsDouble(index)));
    case OFTInteger64:
        return QVariant(qlonglong(feature->GetFieldAsInteger64(index)));
    default:
        // fromUtf8 replaces invalid bytes, so legacy encodings come back lossy but intact.
        return QVariant(QString::fromUtf8(feature->GetFieldAsString(index)));
    }
}

QHash<QString, QVariant> featureRow(OGRFeature* feature, const QSet<QString>& names)
{
    QHash<QString, QVariant> row;
    if (feature == nullptr)
        return row;
    const int count = feature->GetFieldCount();
    for (int i = 0; i < count; ++i) {
        const OGRFieldDefn* definition = feature->GetFieldDefnRef(i);
        if (definition == nullptr)
            continue;
        const QString name = QString::fromUtf8(definition->GetNameRef());
        if (!names.isEmpty() && !names.contains(name))
            continue;
        row.insert(name, fieldValue(feature, i));
    }
    return row;
}

} // namespace Vantrel::Viewer::FeatureSources::OgrFieldValues
