#pragma once

#include "vantrel.viewer_export.h"

#include <QString>

class QComboBox;
class QListWidget;
class QMainWindow;
class QPushButton;

namespace Vantrel::Viewer {
class GisViewer;
} // namespace Vantrel::Viewer

// The window shell's panels around its central viewer: the layer panel, the
// layer selector, the legend and the log. Hosts and the window functions find
// them again by their fixed object names. GUI thread only.
namespace Vantrel::Viewer::Interop {

// One layer panel's widgets; copied into its connections, owns nothing.
struct LayerPanelWidgets {
    QListWidget* list = nullptr;
    QPushButton* moveUpButton = nullptr;
    QPushButton* moveDownButton = nullptr;
    QPushButton* visibilityButton = nullptr;
    bool showVisibility = false;
    GisViewer* viewer = nullptr;
};

// Flag 1 shows "Move Up"/"Move Down", flag 2 the visibility button and row
// marks. False, building nothing, when the viewer is not the window's centre.
VANTREL_VIEWER_EXPORT bool createLayerPanel(QMainWindow* window, GisViewer* viewer, int flags);
VANTREL_VIEWER_EXPORT void refreshLayerPanel(const LayerPanelWidgets& panel, int preferredRow);
VANTREL_VIEWER_EXPORT void updateLayerPanelButtons(const LayerPanelWidgets& panel, int row);

// With zoomMode 1 choosing a layer zooms to it; "-" always shows the full extent.
VANTREL_VIEWER_EXPORT bool createLayerSelector(QMainWindow* window, GisViewer* viewer, int zoomMode);
VANTREL_VIEWER_EXPORT void refreshLayerSelector(QComboBox* combo, GisViewer* viewer);

// At most one of each per window.
VANTREL_VIEWER_EXPORT bool createLegendPanel(QMainWindow* window, const QString& title);
VANTREL_VIEWER_EXPORT bool createLogPanel(QMainWindow* window, const QString& title);

} // namespace Vantrel::Viewer::Interop
