#include "viewer/draw/LabelObstacle.h"

#include "viewer/draw/LabelRules.h"

namespace Vantrel::Viewer::Labeling {

bool LabelObstacle::isValid() const
{
    return weight > 0.0 && LabelRules::isUsableRect(bounds);
}

} // namespace Vantrel::Viewer::Labeling
