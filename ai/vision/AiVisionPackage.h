#pragma once

#include "ai/runtime/AiModelManifest.h"
#include "ai/runtime/AiModelPackage.h"

#include <QString>

namespace Vantrel::AI {

// Package checks the vision runs share. Internal to ai/vision.
struct AiVisionPackage
{
    // Throws std::invalid_argument for a path that is blank.
    static void requirePath(const QString& modelPackagePath);
    // Opens the package and refuses one whose validation reports errors.
    static AiModelPackage open(const QString& modelPackagePath);
    static void requireDetectionTask(const AiModelManifest& manifest);
};

} // namespace Vantrel::AI
