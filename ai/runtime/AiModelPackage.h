#pragma once

#include "ai/runtime/AiModelManifest.h"

#include "vantrel.ai_export.h"

#include <QList>
#include <QString>

namespace Vantrel::AI {

// An opened model package folder: "vantrel-model.json" plus the model file it names.
// A snapshot of the manifest; the model file is looked at on every check.
class VANTREL_AI_EXPORT AiModelPackage
{
public:
    AiModelPackage() = default;

    static AiModelPackage open(const QString& directory);
    static AiModelPackage create(const QString& directory, const AiModelManifest& manifest, bool copyModel);

    const AiModelManifest& manifest() const { return m_manifest; }
    QString directoryPath() const { return m_directoryPath; }
    QString manifestPath() const;
    QString modelPath() const;
    // True when the manifest's modelPath is relative, stays inside the folder
    // and, once symbolic links are followed, still lies inside the folder's
    // own resolved path (a missing file counts as inside unless it is a
    // dangling link). Nothing outside the package is opened otherwise.
    bool modelPathInsidePackage() const;
    // Hash of the file at modelPath(), computed on every call.
    QString modelSha256() const;
    QList<QString> validationErrors() const;
    bool isValid() const;

private:
    QString m_directoryPath;
    AiModelManifest m_manifest;
};

} // namespace Vantrel::AI
