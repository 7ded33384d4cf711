#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityGmlDocument.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Vantrel3D {

// Reads CityGML 2.0 (the building/relief profile) into a validated document,
// or refuses it with std::invalid_argument naming the problem; nothing is
// skipped silently. `cancel` may be empty and throws to stop.
VANTREL_VIEWER3D_EXPORT CityGmlDocument readCityGml(const QByteArray& bytes, const std::function<void()>& cancel);

// Reads a file of at most 64 MiB; std::runtime_error when it cannot be opened.
VANTREL_VIEWER3D_EXPORT CityGmlDocument readCityGmlFile(const QString& path, const std::function<void()>& cancel);

} // namespace Vantrel3D
