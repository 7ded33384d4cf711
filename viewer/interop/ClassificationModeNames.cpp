#include "viewer/interop/ClassificationModeNames.h"

#include <array>

namespace Vantrel::Viewer::Interop {

using Core::Symbology::GisGraduatedClassificationMode;

namespace {

struct ModeName {
    GisGraduatedClassificationMode mode;
    const char* canonical;
    std::array<const char*, 2> accepted; // normalised spellings; second may be null
};

constexpr std::array<ModeName, 10> kModeNames{{
    {GisGraduatedClassificationMode::EqualInterval, "equalInterval", {"equalinterval", nullptr}},
    {GisGraduatedClassificationMode::Quantile, "quantile", {"quantile", nullptr}},
    {GisGraduatedClassificationMode::NaturalBreaks, "naturalBreaks", {"naturalbreaks", "jenks"}},
    {GisGraduatedClassificationMode::DefinedInterval, "definedInterval", {"definedinterval", nullptr}},
    {GisGraduatedClassificationMode::Quartile, "quartile", {"quartile", nullptr}},
    {GisGraduatedClassificationMode::StandardDeviation, "standardDeviation", {"standarddeviation", "stdev"}},
    {GisGraduatedClassificationMode::StandardDeviationWithCentral, "standardDeviationWithCentral",
     {"standarddeviationwithcentral", "stdevcentral"}},
    {GisGraduatedClassificationMode::GeometricalInterval, "geometricalInterval",
     {"geometricalinterval", "geometricinterval"}},
    {GisGraduatedClassificationMode::KMeans, "kMeans", {"kmeans", nullptr}},
    {GisGraduatedClassificationMode::KMeansSpatial, "kMeansSpatial", {"kmeansspatial", "spatialkmeans"}},
}};

} // namespace

GisGraduatedClassificationMode parseClassificationMode(const QString& text)
{
    QString normalised = text.trimmed().toLower();
    normalised.remove(QLatin1Char('_'));
    normalised.remove(QLatin1Char('-'));
    normalised.remove(QLatin1Char(' '));
    for (const ModeName& entry : kModeNames) {
        for (const char* spelling : entry.accepted) {
            if (spelling && normalised == QLatin1String(spelling))
                return entry.mode;
        }
    }
    return GisGraduatedClassificationMode::Manual;
}

QString classificationModeName(GisGraduatedClassificationMode mode)
{
    for (const ModeName& entry : kModeNames) {
        if (entry.mode == mode)
            return QString::fromLatin1(entry.canonical);
    }
    return QStringLiteral("manual");
}

} // namespace Vantrel::Viewer::Interop
