#pragma once

#include "viewer/render/UnavailableRenderBackend.h"

namespace Vantrel::Viewer::Rendering {

// The Skia CPU back end as this build has it: never available.
class VANTREL_VIEWER_EXPORT SkiaCpuRenderBackend final : public UnavailableRenderBackend {
public:
    static bool isAvailable();

    RenderBackendKind kind() const override;
    RenderBackendCapabilities capabilities() const override;
};

} // namespace Vantrel::Viewer::Rendering
