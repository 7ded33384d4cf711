#pragma once

#include "viewer/draw/LabelPlacementMode.h"
#include "vantrel.viewer_export.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace Vantrel::Viewer::Labeling {

// How one layer is labelled. A plain value: setters clamp instead of failing,
// and showAllLabels and avoidLabelOverlap are never both true through them.
class VANTREL_VIEWER_EXPORT LabelSettings {
public:
    static constexpr int MinimumPriority = 0;
    static constexpr int MaximumPriority = 1000;
    static constexpr int MinimumCandidatesPerFeature = 1;
    static constexpr int MaximumCandidatesPerFeature = 16;

    LabelSettings();

    bool enabled() const { return m_enabled; }
    QString fieldName() const { return m_fieldName; }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    bool haloEnabled() const { return m_haloEnabled; }
    QColor haloColor() const { return m_haloColor; }
    double haloWidth() const { return m_haloWidth; }
    int priority() const { return m_priority; }
    QString priorityFieldName() const { return m_priorityFieldName; }
    double minimumScale() const { return m_minimumScale; }
    double maximumScale() const { return m_maximumScale; }
    LabelPlacementMode placementMode() const { return m_placementMode; }
    double repeatDistance() const { return m_repeatDistance; }
    bool showAllLabels() const { return m_showAllLabels; }
    bool avoidLabelOverlap() const { return m_avoidLabelOverlap; }
    bool avoidObstacles() const { return m_avoidObstacles; }
    double obstacleWeight() const { return m_obstacleWeight; }
    int maxCandidatesPerFeature() const { return m_maxCandidatesPerFeature; }

    void setEnabled(bool enabled);
    void setFieldName(const QString& fieldName);
    void setFont(const QFont& font);
    void setColor(const QColor& color);
    void setHaloEnabled(bool enabled);
    void setHaloColor(const QColor& color);
    // The doubles keep values above 0; negative values and NaN become 0.
    void setHaloWidth(double width);
    void setPriority(int priority);
    void setPriorityFieldName(const QString& fieldName);
    void setMinimumScale(double scale);
    void setMaximumScale(double scale);
    void setPlacementMode(LabelPlacementMode mode);
    void setRepeatDistance(double distance);
    // true also clears avoidLabelOverlap.
    void setShowAllLabels(bool show);
    // true also clears showAllLabels.
    void setAvoidLabelOverlap(bool avoid);
    void setAvoidObstacles(bool avoid);
    void setObstacleWeight(double weight);
    void setMaxCandidatesPerFeature(int count);

    bool hasScaleRange() const;
    // Never visible while disabled; a scale of 0 or below is always inside.
    bool isVisibleAtScale(double scale) const;

private:
    bool m_enabled = false;
    QString m_fieldName;
    QFont m_font;
    QColor m_color;
    bool m_haloEnabled = false;
    QColor m_haloColor;
    double m_haloWidth = 1.5;
    int m_priority = 0;
    QString m_priorityFieldName;
    double m_minimumScale = 0.0;
    double m_maximumScale = 0.0;
    LabelPlacementMode m_placementMode = LabelPlacementMode::Automatic;
    double m_repeatDistance = 0.0;
    bool m_showAllLabels = false;
    bool m_avoidLabelOverlap = true;
    bool m_avoidObstacles = true;
    double m_obstacleWeight = 1.0;
    int m_maxCandidatesPerFeature = 9;
};

} // namespace Vantrel::Viewer::Labeling
