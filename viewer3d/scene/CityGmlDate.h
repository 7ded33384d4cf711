#pragma once

#include <QDateTime>
#include <QString>

namespace Vantrel3D::citygml_detail {

// A CityGML date "YYYY-MM-DD" with optional "Z" or "+hh:mm"/"-hh:mm" offset,
// as the UTC instant of local midnight; invalid when the text is not one.
// Safe to call from several threads at once.
QDateTime parseDate(const QString& text);

} // namespace Vantrel3D::citygml_detail
