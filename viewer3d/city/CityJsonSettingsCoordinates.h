#pragma once

#include "viewer3d/city/CityJsonCoordinateOptions.h"
#include "viewer3d/scene/CityJsonImportSettings.h"

namespace Vantrel3D::cityjson_detail {

// The coordinate options that import settings ask for.
inline CityJsonCoordinateOptions coordinateOptionsFor(
    const CityJsonImportSettings& settings, std::uint64_t maximumVertices, const std::function<void()>& cancel)
{
    CityJsonCoordinateOptions options;
    options.axisOrder = settings.axes;
    if (settings.ellipsoidalMetres) {
        HeightReference height;
        height.datum = HeightDatum::Ellipsoidal;
        height.unitAssumed = false;
        options.sourceHeight = height;
    }
    options.etrs89VisualApproximation = settings.etrs89VisualApproximation;
    options.maximumVertices = maximumVertices;
    options.cancel = cancel;
    return options;
}

} // namespace Vantrel3D::cityjson_detail
