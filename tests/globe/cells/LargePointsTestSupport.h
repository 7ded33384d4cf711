#pragma once

// The million-point GeoPackage opened with OGR, and the first of its points:
// busy cells around it hold thousands of features.

#include "GlobeVectorFixtures.h"

#include "globe/vector/GeographicQueryCell.h"

#include <QJsonArray>
#include <QList>

#include <QString>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

namespace CellStreamTestSupport {

struct LargePoints {
    QString path;
    GDALDatasetH dataset = nullptr;
    double lon = 0.0;
    double lat = 0.0;

    // Base cells within 0.015 degrees of the point.
    QList<QString> cellsAround() const
    {
        return Vantrel3D::GlobeRuntime::queryCellKeys(QJsonArray{lon - 0.015, lat - 0.015, lon + 0.015, lat + 0.015});
    }
};

// Fails the calling test when the fixture cannot be made or read.
inline void openLargePoints(LargePoints& out)
{
    GDALAllRegister();
    QString error;
    out.path = Vantrel3D::GlobeRuntime::GlobeVectorFixtures::largeGeoPackage(&error);
    ASSERT_FALSE(out.path.isEmpty()) << error.toStdString();
    out.dataset = GDALOpenEx(out.path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(out.dataset, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(out.dataset, Vantrel3D::GlobeRuntime::GlobeVectorFixtures::pointsLayer);
    OGR_L_ResetReading(layer);
    OGRFeatureH feature = OGR_L_GetNextFeature(layer);
    ASSERT_NE(feature, nullptr);
    OGRGeometryH point = OGR_F_GetGeometryRef(feature);
    out.lon = OGR_G_GetX(point, 0);
    out.lat = OGR_G_GetY(point, 0);
    OGR_F_Destroy(feature);
}

} // namespace CellStreamTestSupport
