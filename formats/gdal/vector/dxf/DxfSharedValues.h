#pragma once

#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace Vantrel::Formats::Vector::Dxf::Detail {

// Attribute values that repeat from entity to entity (layer names) share one
// string instead of one copy per shape. Only ASCII values are shared, looked
// up by their bytes, which alone decide their text; at most MaxValues
// distinct values are kept, later ones are decoded each time.
class DxfSharedValues {
public:
    static constexpr qsizetype MaxValues = 4096;

    // Equal to groups.value(k).
    QString value(const DxfGroupSpan& groups, qsizetype k);

private:
    QHash<QByteArray, QString> m_values;
};

} // namespace Vantrel::Formats::Vector::Dxf::Detail
