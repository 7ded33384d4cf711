#pragma once

// The prototype globe's window: keeps the options (which outlive a renderer),
// makes its GlobeHttpRenderer when Qt first exposes it, maps single keys,
// mouse drags and the wheel to renderer operations and answers the host's
// queries from the renderer, or from the options before it exists. The Qt
// base owns and deletes the renderer. GUI thread only.

#include "globe/renderer/prototype/GlobeOptions.h"
#include "globe/renderer/prototype/SurfaceCamera.h"
#include "vantrel.globe_export.h"

#include <QPointF>
#include <QString>
#include <QVulkanWindow>

#include <cstdint>
#include <functional>

class GlobeHttpRenderer;

class VANTREL_GLOBE_EXPORT GlobeHttpWindow : public QVulkanWindow {
    Q_OBJECT
public:
    explicit GlobeHttpWindow(const GlobeOptions& options = GlobeOptions());

    // Called by requestClose (Escape) instead of closing the window.
    std::function<void()> closeHandler;

    QVulkanWindowRenderer* createRenderer() override;
    void requestClose();

    SurfaceCamera camera() const;
    void setCamera(const SurfaceCamera& camera);
    void setVectorVisibility(bool first, bool second);
    std::uint64_t frameCount() const;
    std::uint32_t localElevationCompleted() const;
    QString localElevationError() const;
    bool localElevationPending() const;
    QString localImageryError() const;
    bool localImageryPending() const;
    std::uint32_t localTilesCompleted() const;
    QString terrainMeshError() const;
    std::uint32_t terrainVerticesDrawn() const;
    std::uint32_t vectorVerticesDrawn() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    GlobeOptions options;
    GlobeHttpRenderer* renderer = nullptr;
    QPointF lastMousePosition;
};
