#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace Vantrel::AI {

// Binds raster bands (one-based) to one input tensor.
struct AiInputAdapterSpec
{
    QString tensor;
    QString source = QStringLiteral("raster");
    QList<std::int32_t> bands;
    QString colorSpace;
    QString resize = QStringLiteral("none");
    QString padding = QStringLiteral("none");
    QVariantMap options;
};

} // namespace Vantrel::AI
