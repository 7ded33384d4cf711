#include "RoadGrid.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace Vantrel::Bench {

std::vector<RoadGrid::Segment> RoadGrid::segments()
{
    std::vector<Segment> segments;
    segments.reserve(SegmentCount);
    for (int i = 0; i < Size; ++i) {
        for (int j = 0; j < Size; ++j) {
            if (i + 1 < Size)
                segments.push_back({i * Size + j, (i + 1) * Size + j});
            if (j + 1 < Size)
                segments.push_back({i * Size + j, i * Size + j + 1});
        }
    }
    return segments;
}

bool writeRoadGridGeoPackage(const QString& path, const std::vector<double>& speeds)
{
    const std::vector<RoadGrid::Segment> segments = RoadGrid::segments();
    if (speeds.size() != segments.size())
        return false;
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH dataset = driver ? GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr)
                                  : nullptr;
    if (!dataset)
        return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32633);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "roads", srs, wkbLineString, nullptr);
    OSRDestroySpatialReference(srs);
    OGRFieldDefnH speed = OGR_Fld_Create("SPEED", OFTReal);
    bool ok = layer && OGR_L_CreateField(layer, speed, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(speed);
    ok = ok && OGR_L_StartTransaction(layer) == OGRERR_NONE;
    for (size_t k = 0; ok && k < segments.size(); ++k) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldDouble(feature, 0, speeds[k]);
        OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
        OGR_G_AddPoint_2D(line, RoadGrid::x(segments[k].from), RoadGrid::y(segments[k].from));
        OGR_G_AddPoint_2D(line, RoadGrid::x(segments[k].to), RoadGrid::y(segments[k].to));
        OGR_F_SetGeometryDirectly(feature, line);
        ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        OGR_F_Destroy(feature);
    }
    ok = ok && OGR_L_CommitTransaction(layer) == OGRERR_NONE;
    GDALClose(dataset);
    return ok;
}

} // namespace Vantrel::Bench
