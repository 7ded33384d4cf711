#pragma once

#include "viewer3d/scene/LoadedScene.h"
#include "viewer3d/scene/SceneOptions.h"

#include <QString>

#include <atomic>
#include <memory>

namespace Vantrel3D::Interop {

// The scene load that every background job of a viewer handle runs: the
// loader stops at its next check once `cancel` is raised. Runs on the job's
// thread; throws what the loader throws, and leaves a null scene with the
// loader's reason in `message`.
std::unique_ptr<LoadedScene> loadCancellableScene(const QString& folder, const SceneOptions& options,
                                                  QString& message, const std::atomic<bool>* cancel);

} // namespace Vantrel3D::Interop
