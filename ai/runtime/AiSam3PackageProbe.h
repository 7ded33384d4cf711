#pragma once

#include "vantrel.ai_export.h"

#include <QString>

namespace Vantrel::AI {

// Whether a model file belongs to a SAM3 package, whose graphs must run unoptimised.
// Internal to the session; exported for tests.
class VANTREL_AI_EXPORT AiSam3PackageProbe
{
public:
    // True when "sam3-package.json" beside the model (under 1 MiB) names the SAM3 schema and
    // model and lists the model's file name among its graphs. Unreadable files do not count.
    static bool isSam3Graph(const QString& modelPath);
};

} // namespace Vantrel::AI
