#include "viewer/draw/LabelSettings.h"

#include "viewer/draw/LabelRules.h"

#include <algorithm>

namespace Vantrel::Viewer::Labeling {

namespace {

// Keeps positive values; NaN fails the comparison and becomes 0 too.
double positiveOrZero(double value)
{
    return value > 0.0 ? value : 0.0;
}

} // namespace

LabelSettings::LabelSettings()
    : m_font(QStringLiteral("Arial"), 10)
    , m_color(Qt::yellow)
    , m_haloColor(Qt::black)
{
}

void LabelSettings::setEnabled(bool enabled) { m_enabled = enabled; }
void LabelSettings::setFieldName(const QString& fieldName) { m_fieldName = fieldName; }
void LabelSettings::setFont(const QFont& font) { m_font = font; }
void LabelSettings::setColor(const QColor& color) { m_color = color; }
void LabelSettings::setHaloEnabled(bool enabled) { m_haloEnabled = enabled; }
void LabelSettings::setHaloColor(const QColor& color) { m_haloColor = color; }
void LabelSettings::setHaloWidth(double width) { m_haloWidth = positiveOrZero(width); }

void LabelSettings::setPriority(int priority)
{
    m_priority = std::clamp(priority, MinimumPriority, MaximumPriority);
}

void LabelSettings::setPriorityFieldName(const QString& fieldName) { m_priorityFieldName = fieldName; }
void LabelSettings::setMinimumScale(double scale) { m_minimumScale = positiveOrZero(scale); }
void LabelSettings::setMaximumScale(double scale) { m_maximumScale = positiveOrZero(scale); }
void LabelSettings::setPlacementMode(LabelPlacementMode mode) { m_placementMode = mode; }
void LabelSettings::setRepeatDistance(double distance) { m_repeatDistance = positiveOrZero(distance); }

void LabelSettings::setShowAllLabels(bool show)
{
    m_showAllLabels = show;
    if (show)
        m_avoidLabelOverlap = false;
}

void LabelSettings::setAvoidLabelOverlap(bool avoid)
{
    m_avoidLabelOverlap = avoid;
    if (avoid)
        m_showAllLabels = false;
}

void LabelSettings::setAvoidObstacles(bool avoid) { m_avoidObstacles = avoid; }
void LabelSettings::setObstacleWeight(double weight) { m_obstacleWeight = positiveOrZero(weight); }

void LabelSettings::setMaxCandidatesPerFeature(int count)
{
    m_maxCandidatesPerFeature
        = std::clamp(count, MinimumCandidatesPerFeature, MaximumCandidatesPerFeature);
}

bool LabelSettings::hasScaleRange() const
{
    return m_minimumScale > 0.0 || m_maximumScale > 0.0;
}

bool LabelSettings::isVisibleAtScale(double scale) const
{
    return m_enabled && LabelRules::isInScaleRange(m_minimumScale, m_maximumScale, scale);
}

} // namespace Vantrel::Viewer::Labeling
