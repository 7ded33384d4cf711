#pragma once

#include "vantrel.viewer3d_export.h"
#include "viewer3d/geometry/HeightDatum.h"

#include <QString>

#include <functional>

namespace Vantrel3D {

// Unit, vertical datum and sample scaling of a height source. A raw sample v
// means (scale * v + offset) in `unit`, measured in `datum`. The member list
// is shared with the globe library and must keep its order.
class VANTREL_VIEWER3D_EXPORT HeightReference {
public:
    HeightReference();
    HeightReference(const HeightReference& other);
    HeightReference(HeightReference&& other) noexcept;
    HeightReference& operator=(const HeightReference& other);
    HeightReference& operator=(HeightReference&& other) noexcept;
    ~HeightReference();

    // Sample in metres of the source datum.
    double metres(double sample) const;
    // Ellipsoidal metres; refuses orthometric sources, which need a position.
    double ellipsoidal(double sample) const;
    // Ellipsoidal metres; orthometric samples get the geoid undulation added.
    double ellipsoidal(double sample, double longitude, double latitude) const;
    // Ellipsoidal height back in the source's vertical datum, always metres.
    double sourceMetres(double ellipsoidalHeight, double longitude, double latitude) const;
    QString description() const;

    QString unit;
    HeightDatum datum = HeightDatum::Unknown;
    bool unitAssumed = true;
    QString geoidGrid;
    QString geoidModel;
    std::function<double(double longitude, double latitude)> geoid;
    double scale = 1.0;
    double offset = 0.0;

private:
    double undulation(double longitude, double latitude) const;
};

} // namespace Vantrel3D
