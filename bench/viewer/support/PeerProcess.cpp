#include "PeerProcess.h"

#include <QJsonDocument>
#include <QProcess>

#ifndef VANTREL_BENCH_SUPPORT_DIR
#define VANTREL_BENCH_SUPPORT_DIR "."
#endif

namespace Vantrel::Bench {

QString benchPeerScript(const QString& fileName)
{
    return QStringLiteral(VANTREL_BENCH_SUPPORT_DIR "/") + fileName;
}

bool runPythonPeer(const QString& script, const QStringList& args, int timeoutMs, QByteArray* output,
                   QString* error)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = script + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError()).right(2000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

QJsonObject runPythonPeerJson(const QString& script, const QStringList& args, int timeoutMs, QString* error)
{
    QByteArray output;
    if (!runPythonPeer(script, args, timeoutMs, &output, error))
        return QJsonObject();
    // Libraries may print lines of their own before the result: the last
    // line is the JSON object.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last(), &parse);
    if (!document.isObject() && error)
        *error = script + QStringLiteral(": no JSON result: ") + QString::fromUtf8(output.right(500));
    return document.object();
}

} // namespace Vantrel::Bench
