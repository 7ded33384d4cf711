// A LAS/LAZ point cloud loaded into a point cloud viewer handle.
#include "viewer3d/interop/Vantrel3D.h"

#include "viewer3d/interop/Vantrel3DGuard.h"
#include "viewer3d/interop/Vantrel3DHost.h"
#include "viewer3d/models/LasPointReading.h"

#include <QFileInfo>

#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

using Vantrel3D::Interop::guarded;
using Vantrel3D::Interop::Host;
using Vantrel3D::Interop::requireHost;
using Vantrel3D::Interop::Result;

namespace {

// Runs on the load's worker thread. A non-standard exception escapes to the
// poll.
Result loadPointCloudJob(std::atomic<bool>* cancel, QString path, std::uint32_t sampleLimit)
{
    Result result;
    try {
        result.pointCloud = std::make_shared<Vantrel3D::LasPointCloud>(
            Vantrel3D::readLasPoints(path, *cancel, sampleLimit, Vantrel3D::CopcNodeSelector()));
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
    }
    return result;
}

} // namespace

extern "C" {

int Vantrel3D_LoadPointCloud(void* viewer, const char* pointCloudPath, int sampleLimit)
{
    return guarded([&] {
        Host& host = requireHost(viewer);
        if (!host.pointCloudViewer)
            throw std::logic_error("A point cloud preview host is required.");
        if (host.pendingLoad.valid())
            throw std::logic_error("A load is already running.");
        if (!pointCloudPath || !*pointCloudPath || sampleLimit < 1 || sampleLimit > 250000)
            throw std::invalid_argument("Specify a LAS/LAZ path and sample limit from 1 to 250000.");
        const QString path = QString::fromUtf8(pointCloudPath);
        if (!QFileInfo(path).isFile())
            throw std::runtime_error("Point cloud file does not exist.");
        // The camera animation keeps running: nothing is replaced until the poll.
        host.cancel.store(false);
        host.pendingLoad = std::async(std::launch::async, loadPointCloudJob, &host.cancel, path,
                                      std::uint32_t(sampleLimit));
        return 1;
    });
}

} // extern "C"
