#pragma once

// One set of WGS84 constants for every conversion of the 3D side.
namespace Vantrel3D::Wgs84 {

inline constexpr double semiMajorAxis = 6378137.0;
inline constexpr double flattening = 1.0 / 298.257223563;
inline constexpr double eccentricitySquared = 0.0066943799901413165;
inline constexpr double oneMinusEccentricitySquared = 0.9933056200098587;
inline constexpr double semiMinorAxis = 6356752.314245179;
inline constexpr double degreesToRadians = 0.017453292519943295;

} // namespace Vantrel3D::Wgs84
