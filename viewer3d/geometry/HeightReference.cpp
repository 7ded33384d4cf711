#include "viewer3d/geometry/HeightReference.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Vantrel3D {

HeightReference::HeightReference()
    : unit(QStringLiteral("m"))
{
}

HeightReference::HeightReference(const HeightReference& other) = default;
HeightReference::HeightReference(HeightReference&& other) noexcept = default;
HeightReference::~HeightReference() = default;

HeightReference& HeightReference::operator=(const HeightReference& other)
{
    if (this != &other) {
        unit = other.unit;
        datum = other.datum;
        unitAssumed = other.unitAssumed;
        geoidGrid = other.geoidGrid;
        geoidModel = other.geoidModel;
        geoid = other.geoid;
        scale = other.scale;
        offset = other.offset;
    }
    return *this;
}

HeightReference& HeightReference::operator=(HeightReference&& other) noexcept
{
    if (this != &other) {
        unit = std::move(other.unit);
        datum = other.datum;
        unitAssumed = other.unitAssumed;
        geoidGrid = std::move(other.geoidGrid);
        geoidModel = std::move(other.geoidModel);
        geoid = std::move(other.geoid);
        scale = other.scale;
        offset = other.offset;
    }
    return *this;
}

double HeightReference::metres(double sample) const
{
    double factor = 0.0;
    if (unit == QLatin1String("m")) {
        factor = 1.0;
    } else if (unit == QLatin1String("ft")) {
        factor = 0.3048;
    } else if (unit == QLatin1String("us-ft")) {
        factor = 0.3048006096012192; // 1200 / 3937
    } else {
        throw std::runtime_error("Unsupported DEM height unit. Use m, ft or us-ft.");
    }
    if (!std::isfinite(scale) || !(scale > 0.0) || !std::isfinite(offset)) {
        throw std::runtime_error("Invalid DEM sample scale/offset.");
    }
    return (scale * sample + offset) * factor;
}

double HeightReference::ellipsoidal(double sample) const
{
    if (datum == HeightDatum::Orthometric) {
        throw std::runtime_error(
            "Orthometric DEM requires a validated geoid transformation; no silent ellipsoidal fallback is allowed.");
    }
    return metres(sample);
}

double HeightReference::undulation(double longitude, double latitude) const
{
    if (!geoid) {
        throw std::runtime_error("A geoid grid is required for orthometric heights.");
    }
    const double n = geoid(longitude, latitude);
    if (!std::isfinite(n)) {
        throw std::runtime_error("Invalid geoid undulation.");
    }
    return n;
}

double HeightReference::ellipsoidal(double sample, double longitude, double latitude) const
{
    if (datum != HeightDatum::Orthometric) {
        return metres(sample);
    }
    // The geoid is asked first, so a missing grid is reported before unit errors.
    const double n = undulation(longitude, latitude);
    return metres(sample) + n;
}

double HeightReference::sourceMetres(double ellipsoidalHeight, double longitude, double latitude) const
{
    if (!std::isfinite(ellipsoidalHeight)) {
        throw std::runtime_error("Invalid ellipsoidal height.");
    }
    if (datum != HeightDatum::Orthometric) {
        return ellipsoidalHeight;
    }
    return ellipsoidalHeight - undulation(longitude, latitude);
}

QString HeightReference::description() const
{
    QString datumText;
    QString datumNote;
    switch (datum) {
    case HeightDatum::Ellipsoidal:
        datumText = QStringLiteral("WGS84 ellipsoidal");
        break;
    case HeightDatum::Orthometric:
        datumText = QStringLiteral("orthometric");
        datumNote = QStringLiteral(" / ") + geoidModel;
        break;
    default:
        datumText = QStringLiteral("unknown");
        datumNote = datum == HeightDatum::Unknown ? QStringLiteral(" (unverified preview)") : QString();
        break;
    }
    return QStringLiteral("height: %1%2; datum: %3%4")
        .arg(unit, unitAssumed ? QStringLiteral(" (assumed)") : QString(), datumText, datumNote);
}

} // namespace Vantrel3D
