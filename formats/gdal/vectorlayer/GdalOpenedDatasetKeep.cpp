#include "formats/gdal/vectorlayer/GdalOpenedDatasetKeep.h"

namespace Vantrel::Formats::Common::Gdal {

namespace {

thread_local bool keepOpenedDataset = false;

} // namespace

GdalOpenedDatasetKeep::GdalOpenedDatasetKeep()
    : m_previous(keepOpenedDataset)
{
    keepOpenedDataset = true;
}

GdalOpenedDatasetKeep::~GdalOpenedDatasetKeep()
{
    keepOpenedDataset = m_previous;
}

bool GdalOpenedDatasetKeep::active()
{
    return keepOpenedDataset;
}

} // namespace Vantrel::Formats::Common::Gdal
