// Commit and save of GisLayerGdalVector: the pending edits written into the
// dataset's files, which are only ever replaced whole.
#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalVectorWriter.h"
#include "formats/gdal/vectorlayer/GdalDatasetReplacement.h"
#include "formats/gdal/vectorlayer/GdalVectorLayerSource.h"
#include "formats/gdal/vectorlayer/GdalVectorWriteback.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

using Core::Common::LogField;
using Core::Common::Logger;
using Core::Common::LogLevel;

namespace {

const QString WritebackChannel = QStringLiteral("vector.writeback");

QString datasetBase(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
}

// The file system decides what is the same file, not a comparison of names.
bool isSameFile(const QString& first, const QString& second)
{
    const QString canonicalFirst = QFileInfo(first).canonicalFilePath();
    return !canonicalFirst.isEmpty() && canonicalFirst == QFileInfo(second).canonicalFilePath();
}

// The files GDAL counts as the dataset's own (a main file and its real
// companions), limited to names made of the base and a listed suffix: an
// unrelated file that merely shares the base name is never touched.
QList<QString> datasetOwnFiles(const QString& path, const QList<QString>& sidecars)
{
    QList<QString> files;
    if (!QFileInfo::exists(path))
        return files;
    const QString base = datasetBase(path);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const GdalDatasetPtr dataset = openGdalVectorDataset(path);
    CPLPopErrorHandler();
    if (!dataset)
        return {QFileInfo(path).absoluteFilePath()};
    const CslPtr list(dataset->GetFileList());
    for (char** entry = list.get(); entry != nullptr && *entry != nullptr; ++entry) {
        const QString file = QFileInfo(QString::fromUtf8(*entry)).absoluteFilePath();
        if (!file.startsWith(base))
            continue;
        const QString suffix = file.mid(base.size());
        const bool listed = std::any_of(sidecars.begin(), sidecars.end(), [&](const QString& sidecar) {
            return suffix.compare(sidecar, Qt::CaseInsensitive) == 0;
        });
        if (listed)
            files.append(file);
    }
    return files;
}

int scaledProgress(int offset, int percent, int span)
{
    return std::clamp(offset + percent * span / 100, 0, 100);
}

} // namespace

bool GisLayerGdalVector::commitEditWithProgress(const std::function<void(int)>& progress)
{
    m_commitProgress = progress;
    struct Reset {
        std::function<void(int)>& callback;
        ~Reset() { callback = nullptr; }
    } reset{m_commitProgress};
    return commitEdit();
}

bool GisLayerGdalVector::commitEditCore()
{
    const std::function<void(int)> progress = m_commitProgress;
    const auto report = [&](int percent) {
        if (progress)
            progress(std::clamp(percent, 0, 100));
    };
    report(0);
    if (count() == 0 && !hasProviderEditChanges()) {
        report(100);
        return GisLayerVector::commitEditCore();
    }

    const QString driver = writebackDriverName();
    const QList<QString> sidecars = writebackSidecars();
    if (driver.isEmpty() || sidecars.isEmpty()) {
        Logger::writeEvent(WritebackChannel, QStringLiteral("commit.error"), LogLevel::Error, -1,
                           {{QStringLiteral("path"), path()},
                            {QStringLiteral("error"), QStringLiteral("writeback driver is not available for this layer")},
                            {QStringLiteral("driver"), driver},
                            {QStringLiteral("sidecarCount"), QString::number(sidecars.size())}});
        return false;
    }
    const auto logError = [&](const std::exception& error) {
        Logger::writeEvent(WritebackChannel, QStringLiteral("commit.error"), LogLevel::Error, -1,
                           {{QStringLiteral("path"), path()}, {QStringLiteral("error"), QString::fromUtf8(error.what())}});
    };
    // The edits name rows as they were read: another writer since then
    // would make them land on other features.
    if (!(GdalSourceFingerprint::of(layerSourceDatasetPath(path()), sidecars) == m_openedFingerprint)) {
        logError(std::runtime_error(
            QStringLiteral("Vector dataset changed on disk since it was opened: %1").arg(path()).toStdString()));
        return false;
    }

    try {
        Logger::writeEvent(WritebackChannel, QStringLiteral("commit.start"), LogLevel::Info, -1,
                           {{QStringLiteral("path"), path()},
                            {QStringLiteral("pendingShapes"), QString::number(count())},
                            {QStringLiteral("deletedRows"), QString::number(m_deletedRows.size())},
                            {QStringLiteral("updatedRows"), QString::number(m_attributeEdits.size())},
                            {QStringLiteral("updatedGeometries"), QString::number(m_geometryEdits.size())}});
        report(5);
        saveGdalVectorAs(path(), driver, sidecars, [&](int percent) { report(scaledProgress(5, percent, 85)); });
    } catch (const std::exception& error) {
        logError(error);
        return false;
    }

    // The file holds the edits now: they must never be applied a second time,
    // whatever the reopen does.
    clearProviderEditChanges();
    clearShapes();
    const bool committed = GisLayerVector::commitEditCore();
    report(92);
    bool reopened = true;
    try {
        openMetadataOnly([&](int percent) { report(scaledProgress(92, percent, 7)); });
    } catch (const std::exception& error) {
        logError(error);
        reopened = false;
    }
    const bool success = committed && reopened;
    report(success ? 100 : 99);
    Logger::writeEvent(WritebackChannel, QStringLiteral("commit.end"), success ? LogLevel::Info : LogLevel::Warning,
                       -1,
                       {{QStringLiteral("path"), path()},
                        {QStringLiteral("success"), success ? QStringLiteral("true") : QStringLiteral("false")}});
    return success;
}

