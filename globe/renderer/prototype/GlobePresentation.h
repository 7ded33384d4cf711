#pragma once

// Routes the prototype globe's presentation through one shared
// Vantrel3D::QtPresentationSync.

#include "globe/renderer/prototype/GlobeOptions.h"
#include "vantrel.globe_export.h"

#include <memory>

class QVulkanWindow;

namespace Vantrel3D {

class QtPresentationSync;

// The three hooks configureGlobePresentation installs; each holds the shared
// bridge, which lives as long as any copy of them.
struct VANTREL_GLOBE_EXPORT QtPresentationReadyHook {
    std::shared_ptr<QtPresentationSync> sync;
    void operator()(QVulkanWindow& window) const;
};

struct VANTREL_GLOBE_EXPORT QtPresentationFrameHook {
    std::shared_ptr<QtPresentationSync> sync;
    void operator()(QVulkanWindow& window) const;
};

struct VANTREL_GLOBE_EXPORT QtPresentationReleasedHook {
    std::shared_ptr<QtPresentationSync> sync;
    void operator()() const;
};

} // namespace Vantrel3D

// Replaces onSwapChainReady, presentFrame and onSwapChainReleased with hooks
// sharing one new bridge; whatever they held before is dropped.
VANTREL_GLOBE_EXPORT void configureGlobePresentation(GlobeOptions& options);
