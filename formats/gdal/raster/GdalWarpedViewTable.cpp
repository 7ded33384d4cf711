#include "formats/gdal/raster/GdalWarpedViewTable.h"

namespace Vantrel::Formats::Common::Gdal {

GDALDatasetH GdalWarpedViewTable::find(const QString& key)
{
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        if (it->first == key) {
            m_views.splice(m_views.begin(), m_views, it);
            return m_views.front().second;
        }
    }
    return nullptr;
}

void GdalWarpedViewTable::insert(const QString& key, GDALDatasetH view)
{
    m_views.emplace_front(key, view);
    while (m_views.size() > static_cast<std::size_t>(maximumViews)) {
        GDALClose(m_views.back().second);
        m_views.pop_back();
    }
}

void GdalWarpedViewTable::clear()
{
    for (auto& entry : m_views)
        GDALClose(entry.second);
    m_views.clear();
}

} // namespace Vantrel::Formats::Common::Gdal
