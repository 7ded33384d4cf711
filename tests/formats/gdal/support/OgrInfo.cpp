#include "tests/formats/gdal/support/OgrInfo.h"

#include <QProcess>
#include <QRegularExpression>

namespace Vantrel::Formats::Tests {

OgrInfoLayer runOgrInfo(const QString& path, const QStringList& openOptions)
{
    OgrInfoLayer layer;
    QStringList arguments{QStringLiteral("-ro"), QStringLiteral("-al")};
    for (const QString& option : openOptions)
        arguments << QStringLiteral("-oo") << option;
    arguments << path;

    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return layer;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));

    static const QRegularExpression countLine(QStringLiteral("^Feature Count: (-?\\d+)$"));
    static const QRegularExpression extentLine(
        QStringLiteral("^Extent: \\(([-\\d.e+]+), ([-\\d.e+]+)\\) - \\(([-\\d.e+]+), ([-\\d.e+]+)\\)$"));
    static const QRegularExpression fieldLine(QStringLiteral("^([^ :][^:]*): ([\\w()]+) \\(\\d+\\.\\d+\\)$"));
    static const QRegularExpression valueLine(QStringLiteral("^  (.+?) \\(([\\w()]+)\\) = (.*)$"));
    static const QRegularExpression geometryLine(QStringLiteral("^  ([A-Z]+( [ZM]+)? .*|[A-Z]+ EMPTY)$"));

    int layersSeen = 0;
    for (const QString& raw : lines) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        if (line.startsWith(QStringLiteral("Layer name: "))) {
            if (++layersSeen > 1)
                break;
            continue;
        }
        if (layersSeen == 0)
            continue;
        if (line.startsWith(QStringLiteral("OGRFeature("))) {
            layer.features.append(OgrInfoFeature());
            continue;
        }
        if (layer.features.isEmpty()) {
            if (auto match = countLine.match(line); match.hasMatch()) {
                layer.featureCount = match.captured(1).toLongLong();
            } else if (auto m = extentLine.match(line); m.hasMatch()) {
                layer.hasExtent = true;
                for (int i = 0; i < 4; ++i)
                    layer.extent[i] = m.captured(i + 1).toDouble();
            } else if (auto f = fieldLine.match(line); f.hasMatch() && !line.startsWith(QStringLiteral("Layer "))
                       && !line.startsWith(QStringLiteral("Geometry")) && !line.startsWith(QStringLiteral("Data "))
                       && !line.startsWith(QStringLiteral("FID "))) {
                layer.fields.append({f.captured(1), f.captured(2)});
            }
            continue;
        }
        if (auto v = valueLine.match(line); v.hasMatch())
            layer.features.last().fields.append({v.captured(1), v.captured(3)});
        else if (geometryLine.match(line).hasMatch())
            layer.features.last().geometry = line.trimmed();
    }
    layer.ok = layersSeen > 0;
    return layer;
}

} // namespace Vantrel::Formats::Tests
