#pragma once

#include "core/layers/symbology/GisSymbolRenderer.h"

namespace Vantrel::Core::Symbology {

// One style for every feature; reads no attributes.
class VANTREL_CORE_EXPORT GisSimpleSymbolRenderer : public GisSymbolRenderer {
public:
    GisSimpleSymbolRenderer();
    explicit GisSimpleSymbolRenderer(Layers::GisLayerStyle style);
    GisSimpleSymbolRenderer(const GisSimpleSymbolRenderer&) = default;
    GisSimpleSymbolRenderer(GisSimpleSymbolRenderer&&) noexcept = default;
    GisSimpleSymbolRenderer& operator=(const GisSimpleSymbolRenderer&) = default;
    GisSimpleSymbolRenderer& operator=(GisSimpleSymbolRenderer&&) noexcept = default;
    ~GisSimpleSymbolRenderer() override;

    const Layers::GisLayerStyle& style() const { return m_style; }
    void setStyle(const Layers::GisLayerStyle& style) { m_style = style; }

    GisSymbolRendererType type() const override;
    Layers::GisLayerStyle styleForFeature(const GisSymbolContext& context) const override;
    std::unique_ptr<GisSymbolRenderer> clone() const override;
    QList<GisSymbolLegendItem> legendItems() const override;
    bool usesFeatureAttributes() const override;

private:
    Layers::GisLayerStyle m_style;
};

} // namespace Vantrel::Core::Symbology
