#pragma once

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Vantrel::AI {

// A loaded SAM3 package: its folder and its parsed "sam3-package.json". The fields are
// private because the accessors carry their names. load, graphPath and processorDirectory
// live with the SAM3 sessions in ai/vision.
class VANTREL_AI_EXPORT AiSamModelPackage
{
public:
    AiSamModelPackage();
    AiSamModelPackage(const AiSamModelPackage& other);
    AiSamModelPackage(AiSamModelPackage&& other) noexcept;
    AiSamModelPackage& operator=(const AiSamModelPackage& other);
    AiSamModelPackage& operator=(AiSamModelPackage&& other) noexcept;
    ~AiSamModelPackage();

    // Reads "sam3-package.json" (its path), checks the fixed profile and verifies every
    // inventoried file by size and SHA-256. Throws std::invalid_argument.
    static AiSamModelPackage load(const QString& manifestPath);

    QString rootDirectory() const;
    QJsonObject manifest() const;
    // Canonical path of a graph listed in "graphs", re-resolved on every call.
    QString graphPath(const QString& graph) const;
    QString processorDirectory() const;
    // Lower-case hex SHA-256 of the manifest's compact JSON text: the package identity
    // the SAM3 sessions report.
    QByteArray manifestSha256() const;

private:
    QString m_rootDirectory;
    QJsonObject m_manifest;
};

} // namespace Vantrel::AI
