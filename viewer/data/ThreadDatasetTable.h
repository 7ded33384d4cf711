#pragma once

#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>

class GDALDataset;

namespace Vantrel::Viewer::FeatureSources {

// A feature source's GDAL datasets, one per reading thread, keyed by the
// kernel thread id. The source holds the table through a shared pointer and
// each reading thread keeps a weak one, so that a thread ending after its
// source was destroyed finds the table gone instead of freed memory.
struct ThreadDatasetTable {
    std::mutex lock;
    std::map<quint32, std::shared_ptr<GDALDataset>> datasets;
};

} // namespace Vantrel::Viewer::FeatureSources
