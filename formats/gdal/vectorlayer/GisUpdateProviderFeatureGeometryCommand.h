#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisEditCommand.h"
#include "vantrel.formats_export.h"

#include <QString>

#include <memory>

namespace Vantrel::Formats::Common::Gdal::Commands {

// Replaces the pending geometry of one feature of a GDAL vector layer. The
// command keeps its own geometry; each redo stores a fresh copy.
class VANTREL_FORMATS_EXPORT GisUpdateProviderFeatureGeometryCommand : public Core::Layers::Commands::GisEditCommand {
public:
    GisUpdateProviderFeatureGeometryCommand(int featureId, std::unique_ptr<Core::Shapes::GisShape> geometry);
    ~GisUpdateProviderFeatureGeometryCommand() override;

    QString text() const override;
    bool redo(Core::Layers::GisLayerVector& layer) override;
    bool undo(Core::Layers::GisLayerVector& layer) override;

private:
    int m_featureId = 0;
    std::unique_ptr<Core::Shapes::GisShape> m_geometry;
    bool m_hadPrevious = false;
    std::shared_ptr<Core::Shapes::GisShape> m_previousGeometry;
};

} // namespace Vantrel::Formats::Common::Gdal::Commands
