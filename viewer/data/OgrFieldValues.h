#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

class OGRFeature;
class OGRFeatureDefn;

namespace Vantrel::Viewer::FeatureSources::OgrFieldValues {

// One field of a feature: int, double or qlonglong for the numeric types,
// text for everything else; invalid when unset, null or out of range.
QVariant fieldValue(OGRFeature* feature, int index);

// The feature's fields by name in definition order; an empty set takes all.
QHash<QString, QVariant> featureRow(OGRFeature* feature, const QSet<QString>& names = {});
// All fields of the feature as an ordered map: a row a reader keeps as a map
// anyway, without a hash table per record on the way.
QMap<QString, QVariant> featureRowMap(OGRFeature* feature);
// Field indexes and names a row takes, in definition order.
using FieldPlan = std::vector<std::pair<int, QString>>;

// The fields a read of many rows keeps for the definition it last met: found
// once per definition instead of by name for every field of every row.
struct FeatureRowPlan {
    const OGRFeatureDefn* definition = nullptr;
    FieldPlan fields;
};

// featureRow into `row`, keeping its storage for a read of many rows with one
// name set: while the feature has the definition `plan` was made for, the
// keys are those of the last row and only the values are replaced; otherwise
// the row is made anew and the plan remade.
void fillFeatureRow(OGRFeature* feature, const QSet<QString>& names, QHash<QString, QVariant>& row,
                    FeatureRowPlan& plan);

} // namespace Vantrel::Viewer::FeatureSources::OgrFieldValues
