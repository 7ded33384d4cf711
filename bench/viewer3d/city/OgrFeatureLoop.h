#pragma once

#include <gdal.h>
#include <ogr_api.h>

#include <cstdint>

namespace Vantrel3DBench {

// OGR's reading of every feature of every layer of `path` with one driver
// (GDALOpenEx + GetNextFeature loop): the peer of the CityGML readers.
inline std::int64_t readAllOgrFeatures(const char* path, const char* driver)
{
    GDALAllRegister();
    const char* const drivers[] = {driver, nullptr};
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    std::int64_t features = 0;
    for (int i = 0; dataset != nullptr && i < GDALDatasetGetLayerCount(dataset); ++i) {
        OGRLayerH layer = GDALDatasetGetLayer(dataset, i);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            ++features;
            OGR_F_Destroy(feature);
        }
    }
    if (dataset != nullptr)
        GDALClose(dataset);
    return features;
}

} // namespace Vantrel3DBench
