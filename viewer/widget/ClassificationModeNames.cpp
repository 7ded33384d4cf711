#include "viewer/widget/ClassificationModeNames.h"

#include <array>

namespace Vantrel::Viewer {

using Core::Symbology::GisGraduatedClassificationMode;

QString normalizedSymbologyName(const QString& text)
{
    QString key = text.trimmed().toLower();
    key.remove(QLatin1Char('_'));
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char(' '));
    return key;
}

GisGraduatedClassificationMode parseClassificationMode(const QString& text)
{
    struct Spelling {
        const char* text;
        int mode;
    };
    static constexpr std::array<Spelling, 15> spellings{{
        {"equalinterval", 1},
        {"quantile", 2},
        {"naturalbreaks", 3},
        {"jenks", 3},
        {"definedinterval", 4},
        {"quartile", 5},
        {"standarddeviation", 6},
        {"stdev", 6},
        {"standarddeviationwithcentral", 7},
        {"stdevcentral", 7},
        {"geometricalinterval", 8},
        {"geometricinterval", 8},
        {"kmeans", 9},
        {"kmeansspatial", 10},
        {"spatialkmeans", 10},
    }};
    const QString key = normalizedSymbologyName(text);
    for (const Spelling& spelling : spellings) {
        if (key == QLatin1String(spelling.text))
            return static_cast<GisGraduatedClassificationMode>(spelling.mode);
    }
    return GisGraduatedClassificationMode::Manual;
}

QString classificationModeName(GisGraduatedClassificationMode mode)
{
    switch (static_cast<int>(mode)) {
    case 1:
        return QStringLiteral("equalInterval");
    case 2:
        return QStringLiteral("quantile");
    case 3:
        return QStringLiteral("naturalBreaks");
    case 4:
        return QStringLiteral("definedInterval");
    case 5:
        return QStringLiteral("quartile");
    case 6:
        return QStringLiteral("standardDeviation");
    case 7:
        return QStringLiteral("standardDeviationWithCentral");
    case 8:
        return QStringLiteral("geometricalInterval");
    case 9:
        return QStringLiteral("kMeans");
    case 10:
        return QStringLiteral("kMeansSpatial");
    default:
        return QStringLiteral("manual");
    }
}

} // namespace Vantrel::Viewer
