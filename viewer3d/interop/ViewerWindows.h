#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstdint>

class QImage;
class QVulkanInstance;
class QWindow;

namespace Vantrel3D {

// Window properties the viewport reads when it builds its frames.
// float: the daylight exposure, 0 when daylight is off.
inline constexpr char daylightExposureProperty[] = "vantrel.daylightExposure";
// float: near-plane fraction of the view projection.
inline constexpr char architecturalNearFractionProperty[] = "vantrel.architecturalNearFraction";
// QImage: the building facade texture.
inline constexpr char buildingFacadeProperty[] = "vantrel.buildingFacade";
// float: real-world size of one facade texture tile, in metres.
inline constexpr char buildingFacadeMetresProperty[] = "vantrel.buildingFacadeMetres";

// GPU and CPU budgets of a viewer window, in bytes; the defaults are the
// viewport's own.
struct ViewerResourceBudgets {
    std::uint64_t geometryLimit = 512ull * 1024 * 1024;
    std::uint64_t imageryLimit = 256ull * 1024 * 1024;
    // Shared by all GPU categories.
    std::uint64_t combinedGpuLimit = 768ull * 1024 * 1024;
    // CPU copies made while preparing textures.
    std::uint64_t texturePreparationLimit = 256ull * 1024 * 1024;
};

// A new scene viewer window owned by the caller. A null instance leaves the
// window without one (the host sets it before showing the window). GUI thread
// only.
VANTREL_VIEWER3D_EXPORT QWindow* createViewerWindow(QVulkanInstance* instance);
// A viewer window for one glTF model or point cloud: the preview camera and
// flags set, terrain detail streaming off.
VANTREL_VIEWER3D_EXPORT QWindow* createModelPreviewWindow(QVulkanInstance* instance);

// Each budget must lie in 1 MiB..16 GiB, and neither the geometry nor the
// imagery budget may exceed the combined one; std::invalid_argument otherwise.
VANTREL_VIEWER3D_EXPORT void setViewerResourceBudgets(QWindow* window, const ViewerResourceBudgets& budgets);
// The exposure (0.25..4) is checked even when daylight is switched off.
VANTREL_VIEWER3D_EXPORT void setArchitecturalDaylight(QWindow* window, bool enabled, float exposure);
// nearFraction in 0.001..0.05.
VANTREL_VIEWER3D_EXPORT void setArchitecturalDepthPrecision(QWindow* window, float nearFraction);
// Only before the window is first exposed; at most 2048 x 2048 pixels, tiles
// of 1..100 m.
VANTREL_VIEWER3D_EXPORT void setBuildingFacadeTexture(QWindow* window, const QImage& image, float tileMetres);

} // namespace Vantrel3D
