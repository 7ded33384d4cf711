#include "viewer3d/scene/TerrainCpuBytes.h"
#include "viewer3d/scene/TerrainMesh.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

namespace {

using Vantrel3D::TerrainMesh;
using Vantrel3D::VulkanViewport;

constexpr std::uint64_t admissionMiB = 1024 * 1024;

TerrainMesh admissionMesh(std::size_t vertices)
{
    TerrainMesh mesh;
    mesh.revision = 11;
    mesh.vertices.resize(vertices);
    return mesh;
}

TEST(ViewportAdmission, EmptyMeshPassesEveryCheck)
{
    VulkanViewport viewport;
    const TerrainMesh empty;
    EXPECT_TRUE(viewport.admitCpuGeometry(empty, true));
    EXPECT_TRUE(viewport.admitGeometry(empty));
    EXPECT_TRUE(viewport.admitBaseImagery(empty));
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
}

TEST(ViewportAdmission, WindowWithoutDeviceAdmitsImagery)
{
    VulkanViewport viewport;
    TerrainMesh mesh = admissionMesh(3);
    mesh.imagery = QImage(600, 600, QImage::Format_RGBA8888);
    viewport.memory.imageryLimit = admissionMiB;
    EXPECT_TRUE(viewport.admitBaseImagery(mesh));
    EXPECT_EQ(viewport.memory.imageryRefusals, 0u);
}

TEST(ViewportAdmission, AvailableGeometryUnderCategoryAndCombinedLimits)
{
    struct Case {
        std::uint64_t pointCloud, placed, analysis, boundary, imagery, expected;
    };
    const Case cases[] = {
        {64 * admissionMiB, 0, 0, 0, 0, 448 * admissionMiB},
        {64 * admissionMiB, 0, 0, 0, 400 * admissionMiB, 304 * admissionMiB},
        {0, 0, 0, 0, 0, 512 * admissionMiB},
        {10 * admissionMiB, 20 * admissionMiB, 30 * admissionMiB, 0, 0, 452 * admissionMiB},
        {0, 0, 0, 700 * admissionMiB, 0, 68 * admissionMiB},
        {0, 0, 0, 500 * admissionMiB, 500 * admissionMiB, 0},
        {600 * admissionMiB, 0, 0, 0, 0, 0},
        {UINT64_MAX, UINT64_MAX, 0, UINT64_MAX, UINT64_MAX, 0},
    };
    for (const Case& c : cases) {
        VulkanViewport viewport;
        viewport.models.pointCloud.gpuBytes = c.pointCloud;
        viewport.models.placed.gpuBytes = c.placed;
        viewport.models.analysis.gpuBytes = c.analysis;
        viewport.overlays.boundaryGpuBytes = c.boundary;
        EXPECT_EQ(viewport.availableGeometryBytes(c.imagery), c.expected)
            << c.pointCloud << " " << c.boundary << " " << c.imagery;
    }
}

TEST(ViewportAdmission, GeometryRefusalKeepsTheSceneAndNamesTheSizes)
{
    VulkanViewport viewport;
    viewport.scene.mesh = admissionMesh(6);
    viewport.memory.geometryLimit = admissionMiB;
    // 21846 vertices are 1572912 bytes, 1.5 MiB.
    const TerrainMesh candidate = admissionMesh(21846);
    EXPECT_FALSE(viewport.admitGeometry(candidate));
    EXPECT_EQ(viewport.memory.memoryMessage,
              QStringLiteral("Scene requires 1.5 MiB of geometry memory; available under category and combined "
                             "limits is 1.0 MiB. Current scene retained."));
    EXPECT_EQ(viewport.memory.geometryRefusals, 1u);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 6u);
    EXPECT_EQ(viewport.scene.mesh.revision, 11u);

    viewport.memory.geometryLimit = 2 * admissionMiB;
    EXPECT_TRUE(viewport.admitGeometry(candidate));
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
    EXPECT_EQ(viewport.memory.geometryRefusals, 1u);
}

