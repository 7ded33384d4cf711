#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"

#include "core/layers/symbology/GisSymbolValueComparison.h"

namespace Vantrel::Core::Symbology {

GisCategorizedSymbolRenderer::GisCategorizedSymbolRenderer() = default;

GisCategorizedSymbolRenderer::GisCategorizedSymbolRenderer(QString fieldName)
    : m_fieldName(std::move(fieldName))
{
}

GisCategorizedSymbolRenderer::GisCategorizedSymbolRenderer(const GisCategorizedSymbolRenderer&) = default;
GisCategorizedSymbolRenderer::GisCategorizedSymbolRenderer(GisCategorizedSymbolRenderer&&) noexcept = default;
GisCategorizedSymbolRenderer&
GisCategorizedSymbolRenderer::operator=(const GisCategorizedSymbolRenderer&) = default;
GisCategorizedSymbolRenderer&
GisCategorizedSymbolRenderer::operator=(GisCategorizedSymbolRenderer&&) noexcept = default;
GisCategorizedSymbolRenderer::~GisCategorizedSymbolRenderer() = default;

GisSymbolRendererType GisCategorizedSymbolRenderer::type() const
{
    return GisSymbolRendererType::Categorized;
}

QString GisCategorizedSymbolRenderer::normalizedValue(const QVariant& value)
{
    return GisSymbolValueComparison::normalizedText(value);
}

bool GisCategorizedSymbolRenderer::valuesEqual(const QVariant& a, const QVariant& b)
{
    return GisSymbolValueComparison::valuesEqual(a, b);
}

Layers::GisLayerStyle GisCategorizedSymbolRenderer::styleForFeature(const GisSymbolContext& context) const
{
    if (m_fieldName.isEmpty())
        return m_defaultStyle;
    const QVariant value = context.attributes.value(m_fieldName);
    for (const GisCategorizedSymbolClass& category : m_classes) {
        if (category.enabled && valuesEqual(value, category.value))
            return category.style;
    }
    return m_defaultStyle;
}

std::unique_ptr<GisSymbolRenderer> GisCategorizedSymbolRenderer::clone() const
{
    return std::make_unique<GisCategorizedSymbolRenderer>(*this);
}

QList<GisSymbolLegendItem> GisCategorizedSymbolRenderer::legendItems() const
{
    QList<GisSymbolLegendItem> out;
    out.reserve(m_classes.size());
    for (const GisCategorizedSymbolClass& category : m_classes) {
        const QString text = category.label.trimmed().isEmpty() ? category.value.toString() : category.label;
        out.append({text, category.style, category.enabled});
    }
    return out;
}

} // namespace Vantrel::Core::Symbology
