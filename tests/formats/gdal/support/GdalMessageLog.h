#pragma once

#include <QString>
#include <QStringList>

namespace Vantrel::Formats::Tests {

// The "gdal.message" lines of a diagnostic log's text whose fields hold
// `containing` (all when empty), each as its event, a space and its fields.
QStringList gdalMessageLines(const QString& logText, const QString& containing = QString());

} // namespace Vantrel::Formats::Tests
