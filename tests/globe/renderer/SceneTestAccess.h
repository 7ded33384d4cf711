#pragma once

// Reaches into a live renderer for the scene and picking tests: its scene
// sets and colour sets, and resident overlays put in place the way the
// vector layer update does.

#include "tests/globe/renderer/OverlayTestMeshes.h"

#include "globe/renderer/VulkanRuntimeRenderer.h"

#include <utility>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

// Reads the scene sets of a live renderer and takes its colour sets away.
struct VulkanRuntimeRendererSceneAccess {
    static const std::vector<VulkanRuntimeRenderer::SceneGpu>& front(const VulkanRuntimeRenderer& r)
    {
        return r.m_frontScenes;
    }
    static const std::vector<VulkanRuntimeRenderer::SceneGpu>& back(const VulkanRuntimeRenderer& r)
    {
        return r.m_backScenes;
    }
    static std::vector<VkDescriptorSet> takeColourSets(VulkanRuntimeRenderer& r)
    {
        return std::exchange(r.m_freeColourSets, {});
    }
    static void giveColourSets(VulkanRuntimeRenderer& r, const std::vector<VkDescriptorSet>& sets)
    {
        r.m_freeColourSets.insert(r.m_freeColourSets.end(), sets.begin(), sets.end());
    }
    static std::size_t retired(const VulkanRuntimeRenderer& r) { return r.m_retired.size(); }
};

// Puts a resident overlay in place the way the vector layer update does.
struct VulkanRuntimeRendererVectorAccess {
    static void addOverlay(VulkanRuntimeRenderer& r, std::shared_ptr<const GlobeVectorMesh> mesh)
    {
        // Overlays of no listed layer: the layer update would retire them.
        r.m_vectorUpdateHeldForTesting = true;
        VulkanRuntimeRenderer::OverlayStorage storage;
        storage.pages = Testing::drapedPages(*mesh, true, r.m_vectorCpuBudget);
        r.m_overlays.push_back(std::move(storage));
        r.m_overlayMeshes.push_back(std::move(mesh));
        r.m_overlayChunks.push_back(nullptr);
    }
};

} // namespace Vantrel3D::GlobeRuntime
