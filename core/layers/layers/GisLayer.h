#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/layers/layers/GisLayerStyle.h"
#include "vantrel.core_export.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace Vantrel::Core::CoordinateSystems {
class CoordinateSystem;
}
namespace Vantrel::Core::Symbology {
class GisSymbolRenderer;
}
namespace Vantrel::Core::Layers::Providers {
class GisLayerProvider;
}

namespace Vantrel::Core::Layers {

// Base of every map layer. Other libraries derive from it and destroy
// layers through the virtual destructor, so the order of the virtual
// functions (destructor first, then the ones declared below) is part of
// the interface.
class VANTREL_CORE_EXPORT GisLayer {
public:
    GisLayer();
    GisLayer(const GisLayer&) = delete;
    GisLayer& operator=(const GisLayer&) = delete;

    virtual ~GisLayer();
    virtual bool canEdit() const;
    virtual Shapes::GisExtent extent() const = 0;
    virtual void open() = 0;
    virtual void close() = 0;
    // The layer keeps ownership of its provider.
    virtual Providers::GisLayerProvider* layerProvider();
    virtual const Providers::GisLayerProvider* layerProvider() const;

protected:
    virtual bool beginEditCore();
    virtual bool commitEditCore();
    virtual bool rollbackEditCore();

public:
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }

    double opacity() const { return m_opacity; }
    // Clamped to 0..1; NaN and infinities store 1.
    void setOpacity(double opacity);

    double minVisibleScale() const { return m_minVisibleScale; }
    double maxVisibleScale() const { return m_maxVisibleScale; }
    // Negative values store 0 (no bound); NaN and infinities too.
    void setMinVisibleScale(double scale);
    void setMaxVisibleScale(double scale);
    bool hasVisibleScaleRange() const;
    // Both bounds are inclusive; an unknown scale (<= 0, NaN, infinite) passes.
    bool isVisibleAtScale(double scale) const;

    bool isOpen() const { return m_isOpen; }
    bool isEditing() const { return m_isEditing; }
    bool isDirty() const { return m_dirty; }
    std::uint64_t contentRevision() const { return m_contentRevision; }

    GisLayerStyle& style() { return m_style; }
    const GisLayerStyle& style() const { return m_style; }

    Symbology::GisSymbolRenderer* symbolRenderer() { return m_symbolRenderer.get(); }
    const Symbology::GisSymbolRenderer* symbolRenderer() const { return m_symbolRenderer.get(); }
    void setSymbolRenderer(std::unique_ptr<Symbology::GisSymbolRenderer> renderer);
    void clearSymbolRenderer();

    CoordinateSystems::CoordinateSystem* coordinateSystem() const { return m_coordinateSystem.get(); }
    void setCoordinateSystem(std::shared_ptr<CoordinateSystems::CoordinateSystem> coordinateSystem);

    bool beginEdit();
    bool commitEdit();
    bool rollbackEdit();

protected:
    // Closing also leaves edit mode, without committing or rolling back.
    void setIsOpen(bool open);
    void markContentDirty();
    void clearContentDirty();

private:
    QString m_name;
    bool m_visible = true;
    double m_opacity = 1.0;
    double m_minVisibleScale = 0.0;
    double m_maxVisibleScale = 0.0;
    bool m_isOpen = false;
    bool m_isEditing = false;
    bool m_dirty = false;
    std::uint64_t m_contentRevision = 0;
    GisLayerStyle m_style;
    std::unique_ptr<Symbology::GisSymbolRenderer> m_symbolRenderer;
    std::shared_ptr<CoordinateSystems::CoordinateSystem> m_coordinateSystem;
};

} // namespace Vantrel::Core::Layers
