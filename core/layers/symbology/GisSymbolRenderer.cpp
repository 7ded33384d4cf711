#include "core/layers/symbology/GisSymbolRenderer.h"

namespace Vantrel::Core::Symbology {

GisSymbolRenderer::~GisSymbolRenderer() = default;

QList<GisSymbolLegendItem> GisSymbolRenderer::legendItems() const
{
    return {};
}

bool GisSymbolRenderer::usesFeatureAttributes() const
{
    return true;
}

} // namespace Vantrel::Core::Symbology
