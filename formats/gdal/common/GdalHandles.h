#pragma once

#include "core/foundation/serialization/PlainFileSource.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QString>

#include <memory>
#include <stdexcept>

// Library-internal owners of GDAL objects, so every early exit closes and
// frees what it opened.
namespace Vantrel::Formats::Common::Gdal {

struct GdalDatasetCloser {
    void operator()(GDALDataset* dataset) const
    {
        if (dataset != nullptr)
            GDALClose(GDALDataset::ToHandle(dataset));
    }
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

struct OgrFeatureDestroyer {
    void operator()(OGRFeature* feature) const { OGRFeature::DestroyFeature(feature); }
};
using OgrFeaturePtr = std::unique_ptr<OGRFeature, OgrFeatureDestroyer>;

struct OgrGeometryDestroyer {
    void operator()(OGRGeometry* geometry) const { OGRGeometryFactory::destroyGeometry(geometry); }
};
using OgrGeometryPtr = std::unique_ptr<OGRGeometry, OgrGeometryDestroyer>;

struct OgrSpatialReferenceReleaser {
    void operator()(OGRSpatialReference* reference) const
    {
        if (reference != nullptr)
            reference->Release();
    }
};
using OgrSpatialReferencePtr = std::unique_ptr<OGRSpatialReference, OgrSpatialReferenceReleaser>;

struct CslDestroyer {
    void operator()(char** list) const { CSLDestroy(list); }
};
using CslPtr = std::unique_ptr<char*, CslDestroyer>;

[[noreturn]] inline void throwRuntimeError(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Whether the dataset guard refuses `path`: a FIFO or device at the name,
// beside it or among a VRT's sources would block GDAL's open for good. The
// reason becomes GDAL's last error, where callers look for one; it does not
// reach GDAL's error handler, which would print it a second time before the
// caller reports it.
inline bool refuseBlockingDatasetPath(const QString& path)
{
    const QString refusal = Core::Serialization::PlainFileSource::datasetPathRefusal(path);
    if (refusal.isEmpty())
        return false;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLError(CE_Failure, CPLE_OpenFailed, "%s", refusal.toUtf8().constData());
    CPLPopErrorHandler();
    return true;
}

// GDALOpenEx on a UTF-8 path; null when GDAL opens nothing or the dataset
// guard refuses the path.
inline GdalDatasetPtr openGdalVectorDataset(const QString& path, unsigned int extraFlags = 0,
                                            const char* const* allowedDrivers = nullptr,
                                            const char* const* openOptions = nullptr)
{
    if (refuseBlockingDatasetPath(path))
        return nullptr;
    return GdalDatasetPtr(GDALDataset::FromHandle(GDALOpenEx(path.toUtf8().constData(),
                                                             GDAL_OF_VECTOR | extraFlags, allowedDrivers,
                                                             openOptions, nullptr)));
}

// Layer 0 of a dataset, or null when it has none.
inline OGRLayer* firstLayer(GDALDataset* dataset)
{
    if (dataset == nullptr || dataset->GetLayerCount() < 1)
        return nullptr;
    return dataset->GetLayer(0);
}

} // namespace Vantrel::Formats::Common::Gdal
