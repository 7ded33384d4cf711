// Compact JSON sizes of variant maps, without converting or writing them.
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace Vantrel::Core::Serialization {

namespace {

constexpr char16_t kMarkUnit = 0xFEFF;

struct Size {
    qsizetype bytes = 0;
    qsizetype marks = 0; // U+FEFF inside strings, each three more bytes once escaped
};

// As Qt's writer does: '"', '\\' and ASCII controls escaped, the rest as
// UTF-8; a surrogate without its pair becomes \uXXXX.
void addString(QStringView text, Size& size)
{
    size.bytes += 2;
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            switch (u) {
            case u'"': case u'\\': case u'\b': case u'\f': case u'\n': case u'\r': case u'\t':
                size.bytes += 2;
                break;
            default:
                size.bytes += u < 0x20 ? 6 : 1;
            }
        } else if (u < 0x800) {
            size.bytes += 2;
        } else if (QChar::isHighSurrogate(u)) {
            if (p != end && QChar::isLowSurrogate(*p)) {
                ++p;
                size.bytes += 4;
            } else {
                size.bytes += 6;
            }
        } else if (QChar::isLowSurrogate(u)) {
            size.bytes += 6;
        } else {
            size.bytes += 3;
            size.marks += u == kMarkUnit ? 1 : 0;
        }
    }
}

// Anything but the plain scalar types goes through Qt's own conversion.
void addConverted(const QVariant& value, Size& size)
{
    const QByteArray text = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    size.bytes += text.size() - 2;
    size.marks += text.count("\xEF\xBB\xBF");
}

void addValue(const QVariant& value, Size& size)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        size.bytes += 4;
        return;
    case QMetaType::Bool:
        size.bytes += value.toBool() ? 4 : 5;
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        size.bytes += QByteArray::number(value.toLongLong()).size();
        return;
    case QMetaType::Double: {
        const double d = value.toDouble();
        size.bytes += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest).size() : 4;
        return;
    }
    case QMetaType::QString:
        addString(*static_cast<const QString*>(value.constData()), size);
        return;
    default:
        addConverted(value, size);
    }
}

} // namespace

qsizetype JsonText::compactSize(const QVariantMap& map, bool marksEscaped)
{
    Size size;
    size.bytes = 2 + (map.isEmpty() ? 0 : map.size() - 1);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        addString(it.key(), size);
        size.bytes += 1;
        addValue(it.value(), size);
    }
    return size.bytes + (marksEscaped ? 3 * size.marks : 0);
}

} // namespace Vantrel::Core::Serialization
