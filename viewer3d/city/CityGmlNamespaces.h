#pragma once

#include <QLatin1String>

namespace Vantrel3D::citygml_detail {

// Namespaces are compared as exact strings.
inline constexpr QLatin1String kGmlNamespace("http://www.opengis.net/gml");
inline constexpr QLatin1String kXLinkNamespace("http://www.w3.org/1999/xlink");
inline constexpr QLatin1String kCoreNamespace("http://www.opengis.net/citygml/2.0");
inline constexpr QLatin1String kBuildingNamespace("http://www.opengis.net/citygml/building/2.0");
inline constexpr QLatin1String kAppearanceNamespace("http://www.opengis.net/citygml/appearance/2.0");
inline constexpr QLatin1String kGenericsNamespace("http://www.opengis.net/citygml/generics/2.0");
inline constexpr QLatin1String kReliefNamespace("http://www.opengis.net/citygml/relief/2.0");
inline constexpr QLatin1String kXalNamespace("urn:oasis:names:tc:ciq:xsdschema:xAL:2.0");

} // namespace Vantrel3D::citygml_detail
