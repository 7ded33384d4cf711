#pragma once

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "vantrel.analysis_export.h"

#include <QByteArray>

#include <memory>

namespace Vantrel::Analysis::Ogr {

// Owners of GDAL/OGR objects, so every exit path releases them.
struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
struct FeatureDestroyer {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};
struct GeometryDestroyer {
    void operator()(OGRGeometry* geometry) const { OGRGeometryFactory::destroyGeometry(geometry); }
};
struct TransformationDestroyer {
    void operator()(OGRCoordinateTransformation* transformation) const
    {
        OCTDestroyCoordinateTransformation(OGRCoordinateTransformation::ToHandle(transformation));
    }
};

using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;
using FeaturePtr = std::unique_ptr<OGRFeature, FeatureDestroyer>;
using GeometryPtr = std::unique_ptr<OGRGeometry, GeometryDestroyer>;
using TransformationPtr = std::unique_ptr<OGRCoordinateTransformation, TransformationDestroyer>;

// Always bounded by the buffer size: OGR would otherwise trust the counts inside the WKB
// and read past the end of a truncated buffer. Null on any failure.
VANTREL_ANALYSIS_EXPORT GeometryPtr geometryFromWkb(const QByteArray& wkb);

// Little-endian old-OGC WKB; empty when OGR fails.
VANTREL_ANALYSIS_EXPORT QByteArray geometryToWkb(const OGRGeometry& geometry, bool* ok);

} // namespace Vantrel::Analysis::Ogr
