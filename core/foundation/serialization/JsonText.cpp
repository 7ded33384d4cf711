#include "core/foundation/serialization/JsonText.h"

#include <QJsonParseError>

namespace Vantrel::Core::Serialization {

namespace {

constexpr char kMark[] = "\xEF\xBB\xBF";
constexpr char kEscape[] = "\\ufeff";

bool markAt(const QByteArray& bytes, qsizetype i)
{
    return i + 2 < bytes.size() && bytes[i] == kMark[0] && bytes[i + 1] == kMark[1] && bytes[i + 2] == kMark[2];
}

} // namespace

QByteArray JsonText::write(const QJsonDocument& document, QJsonDocument::JsonFormat format)
{
    QByteArray text = document.toJson(format);
    // Qt writes U+FEFF only inside strings, where the escape means the same.
    if (text.contains(kMark))
        text.replace(QByteArray(kMark), QByteArray(kEscape));
    return text;
}

QJsonDocument JsonText::parse(const QByteArray& json, QJsonParseError* error)
{
    return QJsonDocument::fromJson(escapeByteOrderMarks(json), error);
}

QByteArray JsonText::escapeByteOrderMarks(const QByteArray& json)
{
    if (!json.contains(kMark))
        return json;
    QByteArray out;
    out.reserve(json.size() + 16);
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString && markAt(json, i)) {
            out.append(kEscape);
            i += 2;
            continue;
        }
        out.append(c);
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            // The escaped character is copied as it is; a mark cannot follow
            // a backslash in valid JSON, so it is left for the parser to refuse.
            if (i + 1 < json.size())
                out.append(json[++i]);
        } else if (c == '"') {
            inString = false;
        }
    }
    return out;
}

} // namespace Vantrel::Core::Serialization
