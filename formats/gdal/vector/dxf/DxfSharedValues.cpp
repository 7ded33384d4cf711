#include "formats/gdal/vector/dxf/DxfSharedValues.h"

namespace Vantrel::Formats::Vector::Dxf::Detail {

QString DxfSharedValues::value(const DxfGroupSpan& groups, qsizetype k)
{
    const QByteArrayView bytes = groups.valueBytes(k);
    if (!isAscii(bytes))
        return groups.value(k);
    // A key over the file's bytes, copied only when kept.
    const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
    const auto found = m_values.constFind(key);
    if (found != m_values.cend())
        return found.value();
    const QString text = QString::fromLatin1(bytes);
    if (m_values.size() < MaxValues)
        m_values.insert(QByteArray(bytes.data(), bytes.size()), text);
    return text;
}

} // namespace Vantrel::Formats::Vector::Dxf::Detail
