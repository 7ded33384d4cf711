#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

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
// featureRow into `row`, keeping its storage for a read of many rows: while
// the feature has the definition `filledFor` names, the keys are those of the
// last row and only the values are replaced; otherwise the row is made anew
// and `filledFor` set.
void fillFeatureRow(OGRFeature* feature, const QSet<QString>& names, QHash<QString, QVariant>& row,
                    const OGRFeatureDefn*& filledFor);

} // namespace Vantrel::Viewer::FeatureSources::OgrFieldValues
