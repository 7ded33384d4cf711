#pragma once

#include "core/layers/symbology/GisGraduatedClassificationMode.h"
#include "core/layers/symbology/GisGraduatedSymbolRange.h"
#include "core/layers/symbology/GisSymbolRenderer.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Symbology {

// Styles features by one attribute's numeric value; the first enabled range
// holding it wins, otherwise the default style. Ranges are kept as given.
class VANTREL_CORE_EXPORT GisGraduatedSymbolRenderer : public GisSymbolRenderer {
public:
    GisGraduatedSymbolRenderer();
    explicit GisGraduatedSymbolRenderer(QString fieldName);
    GisGraduatedSymbolRenderer(const GisGraduatedSymbolRenderer&);
    GisGraduatedSymbolRenderer(GisGraduatedSymbolRenderer&&) noexcept;
    GisGraduatedSymbolRenderer& operator=(const GisGraduatedSymbolRenderer&);
    GisGraduatedSymbolRenderer& operator=(GisGraduatedSymbolRenderer&&) noexcept;
    ~GisGraduatedSymbolRenderer() override;

    GisSymbolRendererType type() const override;
    Layers::GisLayerStyle styleForFeature(const GisSymbolContext& context) const override;
    std::unique_ptr<GisSymbolRenderer> clone() const override;
    QList<GisSymbolLegendItem> legendItems() const override;

    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& fieldName) { m_fieldName = fieldName; }
    // Recorded for the viewer's project files; the renderer never reads it.
    GisGraduatedClassificationMode classificationMode() const { return m_classificationMode; }
    void setClassificationMode(GisGraduatedClassificationMode mode) { m_classificationMode = mode; }
    const QList<GisGraduatedSymbolRange>& ranges() const { return m_ranges; }
    void setRanges(QList<GisGraduatedSymbolRange> ranges) { m_ranges = std::move(ranges); }
    void addRange(const GisGraduatedSymbolRange& range) { m_ranges.append(range); }
    void clearRanges() { m_ranges.clear(); }
    const Layers::GisLayerStyle& defaultStyle() const { return m_defaultStyle; }
    void setDefaultStyle(const Layers::GisLayerStyle& style) { m_defaultStyle = style; }

private:
    static bool rangeContains(const GisGraduatedSymbolRange& range, double value);

    QString m_fieldName;
    GisGraduatedClassificationMode m_classificationMode = GisGraduatedClassificationMode::Manual;
    QList<GisGraduatedSymbolRange> m_ranges;
    Layers::GisLayerStyle m_defaultStyle;
};

} // namespace Vantrel::Core::Symbology
