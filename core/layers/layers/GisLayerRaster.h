#pragma once

#include "core/layers/layers/GisLayer.h"
#include "core/layers/layers/GisRasterWorldTransform.h"

class QImage;

namespace Vantrel::Core::Layers {

// Base of the layers drawn as an image. Deriving classes open their data
// and report the grid through the protected setters; they own the image.
class VANTREL_CORE_EXPORT GisLayerRaster : public GisLayer {
public:
    GisLayerRaster();
    ~GisLayerRaster() override;

    Shapes::GisExtent extent() const override;
    virtual const QImage& image() const = 0;

    int width() const { return m_width; }
    int height() const { return m_height; }
    const Defs::GisRasterWorldTransform& worldTransform() const { return m_worldTransform; }

protected:
    void setRasterSize(int width, int height);
    void setWorldTransform(const Defs::GisRasterWorldTransform& transform);
    // For layers without a pixel grid (tiles); a later size or transform
    // change replaces it with the computed extent.
    void setRasterExtent(const Shapes::GisExtent& extent);

private:
    Shapes::GisExtent calculateExtent() const;

    int m_width = 0;
    int m_height = 0;
    Defs::GisRasterWorldTransform m_worldTransform;
    Shapes::GisExtent m_rasterExtent;
};

} // namespace Vantrel::Core::Layers
