#pragma once

#include "core/layers/symbology/GisColorRampMode.h"
#include "core/layers/symbology/GisColorRampStop.h"
#include "vantrel.core_export.h"

#include <QList>
#include <QString>

namespace Vantrel::Core::Symbology {

// Named colour ramp. Its stops are always sorted, within [0, 1], at least
// one machine epsilon apart and in "#RRGGBB" form; colours are blended per
// channel.
class VANTREL_CORE_EXPORT GisColorRamp {
public:
    GisColorRamp();
    explicit GisColorRamp(QString name);
    GisColorRamp(QString name, QList<GisColorRampStop> stops);
    GisColorRamp(const GisColorRamp&);
    GisColorRamp(GisColorRamp&&) noexcept;
    GisColorRamp& operator=(const GisColorRamp&);
    GisColorRamp& operator=(GisColorRamp&&) noexcept;
    ~GisColorRamp();

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QList<GisColorRampStop>& stops() const { return m_stops; }
    void setStops(QList<GisColorRampStop> stops);
    void addStop(const GisColorRampStop& stop);
    void clearStops();
    bool isEmpty() const;

    // Empty text for a ramp without stops.
    QString colorAt(double t, bool reversed) const;
    QList<QString> colors(int count, GisColorRampMode mode, bool reversed) const;

    // "#RRGGBB" from "#RGB" or "#RRGGBB" (the "#" optional); empty when not a colour.
    static QString normalizedColor(const QString& text);

private:
    void normalizeStops();
    static bool parseColor(const QString& text, int& red, int& green, int& blue);
    static QString colorText(int red, int green, int blue);
    static QString interpolateColor(const QString& a, const QString& b, double fraction);

    QString m_name;
    QList<GisColorRampStop> m_stops;
};

} // namespace Vantrel::Core::Symbology
