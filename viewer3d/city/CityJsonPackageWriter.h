#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace Vantrel3D {

// Writes the ".vrcitypack" package of a fully read source: one checked
// record per (family, LoD) pair of `families` ({root id: LoD label}; empty:
// every pair with surfaces). Returns the record count; failures are
// std::runtime_error, and the previous package stays until the commit.
VANTREL_VIEWER3D_EXPORT std::uint64_t buildCityJsonPackage(const QString& sourcePath,
    const CityJsonDocument& document, const QByteArray& sourceStamp, const std::function<void()>& cancel,
    QString cacheDirectory, const QJsonObject& families);

} // namespace Vantrel3D
