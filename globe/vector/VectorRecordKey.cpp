#include "globe/vector/VectorRecordKey.h"


namespace Vantrel3D::GlobeRuntime {

QString vectorRecordKey(int recordId)
{
    // Written without the locale machinery QString::number goes through,
    // which cost as much as the rest of a point record's decoding, and
    // straight into the string: no Latin-1 text to convert on the way.
    // Digits are taken off an unsigned magnitude so that INT_MIN has one.
    unsigned int magnitude
        = recordId < 0 ? 0U - static_cast<unsigned int>(recordId) : static_cast<unsigned int>(recordId);
    qsizetype length = recordId < 0 ? 2 : 1;
    for (unsigned int rest = magnitude / 10; rest != 0; rest /= 10) {
        ++length;
    }
    QString key(length, Qt::Uninitialized);
    QChar* digit = key.data() + length;
    do {
        *--digit = QChar(static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (recordId < 0) {
        *--digit = QChar(u'-');
    }
    return key;
}

} // namespace Vantrel3D::GlobeRuntime