TEST(ViewportAdmission, NonResidentGeometryIsRefused)
{
    VulkanViewport viewport;
    struct Case {
        const char* what;
        std::size_t vertices;
        std::uint32_t terrainVertices;
        std::optional<std::size_t> residentCount;
        std::size_t lodVertices;
        std::optional<std::size_t> lodResidentCount;
        const char* message;
    };
    const Case cases[] = {
        {"terrain released without a query source", 3, 6, std::nullopt, 0, std::nullopt,
         "Terrain query source unavailable. Current scene retained."},
        {"recorded count above the array", 3, 0, 9, 0, std::nullopt,
         "Resident geometry unavailable; compact upload source required. Current scene retained."},
        {"LOD count above its array", 3, 0, std::nullopt, 3, 6,
         "Resident geometry unavailable; compact upload source required. Current scene retained."},
        {"resident", 6, 3, 6, 3, 3, ""},
    };
    for (const Case& c : cases) {
        TerrainMesh mesh = admissionMesh(c.vertices);
        mesh.firstVectorVertex = c.terrainVertices;
        mesh.residentCount = c.residentCount;
        mesh.lodVertices.resize(c.lodVertices);
        mesh.lodResidentCount = c.lodResidentCount;
        EXPECT_EQ(viewport.admitGeometry(mesh), *c.message == '\0') << c.what;
        EXPECT_EQ(viewport.memory.memoryMessage, QString::fromLatin1(c.message)) << c.what;
    }
    EXPECT_EQ(viewport.memory.geometryRefusals, 0u);
}

TEST(ViewportAdmission, InstalledMeshIsCountedOnce)
{
    VulkanViewport viewport;
    viewport.scene.mesh = admissionMesh(1000);
    const std::uint64_t installed = Vantrel3D::terrainGeometryCpuBytes(viewport.scene.mesh);
    viewport.memory.cpuGeometryLimit = installed + installed / 2;

    EXPECT_TRUE(viewport.admitCpuGeometry(viewport.scene.mesh, false));
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());

    const TerrainMesh other = viewport.scene.mesh;
    EXPECT_FALSE(viewport.admitCpuGeometry(other, false));
    EXPECT_EQ(viewport.memory.memoryMessage,
              QStringLiteral("CPU geometry memory limit reached. Close the current scene or load a smaller area."));
    EXPECT_EQ(viewport.memory.cpuGeometryRefusals, 1u);
    EXPECT_EQ(viewport.scene.mesh.vertices.size(), 1000u);

    // Copying the installed mesh needs room for the copy.
    EXPECT_FALSE(viewport.admitCpuGeometry(viewport.scene.mesh, true));
    EXPECT_EQ(viewport.memory.cpuGeometryRefusals, 2u);

    // A later success clears the message.
    viewport.memory.cpuGeometryLimit = 3 * installed;
    EXPECT_TRUE(viewport.admitCpuGeometry(other, false));
    EXPECT_TRUE(viewport.memory.memoryMessage.isEmpty());
}

TEST(ViewportAdmission, CpuAdmissionDropsDemandWorkButCountsARunningJob)
{
    VulkanViewport viewport;
    viewport.memory.cpuGeometryLimit = 100000;
    const TerrainMesh candidate = admissionMesh(100);

    // Collected payloads are dropped before counting.
    viewport.terrainDemand.reserved = 90000;
    viewport.terrainDemand.meshRevision = 5;
    EXPECT_TRUE(viewport.admitCpuGeometry(candidate, false));
    EXPECT_EQ(viewport.terrainDemand.reserved, 0u);
    EXPECT_EQ(viewport.terrainDemand.meshRevision, 0u);

    // A read still running keeps its reservation until it returns.
    auto job = std::make_shared<Vantrel3D::TerrainDemandRuntime::Job>();
    job->reservedBytes = 95000;
    job->ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    viewport.terrainDemand.job = job;
    EXPECT_FALSE(viewport.admitCpuGeometry(candidate, false));
    EXPECT_TRUE(job->ticket.cancelled->load());
    EXPECT_EQ(viewport.terrainDemand.job, job);

    // Once it has finished, reset drops it.
    job->done = true;
    EXPECT_TRUE(viewport.admitCpuGeometry(candidate, false));
    EXPECT_FALSE(viewport.terrainDemand.job);
}

TEST(ViewportAdmission, CpuAccountingOverflowIsARefusal)
{
    VulkanViewport viewport;
    TerrainMesh candidate = admissionMesh(3);
    candidate.lodSourceCpuBytes = UINT64_MAX;
    EXPECT_FALSE(viewport.admitCpuGeometry(candidate, false));
    EXPECT_EQ(viewport.memory.memoryMessage, QStringLiteral("CPU scene metadata size overflow."));
    EXPECT_EQ(viewport.memory.cpuGeometryRefusals, 1u);
}

} // namespace
