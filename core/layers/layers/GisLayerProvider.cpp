#include "core/layers/layers/GisLayerProvider.h"

namespace Vantrel::Core::Layers::Providers {

GisLayerProvider::~GisLayerProvider() = default;

QString GisLayerProvider::source()
{
    return {};
}

bool GisLayerProvider::isOpen() const
{
    return false;
}

} // namespace Vantrel::Core::Layers::Providers
