#include "PythonPeer.h"

#include <QJsonDocument>
#include <QProcess>

namespace Vantrel::Bench {

QJsonObject runPythonPeerJson(const QString& script, const QStringList& args, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Libraries may print lines of their own first: the result is the last line.
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

} // namespace Vantrel::Bench
