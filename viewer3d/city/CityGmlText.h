#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::citygml_detail {

[[noreturn]] inline void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// Parts between runs of whitespace, empty parts dropped.
inline QStringList whitespaceParts(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts);
}

// A C-locale number that is finite.
inline bool finiteNumber(const QString& text, double& value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace Vantrel3D::citygml_detail
