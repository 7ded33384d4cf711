#include "viewer/render/RenderWorkerLog.h"

#include "core/foundation/logging/Logger.h"

namespace Vantrel::Viewer::Rendering {

void writeRenderWorkerLog(const QString& action, int worker, const QString& backend, const QString& detail)
{
    using Core::Common::Logger;
    if (!Logger::isVerbose())
        return;
    QString backendText = backend.isEmpty() ? QStringLiteral("<none>") : backend;
    backendText.replace(QLatin1Char('\t'), QLatin1Char(' '));
    Logger::writeTsv(QStringLiteral("viewer.render.worker"),
                     {QStringLiteral("action"), QStringLiteral("worker"), QStringLiteral("backend"),
                      QStringLiteral("detail")},
                     {action, QString::number(worker), backendText, Logger::tsvSafe(detail)});
}

} // namespace Vantrel::Viewer::Rendering
