#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Peers that cannot share a benchmark's process (QGIS 3.22 is built on Qt 5,
// networkx is Python) run as child processes of Debian's /usr/bin/python3,
// which sees the distribution's Python modules; they time their own work
// and print it, so interpreter start is not counted.
namespace Vantrel::Bench {

// A script of this folder (the peers shared by several benchmarks).
QString benchPeerScript(const QString& fileName);

// Runs `/usr/bin/python3 script args...`; true with its standard output when
// it ends normally with exit code 0 within the time limit, else false with
// its standard error in `error`.
bool runPythonPeer(const QString& script, const QStringList& args, int timeoutMs, QByteArray* output,
                   QString* error);
// The same, for a peer printing one JSON object; empty on failure.
QJsonObject runPythonPeerJson(const QString& script, const QStringList& args, int timeoutMs, QString* error);

} // namespace Vantrel::Bench
