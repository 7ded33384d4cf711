#pragma once

#include "vantrel.ai_export.h"

#include <QJsonObject>
#include <QString>

namespace Vantrel::AI {

// A loaded SAM3 package: its folder and its parsed "sam3-package.json". The fields are
// private because the accessors carry their names.
class VANTREL_AI_EXPORT AiSamModelPackage
{
public:
    AiSamModelPackage();
    AiSamModelPackage(const AiSamModelPackage& other);
    AiSamModelPackage(AiSamModelPackage&& other) noexcept;
    AiSamModelPackage& operator=(const AiSamModelPackage& other);
    AiSamModelPackage& operator=(AiSamModelPackage&& other) noexcept;
    ~AiSamModelPackage();

    QString rootDirectory() const;
    QJsonObject manifest() const;

private:
    QString m_rootDirectory;
    QJsonObject m_manifest;
};

} // namespace Vantrel::AI
