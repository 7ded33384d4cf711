#include "globe/renderer/prototype/GlobePresentation.h"

#include "globe/renderer/prototype/QtPresentationSync.h"

namespace Vantrel3D {

void QtPresentationReadyHook::operator()(QVulkanWindow& window) const
{
    sync->initialise(window);
}

void QtPresentationFrameHook::operator()(QVulkanWindow& window) const
{
    sync->present(window);
}

void QtPresentationReleasedHook::operator()() const
{
    sync->release();
}

} // namespace Vantrel3D

void configureGlobePresentation(GlobeOptions& options)
{
    const auto sync = std::make_shared<Vantrel3D::QtPresentationSync>();
    options.onSwapChainReady = Vantrel3D::QtPresentationReadyHook{sync};
    options.presentFrame = Vantrel3D::QtPresentationFrameHook{sync};
    options.onSwapChainReleased = Vantrel3D::QtPresentationReleasedHook{sync};
}
