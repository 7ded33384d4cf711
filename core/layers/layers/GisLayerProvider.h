#pragma once

#include "core/layers/layers/GisLayerProviderType.h"
#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Layers::Providers {

// Data source behind a layer. The formats library derives its providers
// from it, so the order of the virtual functions is part of the interface.
class VANTREL_CORE_EXPORT GisLayerProvider {
public:
    GisLayerProvider() = default;
    GisLayerProvider(const GisLayerProvider&) = default;
    GisLayerProvider& operator=(const GisLayerProvider&) = default;

    virtual ~GisLayerProvider();
    virtual GisLayerProviderType providerType() = 0;
    virtual QString providerName() = 0;
    virtual QString source();
    virtual bool isOpen() const;
};

} // namespace Vantrel::Core::Layers::Providers
