#pragma once

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QVariantMap>

struct QJsonParseError;

namespace Vantrel::Core::Serialization {

// The one way this system turns JSON documents into text and back. Qt 6.4's
// parser silently drops a literal U+FEFF at the start of a string, so a key
// or value beginning with one would not survive a write-then-read, and two
// different host texts could parse alike. Written text carries it as the
// escape \ufeff; a literal one inside a string is escaped before parsing.
class VANTREL_CORE_EXPORT JsonText {
public:
    // QJsonDocument::toJson, with every U+FEFF written as \ufeff.
    static QByteArray write(const QJsonDocument& document,
                            QJsonDocument::JsonFormat format = QJsonDocument::Indented);

    // QJsonDocument::fromJson after escapeByteOrderMarks. Error offsets count
    // the escaped text (five more bytes per mark).
    static QJsonDocument parse(const QByteArray& json, QJsonParseError* error = nullptr);

    // Replaces each UTF-8 U+FEFF inside a JSON string with \ufeff; one
    // outside strings (a leading byte order mark) is left to the parser.
    static QByteArray escapeByteOrderMarks(const QByteArray& json);

    // Size of write(QJsonDocument(QJsonObject::fromVariantMap(map)), Compact)
    // (of plain toJson's text when `marksEscaped` is false), counted without
    // building either: memory charges size attribute rows this way per row.
    static qsizetype compactSize(const QVariantMap& map, bool marksEscaped = true);
};

} // namespace Vantrel::Core::Serialization
