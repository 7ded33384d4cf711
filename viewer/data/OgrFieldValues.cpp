#include "viewer/data/OgrFieldValues.h"

#include <ogrsf_frmts.h>

#include <string>
#include <utility>
#include <vector>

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

namespace {

// The name of field `index` as text. A layer's rows share their names, and a
// new string per name and row was most of what a row of a few fields cost:
// this thread's last names are kept by index and reused while the bytes match.
QString fieldName(const OGRFieldDefn* definition, int index)
{
    thread_local std::vector<std::pair<std::string, QString>> names;
    const char* raw = definition->GetNameRef();
    const auto slot = static_cast<std::size_t>(index);
    if (slot < names.size() && names[slot].first == raw)
        return names[slot].second;
    if (slot >= names.size())
        names.resize(slot + 1);
    names[slot] = {std::string(raw), QString::fromUtf8(raw)};
    return names[slot].second;
}

// Inserts the fields in definition order, so a repeated name keeps its last value.
template <typename Row>
void fillRow(OGRFeature* feature, const QSet<QString>& names, Row& row)
{
    if (feature == nullptr)
        return;
    const int count = feature->GetFieldCount();
    for (int i = 0; i < count; ++i) {
        const OGRFieldDefn* definition = feature->GetFieldDefnRef(i);
        if (definition == nullptr)
            continue;
        const QString name = fieldName(definition, i);
        if (!names.isEmpty() && !names.contains(name))
            continue;
        row.insert(name, fieldValue(feature, i));
    }
}

template <typename Row>
Row rowOf(OGRFeature* feature, const QSet<QString>& names)
{
    Row row;
    fillRow(feature, names, row);
    return row;
}

} // namespace

QHash<QString, QVariant> featureRow(OGRFeature* feature, const QSet<QString>& names)
{
    return rowOf<QHash<QString, QVariant>>(feature, names);
}

QMap<QString, QVariant> featureRowMap(OGRFeature* feature)
{
    return rowOf<QMap<QString, QVariant>>(feature, {});
}

void fillFeatureRow(OGRFeature* feature, const QSet<QString>& names, QHash<QString, QVariant>& row,
                    const OGRFeatureDefn*& filledFor)
{
    const OGRFeatureDefn* definition = feature != nullptr ? feature->GetDefnRef() : nullptr;
    if (definition == nullptr || definition != filledFor) {
        row = featureRow(feature, names);
        filledFor = definition;
        return;
    }
    // Same fields, same names: every key is replaced in place.
    fillRow(feature, names, row);
}

} // namespace Vantrel::Viewer::FeatureSources::OgrFieldValues
