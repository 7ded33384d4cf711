#pragma once

#include "core/services/agent/GisOperationDefinition.h"
#include "core/services/agent/GisOperationPlan.h"

#include "vantrel.core_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Vantrel::Core::Agent {

// The allow-list of agent operations and the normalisation of plan texts.
// Stateless: the definition list is built while the library loads and only read
// afterwards, so every function may run on any thread.
class VANTREL_CORE_EXPORT GisOperationCatalog
{
public:
    GisOperationCatalog() = delete;

    static QList<GisOperationDefinition> definitions();
    static int schemaVersion();

    // Compact JSON: {"operations":[{"name","parameters":[{"name","required","type"}]}],"schemaVersion":1}.
    static QString schemaJson();

    // Reads and normalises a plan text; throws std::invalid_argument at the first fault.
    static GisOperationPlan parse(const QByteArray& planJson);

    // Normalises the plan again (its own operationId is ignored and recomputed) and
    // writes it as compact JSON; throws std::invalid_argument like parse.
    static QByteArray serialize(const GisOperationPlan& plan);
};

} // namespace Vantrel::Core::Agent
