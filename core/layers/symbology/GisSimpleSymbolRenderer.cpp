#include "core/layers/symbology/GisSimpleSymbolRenderer.h"

namespace Vantrel::Core::Symbology {

GisSimpleSymbolRenderer::GisSimpleSymbolRenderer() = default;

GisSimpleSymbolRenderer::GisSimpleSymbolRenderer(Layers::GisLayerStyle style)
    : m_style(std::move(style))
{
}

GisSimpleSymbolRenderer::~GisSimpleSymbolRenderer() = default;

GisSymbolRendererType GisSimpleSymbolRenderer::type() const
{
    return GisSymbolRendererType::Simple;
}

Layers::GisLayerStyle GisSimpleSymbolRenderer::styleForFeature(const GisSymbolContext& /*context*/) const
{
    return m_style;
}

std::unique_ptr<GisSymbolRenderer> GisSimpleSymbolRenderer::clone() const
{
    return std::make_unique<GisSimpleSymbolRenderer>(*this);
}

QList<GisSymbolLegendItem> GisSimpleSymbolRenderer::legendItems() const
{
    return {GisSymbolLegendItem{QStringLiteral("Symbol"), m_style, true}};
}

bool GisSimpleSymbolRenderer::usesFeatureAttributes() const
{
    return false;
}

} // namespace Vantrel::Core::Symbology
