#include "viewer/draw/LabelPlacementAlternative.h"

#include "viewer/draw/LabelRules.h"

namespace Vantrel::Viewer::Labeling {

bool LabelPlacementAlternative::isValid() const
{
    return LabelRules::isUsableRect(bounds);
}

} // namespace Vantrel::Viewer::Labeling
