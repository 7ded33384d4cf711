#pragma once

#include "vantrel.viewer3d_export.h"

#include <QDir>
#include <QJsonObject>
#include <QString>

namespace Vantrel3D {

// Shared readers and path rule of the 3D project sections.

// The number stored under key: JSON type Double and finite, else
// std::runtime_error "Invalid or missing numeric project setting.".
VANTREL_VIEWER3D_EXPORT double requiredProjectNumber(const QJsonObject& object, const char* key);

// A path as stored in a project: relative to the project folder, so the
// folder can move as a whole; empty stays empty.
VANTREL_VIEWER3D_EXPORT QString storedProjectPath(const QDir& projectFolder, const QString& path);
// A stored path resolved against the project folder: absolute texts stay as
// they are, relative ones are joined without cleaning; empty stays empty.
VANTREL_VIEWER3D_EXPORT QString resolvedProjectPath(const QDir& projectFolder, const QString& stored);

} // namespace Vantrel3D
