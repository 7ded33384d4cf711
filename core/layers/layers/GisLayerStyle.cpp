#include "core/layers/layers/GisLayerStyle.h"

#include <algorithm>
#include <cmath>

namespace Vantrel::Core::Layers {

namespace {

double positiveScaleOrZero(double value)
{
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// `value > 0` is false for NaN and -0, so both become +0.
double nonNegativeOrZero(double value)
{
    return value > 0.0 ? value : 0.0;
}

} // namespace

GisLayerStyle::GisLayerStyle()
    : m_fillColor(QStringLiteral("#C8D6D2"))
    , m_lineColor(QStringLiteral("#6F8380"))
    , m_pointColor(QStringLiteral("#2F80C2"))
    , m_selectedLineColor(QStringLiteral("#F59E0B"))
    , m_labelColor(QStringLiteral("#253238"))
    , m_labelHaloColor(QStringLiteral("#FFFFFF"))
    , m_labelFontFamily(QStringLiteral("Arial"))
{
}

GisLayerStyle::~GisLayerStyle() = default;

void GisLayerStyle::setLabelMinVisibleScale(double value)
{
    m_labelMinVisibleScale = positiveScaleOrZero(value);
}

void GisLayerStyle::setLabelMaxVisibleScale(double value)
{
    m_labelMaxVisibleScale = positiveScaleOrZero(value);
}

void GisLayerStyle::setLabelObstacleWeight(double value)
{
    m_labelObstacleWeight = nonNegativeOrZero(value);
}

void GisLayerStyle::setLabelMaxCandidatesPerFeature(int value)
{
    m_labelMaxCandidatesPerFeature = std::clamp(value, 1, 16);
}

void GisLayerStyle::setLabelRepeatDistance(double value)
{
    m_labelRepeatDistance = nonNegativeOrZero(value);
}

} // namespace Vantrel::Core::Layers
