#include "viewer/draw/LabelCandidate.h"

#include "viewer/draw/LabelRules.h"

namespace Vantrel::Viewer::Labeling {

bool LabelCandidate::isValid() const
{
    return !text.trimmed().isEmpty() && LabelRules::isUsableRect(bounds);
}

bool LabelCandidate::isVisibleAtScale(double scale) const
{
    return LabelRules::isInScaleRange(minimumScale, maximumScale, scale);
}

bool LabelCandidate::hasPlacementAlternatives() const
{
    return !alternatives.isEmpty();
}

void LabelCandidate::addPlacementAlternative(const LabelPlacementAlternative& alternative)
{
    if (alternative.isValid())
        alternatives.append(alternative);
}

LabelCandidate LabelCandidate::withPlacementAlternative(
    const LabelPlacementAlternative& alternative, int alternativeIndex) const
{
    LabelCandidate placed = *this;
    placed.anchor = alternative.anchor;
    placed.bounds = alternative.bounds;
    placed.path = alternative.path;
    placed.rotationDegrees = alternative.rotationDegrees;
    placed.placementCost = alternative.cost;
    placed.position = alternative.position;
    placed.alternativeIndex = alternativeIndex;
    return placed;
}

} // namespace Vantrel::Viewer::Labeling
