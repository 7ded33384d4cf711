#pragma once

#include "core/layers/layers/GisLayerStyle.h"

#include <QColor>
#include <QPen>
#include <QString>

#include <algorithm>

// Library-internal: the colours drawing takes from a layer style, with the
// defaults for colour texts that do not parse. Pure, any thread.
namespace Vantrel::Viewer::StyleColors {

inline const QColor DefaultFill(200, 214, 210, 255);
inline const QColor DefaultOutline(111, 131, 128, 255);
inline const QColor DefaultPointFill(47, 128, 194, 255);

inline QColor parse(const QString& text, const QColor& fallback)
{
    const QColor colour = QColor::fromString(text);
    return colour.isValid() ? colour : fallback;
}

// The fill colour with the style's fill opacity (clamped to 0..255) as alpha.
inline QColor fill(const Core::Layers::GisLayerStyle& style)
{
    QColor colour = parse(style.fillColor(), DefaultFill);
    colour.setAlpha(std::clamp(style.fillOpacity(), 0, 255));
    return colour;
}

// The line pen of a style: NoPen for a width of 0 or less, else a solid,
// cosmetic, round-joined pen at least 1 pixel wide.
inline QPen linePen(const Core::Layers::GisLayerStyle& style)
{
    if (!(style.lineWidth() > 0.0f))
        return QPen(Qt::NoPen);
    QPen pen(parse(style.lineColor(), DefaultOutline));
    pen.setStyle(Qt::SolidLine);
    pen.setWidthF(std::max(1.0, static_cast<double>(style.lineWidth())));
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

} // namespace Vantrel::Viewer::StyleColors
