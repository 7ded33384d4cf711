#pragma once

#include <gdal.h>
#include <ogr_srs_api.h>

#include <QByteArray>

#include <memory>

namespace Vantrel::AI {

// Owning handles for the GDAL objects the task workflows open, so that every path out
// of a workflow (a throw included) closes them.
struct TaskDatasetClose
{
    void operator()(void* dataset) const noexcept
    {
        if (dataset)
            GDALClose(static_cast<GDALDatasetH>(dataset));
    }
};
using TaskDataset = std::unique_ptr<void, TaskDatasetClose>;

struct TaskSpatialReferenceRelease
{
    void operator()(void* reference) const noexcept
    {
        if (reference)
            OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(reference));
    }
};
using TaskSpatialReference = std::unique_ptr<void, TaskSpatialReferenceRelease>;

// Null for empty or unreadable WKT. Only WKT is taken: GDAL's user-input parsing would also
// open files and URLs named by the text.
inline TaskSpatialReference taskSpatialReferenceFromWkt(const QByteArray& wkt)
{
    if (wkt.isEmpty())
        return nullptr;
    TaskSpatialReference reference(OSRNewSpatialReference(nullptr));
    char* text = const_cast<char*>(wkt.constData());
    if (!reference || OSRImportFromWkt(static_cast<OGRSpatialReferenceH>(reference.get()), &text) != OGRERR_NONE)
        return nullptr;
    return reference;
}

} // namespace Vantrel::AI
