#include "ai/runtime/AiSamModelPackage.h"

namespace Vantrel::AI {

// Defined here so that the library exports them.
AiSamModelPackage::AiSamModelPackage() = default;
AiSamModelPackage::AiSamModelPackage(const AiSamModelPackage&) = default;
AiSamModelPackage::AiSamModelPackage(AiSamModelPackage&&) noexcept = default;
AiSamModelPackage& AiSamModelPackage::operator=(const AiSamModelPackage&) = default;
AiSamModelPackage& AiSamModelPackage::operator=(AiSamModelPackage&&) noexcept = default;
AiSamModelPackage::~AiSamModelPackage() = default;

QString AiSamModelPackage::rootDirectory() const
{
    return m_rootDirectory;
}

QJsonObject AiSamModelPackage::manifest() const
{
    return m_manifest;
}

} // namespace Vantrel::AI
