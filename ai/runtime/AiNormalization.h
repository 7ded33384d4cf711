#pragma once

#include <QList>

namespace Vantrel::AI {

// Input normalization, one mean and standard deviation per input band.
struct AiNormalization
{
    QList<double> mean;
    QList<double> standardDeviation;
    double scale = 1.0;
};

} // namespace Vantrel::AI
