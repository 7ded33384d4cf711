#pragma once

#include "core/layers/symbology/GisCategorizedSymbolClass.h"
#include "core/layers/symbology/GisSymbolRenderer.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Symbology {

// Styles features by one attribute's value; the first enabled category
// whose value equals the feature's wins, otherwise the default style.
class VANTREL_CORE_EXPORT GisCategorizedSymbolRenderer : public GisSymbolRenderer {
public:
    GisCategorizedSymbolRenderer();
    explicit GisCategorizedSymbolRenderer(QString fieldName);
    GisCategorizedSymbolRenderer(const GisCategorizedSymbolRenderer&);
    GisCategorizedSymbolRenderer(GisCategorizedSymbolRenderer&&) noexcept;
    GisCategorizedSymbolRenderer& operator=(const GisCategorizedSymbolRenderer&);
    GisCategorizedSymbolRenderer& operator=(GisCategorizedSymbolRenderer&&) noexcept;
    ~GisCategorizedSymbolRenderer() override;

    GisSymbolRendererType type() const override;
    Layers::GisLayerStyle styleForFeature(const GisSymbolContext& context) const override;
    std::unique_ptr<GisSymbolRenderer> clone() const override;
    QList<GisSymbolLegendItem> legendItems() const override;

    const QString& fieldName() const { return m_fieldName; }
    void setFieldName(const QString& fieldName) { m_fieldName = fieldName; }
    const QList<GisCategorizedSymbolClass>& classes() const { return m_classes; }
    void setClasses(QList<GisCategorizedSymbolClass> classes) { m_classes = std::move(classes); }
    void addClass(const GisCategorizedSymbolClass& symbolClass) { m_classes.append(symbolClass); }
    void clearClasses() { m_classes.clear(); }
    const Layers::GisLayerStyle& defaultStyle() const { return m_defaultStyle; }
    void setDefaultStyle(const Layers::GisLayerStyle& style) { m_defaultStyle = style; }

private:
    static QString normalizedValue(const QVariant& value);
    static bool valuesEqual(const QVariant& a, const QVariant& b);

    QString m_fieldName;
    QList<GisCategorizedSymbolClass> m_classes;
    Layers::GisLayerStyle m_defaultStyle;
};

} // namespace Vantrel::Core::Symbology
