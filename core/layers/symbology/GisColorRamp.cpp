#include "core/layers/symbology/GisColorRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Core::Symbology {

namespace {

constexpr double Epsilon = std::numeric_limits<double>::epsilon();

} // namespace

GisColorRamp::GisColorRamp() = default;

GisColorRamp::GisColorRamp(QString name)
    : m_name(std::move(name))
{
}

GisColorRamp::GisColorRamp(QString name, QList<GisColorRampStop> stops)
    : m_name(std::move(name))
    , m_stops(std::move(stops))
{
    normalizeStops();
}

GisColorRamp::GisColorRamp(const GisColorRamp&) = default;
GisColorRamp::GisColorRamp(GisColorRamp&&) noexcept = default;
GisColorRamp& GisColorRamp::operator=(const GisColorRamp&) = default;
GisColorRamp& GisColorRamp::operator=(GisColorRamp&&) noexcept = default;
GisColorRamp::~GisColorRamp() = default;

void GisColorRamp::setStops(QList<GisColorRampStop> stops)
{
    m_stops = std::move(stops);
    normalizeStops();
}

void GisColorRamp::addStop(const GisColorRampStop& stop)
{
    m_stops.append(stop);
    normalizeStops();
}

void GisColorRamp::clearStops()
{
    m_stops.clear();
}

bool GisColorRamp::isEmpty() const
{
    return m_stops.isEmpty();
}

bool GisColorRamp::parseColor(const QString& text, int& red, int& green, int& blue)
{
    QString t = text.trimmed();
    if (!t.startsWith(QLatin1Char('#')))
        t.prepend(QLatin1Char('#'));
    QString pairs[3];
    if (t.size() == 4) {
        for (int i = 0; i < 3; ++i)
            pairs[i] = QString(2, t.at(1 + i));
    } else if (t.size() == 7) {
        for (int i = 0; i < 3; ++i)
            pairs[i] = t.mid(1 + 2 * i, 2);
    } else {
        return false;
    }
    int channels[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        channels[i] = pairs[i].toInt(&ok, 16);
        if (!ok)
            return false;
    }
    red = channels[0];
    green = channels[1];
    blue = channels[2];
    return true;
}

QString GisColorRamp::colorText(int red, int green, int blue)
{
    const auto hex = [](int channel) {
        return QStringLiteral("%1").arg(std::clamp(channel, 0, 255), 2, 16, QLatin1Char('0')).toUpper();
    };
    return QStringLiteral("#%1%2%3").arg(hex(red), hex(green), hex(blue));
}

QString GisColorRamp::normalizedColor(const QString& text)
{
    int r = 0;
    int g = 0;
    int b = 0;
    return parseColor(text, r, g, b) ? colorText(r, g, b) : QString();
}

QString GisColorRamp::interpolateColor(const QString& a, const QString& b, double fraction)
{
    int ar = 0, ag = 0, ab = 0, br = 0, bg = 0, bb = 0;
    if (!parseColor(a, ar, ag, ab) || !parseColor(b, br, bg, bb))
        return {};
    const double f = std::clamp(fraction, 0.0, 1.0);
    const auto blend = [f](int from, int to) { return int(std::lround((to - from) * f + from)); };
    return colorText(blend(ar, br), blend(ag, bg), blend(ab, bb));
}

void GisColorRamp::normalizeStops()
{
    QList<GisColorRampStop> kept;
    kept.reserve(m_stops.size());
    for (const GisColorRampStop& stop : std::as_const(m_stops)) {
        const QString color = normalizedColor(stop.color);
        if (color.isEmpty() || !std::isfinite(stop.position))
            continue;
        kept.append({std::clamp(stop.position, 0.0, 1.0), color});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const GisColorRampStop& x, const GisColorRampStop& y) { return x.position < y.position; });
    m_stops.clear();
    for (const GisColorRampStop& stop : std::as_const(kept)) {
        // Stops closer than a machine epsilon collapse; the later one wins.
        if (!m_stops.isEmpty() && std::abs(stop.position - m_stops.last().position) <= Epsilon)
            m_stops.last() = stop;
        else
            m_stops.append(stop);
    }
}

QString GisColorRamp::colorAt(double t, bool reversed) const
{
    if (m_stops.isEmpty())
        return {};
    // NaN is not clamped by std::clamp; treat it as the start of the ramp.
    double u = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    if (reversed)
        u = 1.0 - u;
    if (m_stops.size() == 1 || u <= m_stops.first().position)
        return m_stops.first().color;
    if (u >= m_stops.last().position)
        return m_stops.last().color;
    for (qsizetype i = 1; i < m_stops.size(); ++i) {
        const GisColorRampStop& next = m_stops.at(i);
        if (u > next.position)
            continue;
        const GisColorRampStop& previous = m_stops.at(i - 1);
        const double span = next.position - previous.position;
        if (span <= Epsilon)
            return next.color;
        return interpolateColor(previous.color, next.color, (u - previous.position) / span);
    }
    return m_stops.last().color;
}

QList<QString> GisColorRamp::colors(int count, GisColorRampMode mode, bool reversed) const
{
    if (count <= 0 || m_stops.isEmpty())
        return {};
    if (count == 1)
        return {colorAt(0.5, reversed)};
    QList<QString> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double t = mode == GisColorRampMode::Centered ? (i + 0.5) / count : double(i) / (count - 1);
        out.append(colorAt(t, reversed));
    }
    return out;
}

} // namespace Vantrel::Core::Symbology
