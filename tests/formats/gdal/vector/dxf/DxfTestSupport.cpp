#include "tests/formats/gdal/vector/dxf/DxfTestSupport.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

namespace Vantrel::Formats::Tests::Dxf {

using namespace Vantrel::Core::Shapes;

namespace {

void addCurve(const OGRSimpleCurve& curve, GdalDxfFeature& feature)
{
    feature.partSizes << curve.getNumPoints();
    for (int i = 0; i < curve.getNumPoints(); ++i)
        feature.coordinates << curve.getX(i) << curve.getY(i);
}

} // namespace

QByteArray dxfWithEntities(const QByteArray& entities)
{
    return QByteArray("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
                      "0\nSECTION\n2\nENTITIES\n")
        + entities + QByteArray("0\nENDSEC\n0\nEOF\n");
}

QString kindOf(const GisShape& shape)
{
    if (dynamic_cast<const GisShapePoint*>(&shape))
        return QStringLiteral("point");
    if (dynamic_cast<const GisShapePolyline*>(&shape))
        return QStringLiteral("line");
    if (dynamic_cast<const GisShapePolygon*>(&shape))
        return QStringLiteral("polygon");
    return QStringLiteral("other");
}

QList<int> partSizesOf(const GisShape& shape)
{
    QList<int> sizes;
    if (dynamic_cast<const GisShapePoint*>(&shape))
        sizes << 1;
    else if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        for (const auto& part : line->parts())
            sizes << int(part.size());
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        for (const auto& ring : polygon->parts())
            sizes << int(ring.size());
    return sizes;
}

QList<GdalDxfFeature> readWithGdal(const QString& path)
{
    QList<GdalDxfFeature> features;
    GDALAllRegister();
    const char* const drivers[] = {"DXF", nullptr};
    GDALDataset* dataset = GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (dataset == nullptr || dataset->GetLayerCount() < 1) {
        ADD_FAILURE() << "GDAL cannot read " << path.toStdString();
        GDALClose(dataset);
        return features;
    }
    OGRLayer* layer = dataset->GetLayer(0);
    const int layerField = layer->GetLayerDefn()->GetFieldIndex("Layer");
    const int handleField = layer->GetLayerDefn()->GetFieldIndex("EntityHandle");
    while (OGRFeature* source = layer->GetNextFeature()) {
        GdalDxfFeature feature;
        if (layerField >= 0)
            feature.layer = QString::fromUtf8(source->GetFieldAsString(layerField));
        if (handleField >= 0)
            feature.handle = QString::fromUtf8(source->GetFieldAsString(handleField));
        if (OGRGeometry* geometry = source->GetGeometryRef()) {
            std::unique_ptr<OGRGeometry> flat(geometry->clone());
            flat->flattenTo2D();
            feature.geometryType = QString::fromUtf8(OGRToOGCGeomType(flat->getGeometryType())).toUpper();
            switch (wkbFlatten(flat->getGeometryType())) {
            case wkbPoint: {
                const auto* point = flat->toPoint();
                feature.partSizes << 1;
                feature.coordinates << point->getX() << point->getY();
                break;
            }
            case wkbLineString:
                addCurve(*flat->toLineString(), feature);
                break;
            case wkbPolygon:
                for (const OGRLinearRing* ring : *flat->toPolygon())
                    addCurve(*ring, feature);
                break;
            default:
                break;
            }
        }
        features.append(feature);
        OGRFeature::DestroyFeature(source);
    }
    GDALClose(dataset);
    return features;
}

} // namespace Vantrel::Formats::Tests::Dxf
