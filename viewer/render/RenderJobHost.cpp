#include "viewer/render/RenderJobHost.h"

namespace Vantrel::Viewer::Rendering {

RenderJobHost::~RenderJobHost() = default;

void RenderJobHost::afterWorkerRun(const RenderContext&) {}

} // namespace Vantrel::Viewer::Rendering
