#include "core/foundation/coordinatesystems/SpatialReferenceLoader.h"

#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"

#include <QByteArray>

#include <ogr_spatialref.h>

namespace Vantrel::Core::CoordinateSystems {

namespace {

bool loadDefinition(OGRSpatialReference& reference, const CoordinateSystem& system)
{
    return !system.definition().trimmed().isEmpty()
        && SpatialReferenceLoader::setFromText(reference, system.definition().toUtf8());
}

bool loadCode(OGRSpatialReference& reference, const CoordinateSystem& system)
{
    return system.epsgCode() >= 1 && reference.importFromEPSG(system.epsgCode()) == OGRERR_NONE;
}

bool useTraditionalAxisOrder(OGRSpatialReference& reference, bool loaded)
{
    if (loaded)
        reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return loaded;
}

} // namespace

bool SpatialReferenceLoader::setFromText(OGRSpatialReference& reference, const QByteArray& utf8)
{
    // GDAL would read only up to an embedded NUL and silently take the prefix for the whole.
    if (utf8.contains('\0') || !CoordinateSystemTextGuard::admits(utf8))
        return false;
    static const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
    return reference.SetFromUserInput(utf8.constData(), options) == OGRERR_NONE;
}

bool SpatialReferenceLoader::loadCodeFirst(OGRSpatialReference& reference, const CoordinateSystem& system)
{
    const bool loaded = system.epsgCode() >= 1 ? loadCode(reference, system) : loadDefinition(reference, system);
    return useTraditionalAxisOrder(reference, loaded);
}

bool SpatialReferenceLoader::loadDefinitionFirst(OGRSpatialReference& reference,
                                                 const CoordinateSystem& system)
{
    const bool loaded = !system.definition().trimmed().isEmpty() ? loadDefinition(reference, system)
                                                                 : loadCode(reference, system);
    return useTraditionalAxisOrder(reference, loaded);
}

} // namespace Vantrel::Core::CoordinateSystems
