#include "ai/runtime/AiModelPackage.h"

#include "ai/runtime/AiModelManifestLoader.h"
#include "ai/runtime/AiModelManifestWriter.h"
#include "ai/runtime/AiSha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace Vantrel::AI {

namespace {

const QString kManifestFile = QStringLiteral("vantrel-model.json");

QString absoluteClean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

AiModelPackage AiModelPackage::open(const QString& directory)
{
    AiModelPackage package;
    package.m_directoryPath = absoluteClean(directory);
    package.m_manifest = AiModelManifestLoader::fromFile(package.manifestPath());
    return package;
}

AiModelPackage AiModelPackage::create(const QString& directory, const AiModelManifest& manifest, bool copyModel)
{
    const QList<QString> errors = manifest.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(QStringLiteral("Cannot create invalid AI model package: %1")
                                        .arg(errors.join(QLatin1Char(' ')))
                                        .toStdString());
    const QFileInfo source(manifest.modelPath);
    if (!source.isFile())
        throw std::runtime_error(
            QStringLiteral("AI model file does not exist: %1").arg(manifest.modelPath).toStdString());
    const QString folder = absoluteClean(directory);
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("Could not create AI model package directory: %1").arg(folder).toStdString());

    AiModelManifest copy = manifest;
    const QString fileName = source.fileName();
    const QString sourcePath = absoluteClean(source.filePath());
    if (copyModel) {
        const QString target = QDir(folder).filePath(fileName);
        if (target != sourcePath) {
            const QFileInfo existing(target);
            if (existing.exists() || existing.isSymLink())
                throw std::runtime_error(
                    QStringLiteral("AI model package target already exists: %1").arg(target).toStdString());
            if (!QFile::copy(sourcePath, target))
                throw std::runtime_error(
                    QStringLiteral("Could not copy AI model into package: %1").arg(target).toStdString());
        }
    } else if (QDir::cleanPath(source.absolutePath()) != folder) {
        // Exact comparison: on this platform folders differing in letter case are different folders.
        throw std::runtime_error("An AI model package must keep its model file inside the package directory.");
    }
    copy.modelPath = fileName;
    copy.modelSha256 = AiSha256::ofModelFile(QDir(folder).filePath(fileName));
    AiModelManifestWriter::toFile(copy, QDir(folder).filePath(kManifestFile));
    return open(folder);
}

QString AiModelPackage::manifestPath() const
{
    return QDir(m_directoryPath).filePath(kManifestFile);
}

QString AiModelPackage::modelPath() const
{
    const QString declared = m_manifest.modelPath;
    if (QDir::isRelativePath(declared))
        return QDir::cleanPath(QDir(m_directoryPath).filePath(declared));
    return absoluteClean(declared);
}

bool AiModelPackage::modelPathInsidePackage() const
{
    const QString declared = m_manifest.modelPath;
    if (QDir::isAbsolutePath(declared))
        return false;
    const QDir folder(m_directoryPath);
    const QString resolved = QDir::cleanPath(folder.filePath(declared));
    const QString relative = folder.relativeFilePath(resolved);
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))
        || relative.startsWith(QLatin1String("..\\")))
        return false;
    // A link inside the folder may still lead out of it: what the links
    // resolve to must lie inside the folder's own resolved path.
    const QFileInfo target(resolved);
    if (!target.exists())
        return !target.isSymLink();
    const QString canonicalFolder = QFileInfo(m_directoryPath).canonicalFilePath();
    const QString canonicalTarget = target.canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalTarget.isEmpty())
        return false;
    const QString prefix = canonicalFolder.endsWith(QLatin1Char('/')) ? canonicalFolder : canonicalFolder + QLatin1Char('/');
    return canonicalTarget == canonicalFolder || canonicalTarget.startsWith(prefix);
}

QString AiModelPackage::modelSha256() const
{
    return AiSha256::ofModelFile(modelPath());
}

QList<QString> AiModelPackage::validationErrors() const
{
    QList<QString> errors = m_manifest.validationErrors();
    if (!modelPathInsidePackage()) {
        errors.append(QStringLiteral("Package model path must be relative and remain inside the package directory."));
        return errors;
    }
    const QString resolved = QDir::cleanPath(QDir(m_directoryPath).filePath(m_manifest.modelPath));
    if (!QFileInfo(resolved).isFile()) {
        errors.append(QStringLiteral("Package model file does not exist."));
        return errors;
    }
    if (!m_manifest.modelSha256.isEmpty()) {
        try {
            if (!AiSha256::sameDigest(AiSha256::ofModelFile(resolved), m_manifest.modelSha256))
                errors.append(QStringLiteral("Package model SHA-256 does not match the manifest."));
        } catch (const std::exception& e) {
            errors.append(QString::fromStdString(e.what()));
        }
    }
    return errors;
}

bool AiModelPackage::isValid() const
{
    return validationErrors().isEmpty();
}

} // namespace Vantrel::AI
