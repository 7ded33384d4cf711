#pragma once

#include "viewer3d/city/CityGmlNode.h"

#include <QString>

namespace Vantrel3D::citygml_detail {

// Where an identified element stands: its building owner, LoD and the
// srsDimension that applies to it.
struct IdContext {
    const Node* node = nullptr;
    QString owner;
    QString lod;
    QString srsDimension;
};

} // namespace Vantrel3D::citygml_detail
