#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonInstanceLimits.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace Vantrel3D {

// Reads CityJSON 1.0, 1.1 or 2.0 text into a checked document: real vertex
// coordinates, expanded templates, the source JSON kept as parsed. Refusals
// are std::invalid_argument; `cancel` (may be empty) throws to stop the read.
// Under a transform, vertices are exact 64-bit integers that must stay
// finite and distinct coordinates.
VANTREL_VIEWER3D_EXPORT CityJsonDocument readCityJson(
    const QByteArray& text, const std::function<void()>& cancel, const CityJsonInstanceLimits& limits);

// What the vertices of a text are: a source's, or the real coordinates
// under an identity transform that cityJsonDocumentBytes writes.
enum class CityJsonVertexText { Source, Payload };

// readCityJson for either kind of text; cache parts and package records are
// read back as Payload.
VANTREL_VIEWER3D_EXPORT CityJsonDocument readCityJsonText(const QByteArray& text,
    const std::function<void()>& cancel, const CityJsonInstanceLimits& limits, CityJsonVertexText vertexText);

// Reads a file of at most 64 MiB; file-level failures are std::runtime_error.
VANTREL_VIEWER3D_EXPORT CityJsonDocument readCityJsonFile(const QString& path);

// The document's city objects with every GeometryInstance replaced by its
// stored expansion; the only way city objects should be read.
VANTREL_VIEWER3D_EXPORT QJsonObject expandedCityObjects(const CityJsonDocument& document);

// Self-contained compact CityJSON of a document: identity transform, real
// coordinates, templates expanded. Its bytes are stored in cache files, so
// they must stay deterministic.
VANTREL_VIEWER3D_EXPORT QByteArray cityJsonDocumentBytes(
    const CityJsonDocument& document, const std::function<void()>& cancel);

} // namespace Vantrel3D
