#pragma once

#include <QString>

// Library-internal: the plug-in driver check of the ECW and MrSID layers.
namespace Vantrel::Formats::Common::Gdal {

// Points GDAL at the plug-in folders, registers the drivers and throws
// std::runtime_error with `message` when no driver is named `driverName`.
void requireGdalDriver(const QString& driverName, const QString& message);

} // namespace Vantrel::Formats::Common::Gdal
