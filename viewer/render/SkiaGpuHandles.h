#pragma once

#include <memory>

namespace Vantrel::Viewer::Rendering {

// Opaque handles of the Skia GPU path. Skia is not built into this library,
// so nothing ever creates one; they only give the unavailable back end and
// its context manager their signatures.
struct SkiaGpuWorkerContext { };
struct SkiaGpuWorkerSurface { };
struct SkiaGpuCanvas { };
struct SkiaGpuAsyncReadback { };
using SkiaGpuAsyncReadbackHandle = std::shared_ptr<SkiaGpuAsyncReadback>;

} // namespace Vantrel::Viewer::Rendering
