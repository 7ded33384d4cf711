#include "core/foundation/serialization/Utf8Text.h"

#include <cstring>

namespace Vantrel::Core::Serialization {

QString Utf8Text::decode(const char* text)
{
    if (!text)
        return QString();
    // fromUtf8 drops only the first of several leading marks; each is taken
    // here so that what is left starts with another character.
    qsizetype marks = 0;
    while (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        ++marks;
    }
    if (marks == 0)
        return QString::fromUtf8(text);
    return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(text);
}

} // namespace Vantrel::Core::Serialization
