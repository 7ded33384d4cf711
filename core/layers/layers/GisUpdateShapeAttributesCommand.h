#pragma once

#include "core/layers/layers/GisEditCommand.h"

#include <QHash>
#include <QString>
#include <QVariant>

namespace Vantrel::Core::Layers::Commands {

// Replaces a shape's whole attribute map; geometry, index and extent stay.
class VANTREL_CORE_EXPORT GisUpdateShapeAttributesCommand : public GisEditCommand {
public:
    GisUpdateShapeAttributesCommand(int shapeId, QHash<QString, QVariant> attributes);
    GisUpdateShapeAttributesCommand(const GisUpdateShapeAttributesCommand&);
    GisUpdateShapeAttributesCommand(GisUpdateShapeAttributesCommand&&) noexcept;
    GisUpdateShapeAttributesCommand& operator=(const GisUpdateShapeAttributesCommand&);
    GisUpdateShapeAttributesCommand& operator=(GisUpdateShapeAttributesCommand&&) noexcept;
    ~GisUpdateShapeAttributesCommand() override;

    QString text() const override;
    bool redo(GisLayerVector& layer) override;
    bool undo(GisLayerVector& layer) override;

private:
    int m_shapeId;
    QHash<QString, QVariant> m_newAttributes;
    QHash<QString, QVariant> m_oldAttributes;
    bool m_hasOldAttributes = false;
};

} // namespace Vantrel::Core::Layers::Commands
