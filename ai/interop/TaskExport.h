#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel::AI {

// Copies a completed task's class raster out as a GeoTIFF, or converts its polygons into a
// Shapefile, at a new path; never replaces an existing file. Returns the export report.
// Throws std::invalid_argument / std::runtime_error with the export's messages.
QJsonObject exportTaskResult(std::uint64_t id, const char* request);

// Test seam (TaskTestSeam): called with the absolute destination right before an export
// publishes its first file.
void setTaskExportCommitHook(std::function<void(const QString&)> hook);
// Test seam (TaskTestSeam): called after each sync of a GeoTIFF export with the path made
// durable (the copy, then its folder); false fails that sync.
void setTaskExportSyncHook(std::function<bool(const QString&)> hook);

} // namespace Vantrel::AI
