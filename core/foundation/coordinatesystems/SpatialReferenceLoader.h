#pragma once

#include "vantrel.core_export.h"

class OGRSpatialReference;
class QByteArray;

namespace Vantrel::Core::CoordinateSystems {

class CoordinateSystem;

// Loads coordinate-system text and stored systems into GDAL references, always in
// traditional GIS axis order (x = longitude/easting). Internal to the engine:
// exported for the viewer's coordinate-system lookups, not part of the public API.
class VANTREL_CORE_EXPORT SpatialReferenceLoader
{
public:
    // Text comes from project files, data sources and hosts, so GDAL may neither read
    // local files nor fetch URLs while parsing it; codes, WKT, PROJ strings, PROJJSON
    // and the names GDAL knows still work. Axis order is left to the caller.
    static bool setFromText(OGRSpatialReference& reference, const QByteArray& utf8);

    // By EPSG code when there is one, else by definition.
    static bool loadCodeFirst(OGRSpatialReference& reference, const CoordinateSystem& system);

    // By definition when there is one, else by EPSG code.
    static bool loadDefinitionFirst(OGRSpatialReference& reference, const CoordinateSystem& system);
};

} // namespace Vantrel::Core::CoordinateSystems