void GisLayerGdalVector::exportAs(const QString& targetPath, const QString& driverName,
                                  const QList<QString>& sidecars) const
{
    saveGdalVectorAs(targetPath, driverName, sidecars, {});
}

void GisLayerGdalVector::saveGdalVectorAs(const QString& targetPath, const QString& driverName,
                                          const QList<QString>& sidecars,
                                          const std::function<void(int)>& progress) const
{
    const QString source = path();
    const bool sourceExists = !source.isEmpty() && QFileInfo::exists(source);
    const bool inPlace = sourceExists && isSameFile(source, targetPath);

    GdalVectorWritebackRequest request;
    request.sourcePath = source;
    request.sourceLayerIndex = m_sourceLayerIndex;
    request.edits = providerDatasetEdits();
    request.shapes = items();
    request.definitions = attributeDefinitions();
    request.progress = progress;
    request.replacesSource = inPlace;

    if (inPlace && request.shapes.isEmpty() && request.edits.isEmpty()) {
        if (progress)
            progress(100);
        return;
    }
    // A workbook or feed is read through a virtual dataset: writing that back
    // over the source would drop its geometry columns and other sheets.
    if (inPlace && layerSourceDatasetPath(source) != source)
        throwRuntimeError(QStringLiteral("Edits cannot be written back into this dataset: %1").arg(source));
    if (inPlace && applyVectorEditsInPlace(request, driverName)) {
        afterWriteback(targetPath);
        if (progress)
            progress(100);
        return;
    }

    const QString output = writebackTempPath(targetPath);
    cleanupWritebackTemp(output, sidecars);
    if (QFileInfo::exists(output))
        throwRuntimeError(QStringLiteral("Cannot write temporary vector dataset: %1").arg(output));
    // A commit keeps the source's layer names; a save names a single layer
    // after its file.
    const QString layerName = inPlace ? QString() : writebackLayerName(targetPath);
    try {
        if (sourceExists) {
            writeEditedVectorCopy(request, output, driverName, layerName);
        } else {
            // Borrowed for the call only: the layer keeps owning it.
            const std::shared_ptr<const Core::CoordinateSystems::CoordinateSystem> coordinateSystem(
                std::shared_ptr<void>(), this->coordinateSystem());
            writeVectorDataset(output, driverName, layerName, request.shapes, request.definitions, sidecars, progress,
                               coordinateSystem);
        }
        afterWriteback(output);
        replaceDatasetSidecars(output, targetPath, sidecars);
    } catch (...) {
        cleanupWritebackTemp(output, sidecars);
        throw;
    }
    afterWriteback(targetPath);
    if (progress)
        progress(100);
}

QString GisLayerGdalVector::writebackTempPath(const QString& path) const
{
    const QFileInfo info(path);
    QString temporary = datasetBase(path) + QStringLiteral(".__vantrel_edit_tmp");
    if (!info.suffix().isEmpty())
        temporary += QLatin1Char('.') + info.suffix();
    return temporary;
}

void GisLayerGdalVector::replaceDatasetSidecars(const QString& temporaryPath, const QString& targetPath,
                                                const QList<QString>& sidecars) const
{
    const QString temporaryBase = datasetBase(temporaryPath);
    const QString targetBase = datasetBase(targetPath);
    QList<GdalDatasetReplacement::Move> moves;
    QList<QString> newNames;
    for (const QString& suffix : sidecars) {
        const QString file = temporaryBase + suffix;
        if (QFileInfo::exists(file) && !newNames.contains(targetBase + suffix)) {
            moves.append({file, targetBase + suffix});
            newNames.append(targetBase + suffix);
        }
    }
    const QString targetFile = QFileInfo(targetPath).absoluteFilePath();
    if (!newNames.contains(targetFile)) {
        if (!QFileInfo::exists(temporaryPath))
            throwRuntimeError(QStringLiteral("Cannot replace vector sidecar: %1").arg(targetFile));
        moves.append({QFileInfo(temporaryPath).absoluteFilePath(), targetFile});
        newNames.append(targetFile);
    }
    QList<QString> removals;
    for (const QString& file : datasetOwnFiles(targetPath, sidecars)) {
        if (!newNames.contains(file))
            removals.append(file);
    }
    GdalDatasetReplacement::replace(moves, removals);
}

void GisLayerGdalVector::cleanupWritebackTemp(const QString& path, const QList<QString>& sidecars) const
{
    removeSidecars(path, sidecars);
    QFile::remove(path);
}

} // namespace Vantrel::Formats::Common::Gdal
