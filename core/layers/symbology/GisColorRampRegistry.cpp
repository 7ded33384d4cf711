#include "core/layers/symbology/GisColorRampRegistry.h"

#include <QRegularExpression>

#include <stdexcept>

namespace Vantrel::Core::Symbology {

namespace {

struct RampDefinition {
    const char* name;
    QList<const char*> colors;
};

const QList<GisColorRamp>& table()
{
    static const QList<GisColorRamp> ramps = [] {
        const RampDefinition definitions[] = {
            {"GreenBlue", {"#E8F5E9", "#A5D6A7", "#4DB6AC", "#1E88E5", "#0D47A1"}},
            {"YellowGreenBlue", {"#FFFFCC", "#C7E9B4", "#7FCDBB", "#41B6C4", "#225EA8"}},
            {"Viridis", {"#440154", "#3B528B", "#21918C", "#5DC863", "#FDE725"}},
            {"Plasma", {"#0D0887", "#7E03A8", "#CC4778", "#F89540", "#F0F921"}},
            {"BrownGreen", {"#8C510A", "#DFC27D", "#F5F5F5", "#80CDC1", "#01665E"}},
            {"Unique",
             {"#1F77B4", "#FF7F0E", "#2CA02C", "#D62728", "#9467BD", "#8C564B", "#E377C2", "#7F7F7F", "#BCBD22",
              "#17BECF"}},
        };
        QList<GisColorRamp> out;
        for (const RampDefinition& definition : definitions) {
            const qsizetype m = definition.colors.size();
            QList<GisColorRampStop> stops;
            for (qsizetype i = 0; i < m; ++i) {
                const double position = m > 1 ? double(i) / double(m - 1) : 0.0;
                stops.append({position, QString::fromLatin1(definition.colors[i])});
            }
            out.append(GisColorRamp(QString::fromLatin1(definition.name), stops));
        }
        return out;
    }();
    return ramps;
}

} // namespace

QString GisColorRampRegistry::normalizedName(const QString& name)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return name.trimmed().remove(whiteSpace).toCaseFolded();
}

QList<QString> GisColorRampRegistry::names()
{
    QList<QString> out;
    for (const GisColorRamp& ramp : table())
        out.append(ramp.name());
    return out;
}

QList<GisColorRamp> GisColorRampRegistry::ramps()
{
    return table();
}

std::optional<GisColorRamp> GisColorRampRegistry::findByName(const QString& name)
{
    const QString key = normalizedName(name);
    if (key.isEmpty())
        return std::nullopt;
    for (const GisColorRamp& ramp : table()) {
        if (normalizedName(ramp.name()) == key)
            return ramp;
    }
    return std::nullopt;
}

bool GisColorRampRegistry::contains(const QString& name)
{
    return findByName(name).has_value();
}

bool GisColorRampRegistry::tryGetRamp(const QString& name, GisColorRamp& ramp)
{
    std::optional<GisColorRamp> found = findByName(name);
    if (!found)
        return false;
    ramp = std::move(*found);
    return true;
}

GisColorRamp GisColorRampRegistry::ramp(const QString& name)
{
    std::optional<GisColorRamp> found = findByName(name);
    if (!found)
        throw std::invalid_argument("Unknown Vantrel color ramp.");
    return std::move(*found);
}

GisColorRamp GisColorRampRegistry::defaultRamp()
{
    return ramp(QStringLiteral("Viridis"));
}

} // namespace Vantrel::Core::Symbology
