#pragma once

#include "ai/runtime/AiSamModelPackage.h"

#include "vantrel.ai_export.h"

#include <QString>

namespace Vantrel::AI {

// Canonical absolute path of a package-relative file. Refuses unsafe paths ("Unsafe SAM3
// package path: %1") and files that are missing, not regular or outside the package root
// ("SAM3 file is missing or escapes the package: %1"). Internal; exported for tests.
VANTREL_AI_EXPORT QString resolveSamPackageFile(const AiSamModelPackage& package, const QString& relativePath);

} // namespace Vantrel::AI
