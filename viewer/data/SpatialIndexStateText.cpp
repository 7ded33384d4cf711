#include "viewer/data/SpatialIndexStateText.h"

#include <QCoreApplication>
#include <QLabel>

namespace Vantrel::Viewer::FeatureSources {

QString spatialIndexStateText(SpatialIndexPreparationState state)
{
    switch (state) {
    case SpatialIndexPreparationState::Idle:
        return QStringLiteral("Spatial index idle.");
    case SpatialIndexPreparationState::Loading:
        return QStringLiteral("Spatial index is loading...");
    case SpatialIndexPreparationState::PreparingLocators:
        return QStringLiteral("Feature locators are preparing...");
    case SpatialIndexPreparationState::BuildingIndex:
        return QStringLiteral("Spatial index is building...");
    case SpatialIndexPreparationState::Ready:
        return QStringLiteral("Spatial index is ready.");
    case SpatialIndexPreparationState::Cancelled:
        return QStringLiteral("Load cancelled while preparing spatial index.");
    case SpatialIndexPreparationState::Failed:
        return QStringLiteral("Spatial index failed.");
    }
    return QStringLiteral("Spatial index state changed.");
}

void showSpatialIndexState(QLabel* label, SpatialIndexPreparationState state)
{
    if (label)
        label->setText(spatialIndexStateText(state));
    QCoreApplication::processEvents();
}

} // namespace Vantrel::Viewer::FeatureSources
