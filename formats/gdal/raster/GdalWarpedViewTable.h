#pragma once

#include <QString>

#include <gdal.h>

#include <list>
#include <utility>

namespace Vantrel::Formats::Common::Gdal {

// Warped views of the provider's dataset by target coordinate-system text.
// Callers choose the texts, so the table keeps only the most recently used.
class GdalWarpedViewTable {
public:
    static constexpr int maximumViews = 8;

    GdalWarpedViewTable() = default;
    GdalWarpedViewTable(const GdalWarpedViewTable&) = delete;
    GdalWarpedViewTable& operator=(const GdalWarpedViewTable&) = delete;
    ~GdalWarpedViewTable() { clear(); }

    // The view for `key`, made the most recently used; null when absent.
    GDALDatasetH find(const QString& key);
    // Takes ownership; closes the least recently used views beyond the limit.
    void insert(const QString& key, GDALDatasetH view);
    // Closes every view; must run before the source dataset closes.
    void clear();
    int size() const { return static_cast<int>(m_views.size()); }

private:
    std::list<std::pair<QString, GDALDatasetH>> m_views; // most recent first
};

} // namespace Vantrel::Formats::Common::Gdal
