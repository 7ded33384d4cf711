#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisSymbolContext.h"
#include "core/layers/symbology/GisSymbolLegendItem.h"
#include "core/layers/symbology/GisSymbolRendererType.h"
#include "vantrel.core_export.h"

#include <QList>

#include <memory>

namespace Vantrel::Core::Symbology {

// Per-feature styling. Other libraries derive from this class, so the
// order of the virtual functions is part of the interface. Query functions
// are const and lock nothing: several drawing threads may share a renderer
// while nobody changes it.
class VANTREL_CORE_EXPORT GisSymbolRenderer {
public:
    GisSymbolRenderer() = default;
    GisSymbolRenderer(const GisSymbolRenderer&) = default;
    GisSymbolRenderer& operator=(const GisSymbolRenderer&) = default;

    virtual ~GisSymbolRenderer();
    virtual GisSymbolRendererType type() const = 0;
    virtual Layers::GisLayerStyle styleForFeature(const GisSymbolContext& context) const = 0;
    virtual std::unique_ptr<GisSymbolRenderer> clone() const = 0;
    virtual QList<GisSymbolLegendItem> legendItems() const;
    virtual bool usesFeatureAttributes() const;
};

} // namespace Vantrel::Core::Symbology
