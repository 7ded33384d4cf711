#pragma once

#include "core/layers/layers/GisLayerStyle.h"

#include <QHash>
#include <QString>
#include <QVariant>

// Styles told apart by their fill colour, shared by the renderer tests.
namespace SymbologyTestStyles {

inline Vantrel::Core::Layers::GisLayerStyle filled(const char* color)
{
    Vantrel::Core::Layers::GisLayerStyle style;
    style.setFillColor(QString::fromLatin1(color));
    return style;
}

inline QHash<QString, QVariant> attributes(const char* field, const QVariant& value)
{
    QHash<QString, QVariant> out;
    if (value.isValid())
        out.insert(QString::fromLatin1(field), value);
    return out;
}

} // namespace SymbologyTestStyles
