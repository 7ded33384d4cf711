#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/project/Project.h"

#include <QString>

namespace Vantrel3D {

// Reads a "Vantrel3D" project file of feature version 1 to 22. On success
// `project` is replaced as a whole and `error` cleared; on failure `project`
// is left as it was and `error` holds the first failing rule's message.
VANTREL_VIEWER3D_EXPORT bool readProject(const QString& path, Project& project, QString& error);
// Writes `project` with the smallest feature version that allows its content,
// through an atomic save. On failure a file already at `path` stays as it was.
VANTREL_VIEWER3D_EXPORT bool writeProject(const QString& path, const Project& project, QString& error);

} // namespace Vantrel3D
