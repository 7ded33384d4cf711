#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "viewer/data/GisFeatureRequest.h"
#include "vantrel.viewer_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Viewer::FeatureSources {

// Read access to the features of one vector dataset, by record id. The
// order of the virtual functions is part of the library's binary interface.
class VANTREL_VIEWER_EXPORT GisFeatureSource {
public:
    GisFeatureSource();
    GisFeatureSource(const GisFeatureSource& other);
    GisFeatureSource& operator=(const GisFeatureSource& other);
    virtual ~GisFeatureSource();

    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    virtual void releaseResources();
    virtual QString path() const = 0;
    virtual Core::Shapes::GisShapeType shapeType() const = 0;
    virtual Core::Shapes::GisExtent extent() const = 0;
    virtual int featureCount() const = 0;
    // Only the request's extent counts here.
    virtual QList<int> query(const GisFeatureRequest& request) const;
    virtual QList<int> query(const Core::Shapes::GisExtent& extent) const = 0;
};

} // namespace Vantrel::Viewer::FeatureSources
