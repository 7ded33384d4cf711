#include "core/layers/layers/GisLayer.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/layers/symbology/GisSymbolRenderer.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Core::Layers {

GisLayer::GisLayer() = default;

GisLayer::~GisLayer() = default;

bool GisLayer::canEdit() const
{
    return false;
}

Providers::GisLayerProvider* GisLayer::layerProvider()
{
    return nullptr;
}

const Providers::GisLayerProvider* GisLayer::layerProvider() const
{
    return nullptr;
}

bool GisLayer::beginEditCore()
{
    return true;
}

bool GisLayer::commitEditCore()
{
    return true;
}

bool GisLayer::rollbackEditCore()
{
    return true;
}

void GisLayer::setOpacity(double opacity)
{
    m_opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
}

void GisLayer::setMinVisibleScale(double scale)
{
    m_minVisibleScale = std::isfinite(scale) ? std::max(scale, 0.0) : 0.0;
}

void GisLayer::setMaxVisibleScale(double scale)
{
    m_maxVisibleScale = std::isfinite(scale) ? std::max(scale, 0.0) : 0.0;
}

bool GisLayer::hasVisibleScaleRange() const
{
    return m_minVisibleScale > 0.0 || m_maxVisibleScale > 0.0;
}

bool GisLayer::isVisibleAtScale(double scale) const
{
    if (!m_visible)
        return false;
    if (!(scale > 0.0) || !std::isfinite(scale))
        return true;
    if (m_minVisibleScale > 0.0 && m_minVisibleScale > scale)
        return false;
    if (m_maxVisibleScale > 0.0 && scale > m_maxVisibleScale)
        return false;
    return true;
}

void GisLayer::setSymbolRenderer(std::unique_ptr<Symbology::GisSymbolRenderer> renderer)
{
    m_symbolRenderer = std::move(renderer);
}

void GisLayer::clearSymbolRenderer()
{
    m_symbolRenderer.reset();
}

void GisLayer::setCoordinateSystem(std::shared_ptr<CoordinateSystems::CoordinateSystem> coordinateSystem)
{
    m_coordinateSystem = std::move(coordinateSystem);
}

bool GisLayer::beginEdit()
{
    if (m_isEditing || !canEdit() || !beginEditCore())
        return false;
    m_isEditing = true;
    m_dirty = false;
    return true;
}

bool GisLayer::commitEdit()
{
    if (!m_isEditing || !commitEditCore())
        return false;
    m_isEditing = false;
    m_dirty = false;
    return true;
}

bool GisLayer::rollbackEdit()
{
    if (!m_isEditing || !rollbackEditCore())
        return false;
    m_isEditing = false;
    m_dirty = false;
    return true;
}

void GisLayer::setIsOpen(bool open)
{
    m_isOpen = open;
    if (!open) {
        m_isEditing = false;
        m_dirty = false;
    }
}

void GisLayer::markContentDirty()
{
    ++m_contentRevision;
    m_dirty = m_isEditing;
}

void GisLayer::clearContentDirty()
{
    m_dirty = false;
}

} // namespace Vantrel::Core::Layers
