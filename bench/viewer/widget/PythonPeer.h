#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Vantrel::Bench {

// Runs `/usr/bin/python3 script args...` (Debian's interpreter, which sees
// python3-qgis) and returns the JSON object printed on its last line; empty
// when the script fails, times out or prints none. QGIS 3.22 is built on
// Qt 5, so it is timed in such a child process that times its own calls.
QJsonObject runPythonPeerJson(const QString& script, const QStringList& args, int timeoutMs);

} // namespace Vantrel::Bench
