#pragma once

#include <QString>

namespace Vantrel3D::citygml_detail {

// Name and level of detail ("0" to "4") of a relief feature.
struct ReliefHeader {
    QString name;
    QString lod;
};

} // namespace Vantrel3D::citygml_detail
