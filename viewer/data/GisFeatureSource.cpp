#include "viewer/data/GisFeatureSource.h"

namespace Vantrel::Viewer::FeatureSources {

GisFeatureSource::GisFeatureSource() = default;

// The interface has no state to copy.
GisFeatureSource::GisFeatureSource(const GisFeatureSource&) {}

GisFeatureSource& GisFeatureSource::operator=(const GisFeatureSource&)
{
    return *this;
}

GisFeatureSource::~GisFeatureSource() = default;

void GisFeatureSource::releaseResources() {}

QList<int> GisFeatureSource::query(const GisFeatureRequest& request) const
{
    return query(request.extent);
}

} // namespace Vantrel::Viewer::FeatureSources
