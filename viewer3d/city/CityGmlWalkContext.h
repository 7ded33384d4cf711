#pragma once

#include <QString>

namespace Vantrel3D::citygml_detail {

// What the walk knows about the element being visited; passed by value so
// that changes reach only the element's subtree.
struct WalkContext {
    QString owner;
    QString semanticType;
    QString lod;
    QString srsDimension;
    QString semanticId;
    QString solidId;
    int shellIndex = -1;
    QString property;
};

} // namespace Vantrel3D::citygml_detail
