#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"

#include <cmath>

namespace Vantrel::Core::Symbology {

GisGraduatedSymbolRenderer::GisGraduatedSymbolRenderer() = default;

GisGraduatedSymbolRenderer::GisGraduatedSymbolRenderer(QString fieldName)
    : m_fieldName(std::move(fieldName))
{
}

GisGraduatedSymbolRenderer::GisGraduatedSymbolRenderer(const GisGraduatedSymbolRenderer&) = default;
GisGraduatedSymbolRenderer::GisGraduatedSymbolRenderer(GisGraduatedSymbolRenderer&&) noexcept = default;
GisGraduatedSymbolRenderer& GisGraduatedSymbolRenderer::operator=(const GisGraduatedSymbolRenderer&) = default;
GisGraduatedSymbolRenderer& GisGraduatedSymbolRenderer::operator=(GisGraduatedSymbolRenderer&&) noexcept = default;
GisGraduatedSymbolRenderer::~GisGraduatedSymbolRenderer() = default;

GisSymbolRendererType GisGraduatedSymbolRenderer::type() const
{
    return GisSymbolRendererType::Graduated;
}

bool GisGraduatedSymbolRenderer::rangeContains(const GisGraduatedSymbolRange& range, double value)
{
    const bool aboveLower = range.lowerInclusive ? value >= range.lower : value > range.lower;
    const bool belowUpper = range.upperInclusive ? value <= range.upper : value < range.upper;
    return aboveLower && belowUpper;
}

Layers::GisLayerStyle GisGraduatedSymbolRenderer::styleForFeature(const GisSymbolContext& context) const
{
    if (m_fieldName.isEmpty())
        return m_defaultStyle;
    bool ok = false;
    const double value = context.attributes.value(m_fieldName).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return m_defaultStyle;
    for (const GisGraduatedSymbolRange& range : m_ranges) {
        if (range.enabled && rangeContains(range, value))
            return range.style;
    }
    return m_defaultStyle;
}

std::unique_ptr<GisSymbolRenderer> GisGraduatedSymbolRenderer::clone() const
{
    return std::make_unique<GisGraduatedSymbolRenderer>(*this);
}

QList<GisSymbolLegendItem> GisGraduatedSymbolRenderer::legendItems() const
{
    QList<GisSymbolLegendItem> out;
    out.reserve(m_ranges.size());
    for (const GisGraduatedSymbolRange& range : m_ranges) {
        const QString text = range.label.trimmed().isEmpty()
            ? QStringLiteral("%1 - %2").arg(range.lower, 0, 'g', 6).arg(range.upper, 0, 'g', 6)
            : range.label;
        out.append({text, range.style, range.enabled});
    }
    return out;
}

} // namespace Vantrel::Core::Symbology
