#include "viewer3d/city/CityJsonLevelsOfDetail.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

namespace Vantrel3D {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

using Labels = std::set<QString>;

struct Family {
    std::map<QString, Labels> members;
    QString building;
};

double numericLod(const QString& label)
{
    bool ok = false;
    const double value = label.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 3.0)
        refuse("Automatic CityJSON LoD requires numeric levels 0 to 3");
    return value;
}

} // namespace

QStringList cityJsonAutomaticLods(const std::vector<CityJsonSurface>& surfaces)
{
    std::map<QString, Family> families;
    Labels all;
    for (const CityJsonSurface& surface : surfaces) {
        numericLod(surface.lod);
        if (surface.buildingIds.size() > 1)
            refuse("Automatic CityJSON LoD requires an unambiguous building hierarchy");
        const bool inBuilding = surface.buildingIds.size() == 1;
        const QString key = inBuilding ? QStringLiteral("building:") + surface.buildingIds.front()
                                       : QStringLiteral("object:") + surface.objectId;
        Family& family = families[key];
        family.building = inBuilding ? surface.buildingIds.front() : QString();
        family.members[surface.objectId].insert(surface.lod);
        all.insert(surface.lod);
    }
    if (all.size() < 2 || all.size() > 4)
        refuse("Automatic CityJSON LoD requires 2 to 4 levels");
    for (const auto& [key, family] : families) {
        Labels unionLabels;
        Labels childUnion;
        bool complete = true;
        for (const auto& [id, labels] : family.members) {
            unionLabels.insert(labels.begin(), labels.end());
            if (id != family.building)
                childUnion.insert(labels.begin(), labels.end());
            complete = complete && labels == all;
        }
        if (unionLabels != all)
            refuse("Automatic CityJSON LoD requires the same levels on every building or independent object");
        if (complete)
            continue;
        const auto own = family.members.find(family.building);
        if (own != family.members.end()) {
            for (const QString& label : own->second) {
                if (childUnion.count(label) != 0)
                    refuse("Automatic CityJSON LoD cannot mix parent and partial child representations at the same "
                           "level");
            }
        }
        for (const auto& [id, labels] : family.members) {
            if (id != family.building && labels != childUnion)
                refuse("Automatic CityJSON LoD requires the same detailed levels on every building part");
        }
    }
    QStringList result(all.begin(), all.end());
    std::stable_sort(result.begin(), result.end(),
        [](const QString& a, const QString& b) { return numericLod(a) < numericLod(b); });
    for (qsizetype i = 1; i < result.size(); ++i) {
        if (numericLod(result.at(i - 1)) == numericLod(result.at(i)))
            refuse("Duplicate numeric CityJSON LoD");
    }
    return result;
}

QString chooseCityJsonLod(const QStringList& lods, const QString& current, double size)
{
    if (lods.isEmpty() || !std::isfinite(size) || size < 0.0)
        return current;
    qsizetype i = std::max<qsizetype>(lods.indexOf(current), 0);
    while (i + 1 < lods.size() && size > 1.2 * 160.0 * std::ldexp(1.0, static_cast<int>(i)))
        ++i;
    while (i > 0 && size < 0.8 * 160.0 * std::ldexp(1.0, static_cast<int>(i - 1)))
        --i;
    return lods.at(i);
}

} // namespace Vantrel3D
