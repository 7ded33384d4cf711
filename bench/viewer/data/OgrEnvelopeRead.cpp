#include "OgrEnvelopeRead.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace Vantrel::Bench {

qint64 ogrEnvelopeRead(const QString& path)
{
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    OGRLayer* layer = dataset ? dataset->GetLayer(0) : nullptr;
    if (layer == nullptr)
        return -1;
    qint64 read = 0;
    OGREnvelope envelope;
    while (OGRFeatureUniquePtr feature{layer->GetNextFeature()}) {
        if (const OGRGeometry* geometry = feature->GetGeometryRef()) {
            geometry->getEnvelope(&envelope);
            ++read;
        }
    }
    benchmark::DoNotOptimize(envelope);
    return read;
}

} // namespace Vantrel::Bench
