#include "viewer/render/OsmRenderDiagnostic.h"

#include "core/foundation/logging/Logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

namespace Vantrel::Viewer::Rendering {

namespace {

using Core::Common::Logger;

std::mutex& osmDiagnosticMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

void writeOsmRenderDiagnostic(const QString& event, int generation, const QString& layer, const QString& path,
                              const QString& details, qint64 elapsedMs)
{
    std::lock_guard<std::mutex> lock(osmDiagnosticMutex());
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    QFile file(QDir(folder).filePath(QStringLiteral("osm_render_diag.tsv")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QString text;
    if (file.size() == 0)
        text = QStringLiteral("timestamp\tevent\telapsed_ms\tgeneration\tlayer\tpath\tdetails\n");
    text += QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    text += QLatin1Char('\t') + Logger::tsvSafe(event);
    text += QLatin1Char('\t') + QString::number(elapsedMs);
    text += QLatin1Char('\t') + QString::number(generation);
    text += QLatin1Char('\t') + Logger::tsvSafe(layer);
    text += QLatin1Char('\t') + Logger::tsvSafe(path);
    text += QLatin1Char('\t') + Logger::tsvSafe(details);
    text += QLatin1Char('\n');
    file.write(text.toUtf8());
    file.close();
}

} // namespace Vantrel::Viewer::Rendering
