#pragma once

#include "ai/runtime/AiOutputKind.h"

#include <QString>
#include <QVariantMap>

namespace Vantrel::AI {

// Turns a decoder's result into a product.
struct AiMaterializationSpec
{
    AiOutputKind kind = AiOutputKind::Tensor;
    QString decoder;
    QString crsPolicy = QStringLiteral("source");
    QString nodataPolicy = QStringLiteral("source");
    QVariantMap options;
};

} // namespace Vantrel::AI
