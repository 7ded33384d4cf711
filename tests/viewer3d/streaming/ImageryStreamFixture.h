#pragma once

#include "viewer3d/streaming/ImageryStream.h"
#include "viewer3d/streaming/ImageryStreamingSession.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

// A plain viewport (no Vulkan instance, never shown) with a session whose
// timer is stopped, so that tests drive tick themselves.
struct ImageryStreamFixture {
    Vantrel3D::VulkanViewport viewport;
    std::unique_ptr<Vantrel3D::ImageryStreamingSession> session;

    ImageryStreamFixture();
    Vantrel3D::ImageryStream& stream();
    // Installs a mesh whose base image covers baseSource at baseSize, whose
    // orthophoto layer is rasterPath and whose visibility index is one cell
    // over the render box x, z in -1..1 (the default camera sees all of it).
    // A new scene revision.
    void installScene(const QString& rasterPath, QRect baseSource, QSize baseSize);
    // Ticks until one plans: the first records the camera, the second
    // settles it, the third plans.
    void settleAndPlan();
    // Waits (without running events) until the current job is done; false
    // after 60 s or without a job.
    bool waitForJobDone();
};

// ImageryStreamFixture::installScene on any viewport.
void installImageryStreamScene(Vantrel3D::VulkanViewport& viewport, const QString& rasterPath, QRect baseSource,
                               QSize baseSize);

// Waits (without running events) until job is done; false after 60 s.
bool waitForImageryStreamJob(const std::shared_ptr<Vantrel3D::ImageryStream::Job>& job);

// The 1500 x 1200 job GeoTIFF with a 150 x 120 base image made by
// gdal_translate; empty path when the rasters could not be made.
QString imageryStreamRaster();
