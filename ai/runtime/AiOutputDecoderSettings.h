#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace Vantrel::AI {

// Decodes one output tensor; options carries "role" for object detection.
struct AiOutputDecoderSpec
{
    QString id;
    QString tensor;
    QString activation = QStringLiteral("none");
    std::int32_t channelAxis = 1;
    double threshold = 0.5;
    QVariantMap options;
};

} // namespace Vantrel::AI
