#include "globe/cells/VectorCellStreamTestSeam.h"

#include <mutex>

namespace Vantrel3D::GlobeRuntime {
namespace {

std::mutex& seamMutex()
{
    static std::mutex mutex;
    return mutex;
}

VectorCellStreamTestSeam::PageImport& seamImport()
{
    static VectorCellStreamTestSeam::PageImport import;
    return import;
}

} // namespace

void VectorCellStreamTestSeam::setPageImport(PageImport import)
{
    const std::lock_guard lock(seamMutex());
    seamImport() = std::move(import);
}

VectorCellStreamTestSeam::PageImport VectorCellStreamTestSeam::pageImport()
{
    const std::lock_guard lock(seamMutex());
    return seamImport();
}

} // namespace Vantrel3D::GlobeRuntime
