#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <QJsonValue>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D {

double requiredProjectNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number))
        throw std::runtime_error("Invalid or missing numeric project setting.");
    return number;
}

QString storedProjectPath(const QDir& projectFolder, const QString& path)
{
    return path.isEmpty() ? QString() : projectFolder.relativeFilePath(path);
}

QString resolvedProjectPath(const QDir& projectFolder, const QString& stored)
{
    return stored.isEmpty() ? QString() : projectFolder.absoluteFilePath(stored);
}

} // namespace Vantrel3D
