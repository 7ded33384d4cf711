#pragma once

#include "core/layers/layers/GisLayerStyle.h"
#include "core/layers/symbology/GisSymbolRuleOperator.h"
#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace Vantrel::Core::Symbology {
class GisSymbolRenderer;
} // namespace Vantrel::Core::Symbology

// Layer style JSON and symbol renderer JSON of the viewer's C functions. A
// style means the same in every function that takes one. Stateless; any thread.
namespace Vantrel::Viewer::Interop {

// The base with every key of the object applied whose JSON type fits its
// member; everything else (missing, null, wrong type, unknown) is ignored.
VANTREL_VIEWER_EXPORT Core::Layers::GisLayerStyle styleFromJson(const QJsonObject& object,
                                                                Core::Layers::GisLayerStyle base);
// The defaults of a new style, with the text applied when it parses to an object.
VANTREL_VIEWER_EXPORT Core::Layers::GisLayerStyle styleFromJsonText(const wchar_t* text);
VANTREL_VIEWER_EXPORT Core::Layers::GisLayerStyle styleFromJsonText(const QString& text);
// All 31 keys.
VANTREL_VIEWER_EXPORT QJsonObject styleToJson(const Core::Layers::GisLayerStyle& style);

// Null when the text is no JSON object.
VANTREL_VIEWER_EXPORT std::unique_ptr<Core::Symbology::GisSymbolRenderer>
symbolRendererFromJson(const QString& text, const Core::Layers::GisLayerStyle& base);
VANTREL_VIEWER_EXPORT QJsonObject symbolRendererToJson(const Core::Symbology::GisSymbolRenderer& renderer);

VANTREL_VIEWER_EXPORT Core::Symbology::GisSymbolRuleOperator ruleOperatorFromName(const QString& name);
VANTREL_VIEWER_EXPORT QString ruleOperatorName(Core::Symbology::GisSymbolRuleOperator op);

} // namespace Vantrel::Viewer::Interop
