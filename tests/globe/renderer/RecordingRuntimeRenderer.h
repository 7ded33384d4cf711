#pragma once

// A runtime renderer that records the calls the window makes, answers picks
// as a test sets them and keeps the real renderer's state for the rest.

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace Vantrel3D::GlobeRuntimeTest {

using namespace Vantrel3D::GlobeRuntime;

class RecordingRuntimeRenderer : public VulkanRuntimeRenderer {
public:
    using VulkanRuntimeRenderer::VulkanRuntimeRenderer;
    using VulkanRuntimeRenderer::atmosphereFalloff;
    using VulkanRuntimeRenderer::setFrameViewport;
    using VulkanRuntimeRenderer::sunDirection;

    QStringList calls;
    GroundPick ground;
    std::optional<Vec3> model;
    Pick pick;
    bool identifyThrows = false;
    std::vector<std::shared_ptr<const GlobeVectorMesh>> publishedVectors;
    int vectorPublications = 0;
    int scenePublications = 0;
    std::size_t publishedScenes = 0;

    static QString number(double value) { return QString::number(value, 'g', 7); }

    void beginPan(QPointF p) override { calls << QStringLiteral("beginPan %1 %2").arg(p.x()).arg(p.y()); }
    void endPan() override { calls << QStringLiteral("endPan"); }
    void panTo(QPointF p, QPointF d) override
    {
        calls << QStringLiteral("panTo %1 %2 %3 %4").arg(p.x()).arg(p.y()).arg(d.x()).arg(d.y());
    }
    void prepareOrbit(bool useModel) override { calls << QStringLiteral("prepareOrbit %1").arg(int(useModel)); }
    void tilt(float dx, float dy) override { calls << QStringLiteral("tilt %1 %2").arg(dx).arg(dy); }
    void zoom(double factor) override { calls << QStringLiteral("zoom ") + number(factor); }
    void zoomAt(float factor, float x, float y, float w, float h) override
    {
        calls << QStringLiteral("zoomAt %1 %2 %3 %4 %5").arg(number(factor)).arg(x).arg(y).arg(w).arg(h);
    }
    void setCamera(const SurfaceCamera& c) override
    {
        calls << QStringLiteral("setCamera");
        const qsizetype recorded = calls.size();
        VulkanRuntimeRenderer::setCamera(c);
        calls.resize(recorded); // its own endPan is not a call of the window
    }
    void resetTilt() override { calls << QStringLiteral("resetTilt"); }
    void toggleAtmosphere() override
    {
        calls << QStringLiteral("toggleAtmosphere");
        VulkanRuntimeRenderer::toggleAtmosphere();
    }
    void toggleLogDepth() override { calls << QStringLiteral("toggleLogDepth"); }
    void toggleTerrain() override { calls << QStringLiteral("toggleTerrain"); }
    void toggleSun() override { calls << QStringLiteral("toggleSun"); }
    void toggleWireframe() override { calls << QStringLiteral("toggleWireframe"); }
    void nextTileSource() override { calls << QStringLiteral("nextTileSource"); }
    void stepSun(float delta) override { calls << QStringLiteral("stepSun ") + number(delta); }
    void adjustTerrain(float f) override { calls << QStringLiteral("adjustTerrain ") + number(f); }
    void adjustAtmosphere(float f) override { calls << QStringLiteral("adjustAtmosphere ") + number(f); }
    GroundPick groundAt(QPointF) const override { return ground; }
    std::optional<Vec3> modelAt(QPointF) const override { return model; }
    Pick identify(QPointF) const override
    {
        if (identifyThrows) {
            throw std::runtime_error("pick failed");
        }
        return pick;
    }
    void setVectorLayers(std::vector<std::shared_ptr<const GlobeVectorMesh>> layers) override
    {
        publishedVectors = std::move(layers);
        ++vectorPublications;
    }
    void setSceneLayers(std::vector<std::shared_ptr<const GlobeScenePayload<Vec3>>> layers) override
    {
        publishedScenes = layers.size();
        ++scenePublications;
    }
};

} // namespace Vantrel3D::GlobeRuntimeTest
