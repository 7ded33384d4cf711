#pragma once

#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisEditCommand.h"
#include "vantrel.formats_export.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

namespace Vantrel::Formats::Common::Gdal::Commands {

// Marks a feature of a GDAL vector layer deleted; undo brings back the
// attribute and geometry edits it dropped.
class VANTREL_FORMATS_EXPORT GisDeleteProviderFeatureCommand : public Core::Layers::Commands::GisEditCommand {
public:
    explicit GisDeleteProviderFeatureCommand(int featureId);
    ~GisDeleteProviderFeatureCommand() override;

    QString text() const override;
    bool redo(Core::Layers::GisLayerVector& layer) override;
    bool undo(Core::Layers::GisLayerVector& layer) override;

private:
    int m_featureId = 0;
    bool m_hadAttributeEdit = false;
    QHash<QString, QVariant> m_previousAttributes;
    bool m_hadGeometryEdit = false;
    std::shared_ptr<Core::Shapes::GisShape> m_previousGeometry;
};

} // namespace Vantrel::Formats::Common::Gdal::Commands
