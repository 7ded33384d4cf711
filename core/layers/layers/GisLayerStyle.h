#pragma once

#include "core/layers/layers/LabelPlacementMode.h"
#include "vantrel.core_export.h"

#include <QString>

namespace Vantrel::Core::Layers {

// Drawing style of a layer and the answer of every symbol renderer. Other
// libraries copy this record and write its fields by name in this order,
// so the order of the members is part of the interface. Colours are texts
// and are not checked here.
class VANTREL_CORE_EXPORT GisLayerStyle {
public:
    GisLayerStyle();
    GisLayerStyle(const GisLayerStyle&) = default;
    GisLayerStyle(GisLayerStyle&&) noexcept = default;
    GisLayerStyle& operator=(const GisLayerStyle&) = default;
    GisLayerStyle& operator=(GisLayerStyle&&) noexcept = default;
    ~GisLayerStyle();

    const QString& fillColor() const { return m_fillColor; }
    void setFillColor(const QString& value) { m_fillColor = value; }
    int fillOpacity() const { return m_fillOpacity; }
    void setFillOpacity(int value) { m_fillOpacity = value; }
    const QString& lineColor() const { return m_lineColor; }
    void setLineColor(const QString& value) { m_lineColor = value; }
    float lineWidth() const { return m_lineWidth; }
    void setLineWidth(float value) { m_lineWidth = value; }
    const QString& pointColor() const { return m_pointColor; }
    void setPointColor(const QString& value) { m_pointColor = value; }
    float pointSize() const { return m_pointSize; }
    void setPointSize(float value) { m_pointSize = value; }
    const QString& selectedLineColor() const { return m_selectedLineColor; }
    void setSelectedLineColor(const QString& value) { m_selectedLineColor = value; }
    float selectedLineWidth() const { return m_selectedLineWidth; }
    void setSelectedLineWidth(float value) { m_selectedLineWidth = value; }

    bool showLabels() const { return m_showLabels; }
    void setShowLabels(bool value) { m_showLabels = value; }
    const QString& labelField() const { return m_labelField; }
    void setLabelField(const QString& value) { m_labelField = value; }
    const QString& labelColor() const { return m_labelColor; }
    void setLabelColor(const QString& value) { m_labelColor = value; }
    float labelFontSize() const { return m_labelFontSize; }
    void setLabelFontSize(float value) { m_labelFontSize = value; }
    bool labelHaloEnabled() const { return m_labelHaloEnabled; }
    void setLabelHaloEnabled(bool value) { m_labelHaloEnabled = value; }
    const QString& labelHaloColor() const { return m_labelHaloColor; }
    void setLabelHaloColor(const QString& value) { m_labelHaloColor = value; }
    float labelHaloWidth() const { return m_labelHaloWidth; }
    void setLabelHaloWidth(float value) { m_labelHaloWidth = value; }
    const QString& labelFontFamily() const { return m_labelFontFamily; }
    void setLabelFontFamily(const QString& value) { m_labelFontFamily = value; }
    bool labelBold() const { return m_labelBold; }
    void setLabelBold(bool value) { m_labelBold = value; }
    bool labelItalic() const { return m_labelItalic; }
    void setLabelItalic(bool value) { m_labelItalic = value; }
    double labelMinVisibleScale() const { return m_labelMinVisibleScale; }
    // Stores 0 (no bound) unless the value is finite and positive.
    void setLabelMinVisibleScale(double value);
    double labelMaxVisibleScale() const { return m_labelMaxVisibleScale; }
    void setLabelMaxVisibleScale(double value);
    bool labelAllowOverlap() const { return m_labelAllowOverlap; }
    void setLabelAllowOverlap(bool value) { m_labelAllowOverlap = value; }
    int labelPriority() const { return m_labelPriority; }
    void setLabelPriority(int value) { m_labelPriority = value; }
    const QString& labelPriorityField() const { return m_labelPriorityField; }
    void setLabelPriorityField(const QString& value) { m_labelPriorityField = value; }
    bool labelAvoidObstacles() const { return m_labelAvoidObstacles; }
    void setLabelAvoidObstacles(bool value) { m_labelAvoidObstacles = value; }
    double labelObstacleWeight() const { return m_labelObstacleWeight; }
    // Negative values, -0 and NaN store 0.
    void setLabelObstacleWeight(double value);
    int labelMaxCandidatesPerFeature() const { return m_labelMaxCandidatesPerFeature; }
    // Clamped to 1..16, the range the label engine accepts.
    void setLabelMaxCandidatesPerFeature(int value);
    LabelPlacementMode labelPlacementMode() const { return m_labelPlacementMode; }
    void setLabelPlacementMode(LabelPlacementMode value) { m_labelPlacementMode = value; }
    float labelOffsetX() const { return m_labelOffsetX; }
    void setLabelOffsetX(float value) { m_labelOffsetX = value; }
    float labelOffsetY() const { return m_labelOffsetY; }
    void setLabelOffsetY(float value) { m_labelOffsetY = value; }
    float labelRotationDegrees() const { return m_labelRotationDegrees; }
    void setLabelRotationDegrees(float value) { m_labelRotationDegrees = value; }
    double labelRepeatDistance() const { return m_labelRepeatDistance; }
    // Negative values, -0 and NaN store 0.
    void setLabelRepeatDistance(double value);

private:
    QString m_fillColor;
    int m_fillOpacity = 215;
    QString m_lineColor;
    float m_lineWidth = 0.9f;
    QString m_pointColor;
    float m_pointSize = 8.0f;
    QString m_selectedLineColor;
    float m_selectedLineWidth = 3.0f;
    bool m_showLabels = false;
    QString m_labelField;
    QString m_labelColor;
    float m_labelFontSize = 8.0f;
    bool m_labelHaloEnabled = true;
    QString m_labelHaloColor;
    float m_labelHaloWidth = 2.0f;
    QString m_labelFontFamily;
    bool m_labelBold = false;
    bool m_labelItalic = false;
    double m_labelMinVisibleScale = 0.0;
    double m_labelMaxVisibleScale = 0.0;
    bool m_labelAllowOverlap = false;
    int m_labelPriority = 0;
    QString m_labelPriorityField;
    bool m_labelAvoidObstacles = true;
    double m_labelObstacleWeight = 1.0;
    int m_labelMaxCandidatesPerFeature = 9;
    LabelPlacementMode m_labelPlacementMode = LabelPlacementMode::Automatic;
    float m_labelOffsetX = 0.0f;
    float m_labelOffsetY = 0.0f;
    float m_labelRotationDegrees = 0.0f;
    double m_labelRepeatDistance = 0.0;
};

} // namespace Vantrel::Core::Layers
