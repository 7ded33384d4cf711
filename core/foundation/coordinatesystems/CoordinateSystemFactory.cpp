#include "core/foundation/coordinatesystems/CoordinateSystemFactory.h"

#include "core/foundation/coordinatesystems/SpatialReferenceLoader.h"

#include <cpl_conv.h>
#include <ogr_spatialref.h>

namespace Vantrel::Core::CoordinateSystems {

namespace {

QString nameOr(const OGRSpatialReference& reference, const QString& fallback)
{
    const char* name = reference.GetName();
    return name != nullptr && *name != '\0' ? QString::fromUtf8(name) : fallback;
}

QString exportedWkt(const OGRSpatialReference& reference)
{
    char* wkt = nullptr;
    QString definition;
    if (reference.exportToWkt(&wkt) == OGRERR_NONE && wkt != nullptr)
        definition = QString::fromUtf8(wkt);
    // GDAL may hand out a buffer even when the export fails.
    VSIFree(wkt);
    return definition;
}

int rootAuthorityCode(const OGRSpatialReference& reference)
{
    const char* code = reference.GetAuthorityCode(nullptr);
    if (code == nullptr)
        return 0;
    bool ok = false;
    const int value = QString::fromUtf8(code).toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

std::shared_ptr<CoordinateSystem> CoordinateSystemFactory::fromEpsg(int code)
{
    if (code <= 0)
        return {};
    OGRSpatialReference reference;
    if (reference.importFromEPSG(code) != OGRERR_NONE)
        return {};
    return fromSpatialReference(reference);
}

std::shared_ptr<CoordinateSystem> CoordinateSystemFactory::fromUserInput(const QString& text)
{
    const QByteArray utf8 = text.trimmed().toUtf8();
    if (utf8.isEmpty())
        return {};
    OGRSpatialReference reference;
    if (!SpatialReferenceLoader::setFromText(reference, utf8))
        return {};
    return fromSpatialReference(reference);
}

std::shared_ptr<CoordinateSystem> CoordinateSystemFactory::fromSpatialReference(OGRSpatialReference& reference)
{
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    reference.AutoIdentifyEPSG();
    QString definition = exportedWkt(reference);

    if (reference.IsGeographic()) {
        return std::shared_ptr<CoordinateSystem>(
            new CoordinateSystem(rootAuthorityCode(reference),
                                 nameOr(reference, QStringLiteral("Unnamed geographic CRS")), true,
                                 std::move(definition), std::nullopt));
    }
    if (reference.IsProjected()) {
        const double units = reference.GetLinearUnits();
        // "> 0" is also false for NaN.
        const double metersPerUnit = units > 0.0 ? units : 1.0;
        return std::shared_ptr<CoordinateSystem>(
            new CoordinateSystem(rootAuthorityCode(reference),
                                 nameOr(reference, QStringLiteral("Unnamed projected CRS")), false,
                                 std::move(definition), metersPerUnit));
    }
    return {};
}

bool CoordinateSystemFactory::areEquivalent(const CoordinateSystem& a, const CoordinateSystem& b)
{
    OGRSpatialReference first;
    OGRSpatialReference second;
    if (!SpatialReferenceLoader::loadCodeFirst(first, a) || !SpatialReferenceLoader::loadCodeFirst(second, b))
        return false;
    return first.IsSame(&second) != 0;
}

std::optional<Shapes::GisExtent> CoordinateSystemFactory::areaOfUse(const CoordinateSystem& system)
{
    OGRSpatialReference reference;
    if (!SpatialReferenceLoader::loadCodeFirst(reference, system))
        return std::nullopt;
    double west = 0.0;
    double south = 0.0;
    double east = 0.0;
    double north = 0.0;
    const char* areaName = nullptr;
    if (!reference.GetAreaOfUse(&west, &south, &east, &north, &areaName))
        return std::nullopt;
    return Shapes::GisExtent(west, south, east, north);
}

} // namespace Vantrel::Core::CoordinateSystems
