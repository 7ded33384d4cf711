#pragma once

#include "core/layers/layers/GisEditCommand.h"
#include "vantrel.formats_export.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace Vantrel::Formats::Common::Gdal::Commands {

// Replaces the pending attribute edit of one feature of a GDAL vector layer.
class VANTREL_FORMATS_EXPORT GisUpdateProviderFeatureAttributesCommand : public Core::Layers::Commands::GisEditCommand {
public:
    GisUpdateProviderFeatureAttributesCommand(int featureId, QHash<QString, QVariant> attributes);
    ~GisUpdateProviderFeatureAttributesCommand() override;

    QString text() const override;
    bool redo(Core::Layers::GisLayerVector& layer) override;
    bool undo(Core::Layers::GisLayerVector& layer) override;

private:
    int m_featureId = 0;
    QHash<QString, QVariant> m_attributes;
    bool m_hadPrevious = false;
    QHash<QString, QVariant> m_previousAttributes;
};

} // namespace Vantrel::Formats::Common::Gdal::Commands
