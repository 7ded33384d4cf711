#include "viewer3d/viewport/TerrainLocalPayload.h"

#include "TerrainDemandTestMesh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainMesh;
using Vantrel3D::Testing::terrainDemandLeafMesh;

TerrainDemandTicket localPayloadTicket(const TerrainMesh& mesh, int node, std::uint32_t kind)
{
    const Vantrel3D::TerrainLodNode& n = mesh.lodNodes[std::size_t(node)];
    TerrainDemandTicket ticket;
    ticket.identity = mesh.revision;
    ticket.nodeIndex = node;
    ticket.rect = n.window;
    ticket.kind = kind;
    ticket.first = kind == 0 ? n.firstVertex : kind == 1 ? n.morphFirst : n.coarseFirst;
    ticket.count = kind == 0 ? n.vertexCount : kind == 1 ? n.morphCount : n.coarseCount;
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    return ticket;
}

std::string localPayloadFailure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TEST(TerrainLocalPayload, CopiesExactlyTheTicketsRangeOfEachKind)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(3);
    for (std::uint32_t kind = 0; kind <= 2; ++kind) {
        const TerrainDemandTicket ticket = localPayloadTicket(mesh, 1, kind);
        const Vantrel3D::TerrainDemandPayload payload = Vantrel3D::buildLocalTerrainPayload(mesh, ticket, 1 << 20);
        EXPECT_EQ(payload.identity, 7u);
        EXPECT_EQ(payload.nodeIndex, 1);
        EXPECT_EQ(payload.rect, ticket.rect);
        EXPECT_EQ(payload.kind, kind);
        ASSERT_EQ(payload.vertices.size(), ticket.count);
        const auto& source = kind == 0 ? mesh.vertices : mesh.lodVertices;
        EXPECT_EQ(std::memcmp(payload.vertices.data(), source.data() + ticket.first, ticket.count * 72), 0);
    }
}

TEST(TerrainLocalPayload, RefusesTicketsThatNameNoRangeOfTheMesh)
{
    const TerrainMesh mesh = terrainDemandLeafMesh(2);
    struct Case {
        const char* name;
        std::function<void(TerrainDemandTicket&)> change;
        std::uint64_t limit;
        const char* message;
    };
    const Case cases[] = {
        {"cancelled", [](TerrainDemandTicket& t) { t.cancelled->store(true); }, 1 << 20, "Terrain demand cancelled"},
        {"no flag", [](TerrainDemandTicket& t) { t.cancelled.reset(); }, 1 << 20, "Terrain demand cancelled"},
        {"identity", [](TerrainDemandTicket& t) { t.identity = 8; }, 1 << 20,
         "Terrain payload revision/patch mismatch"},
        {"index", [](TerrainDemandTicket& t) { t.nodeIndex = 2; }, 1 << 20, "Terrain payload revision/patch mismatch"},
        {"negative", [](TerrainDemandTicket& t) { t.nodeIndex = -1; }, 1 << 20,
         "Terrain payload revision/patch mismatch"},
        {"rect", [](TerrainDemandTicket& t) { t.rect.translate(1, 0); }, 1 << 20, "Terrain payload range mismatch"},
        {"first", [](TerrainDemandTicket& t) { t.first += 1; }, 1 << 20, "Terrain payload range mismatch"},
        {"count", [](TerrainDemandTicket& t) { t.count -= 3; }, 1 << 20, "Terrain payload range mismatch"},
        {"kind", [](TerrainDemandTicket& t) { t.kind = 3; }, 1 << 20, "Invalid terrain packet geometry"},
        {"budget", [](TerrainDemandTicket&) {}, 6 * 72 - 1, "Terrain packet budget exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerrainDemandTicket ticket = localPayloadTicket(mesh, 1, 0);
        c.change(ticket);
        EXPECT_EQ(localPayloadFailure([&] { Vantrel3D::buildLocalTerrainPayload(mesh, ticket, c.limit); }),
                  c.message);
    }
    // The whole range must lie in the array that still holds it.
    TerrainMesh released = terrainDemandLeafMesh(2);
    released.vertices.resize(8);
    EXPECT_EQ(localPayloadFailure([&] {
                  Vantrel3D::buildLocalTerrainPayload(released, localPayloadTicket(released, 1, 0), 1 << 20);
              }),
              "Terrain payload range mismatch");
}

TEST(TerrainLocalPayload, PagesOfALargeIntermediateRangeMustStartOnAPageBoundary)
{
    TerrainMesh mesh = terrainDemandLeafMesh(1);
    mesh.lodNodes[0].morphFirst = 9;
    mesh.lodNodes[0].morphCount = 150000;
    mesh.lodVertices.resize(150009);
    TerrainDemandTicket page = localPayloadTicket(mesh, 0, 1);
    page.first = 9 + 14562 * 3;
    page.count = 14562;
    EXPECT_NO_THROW(Vantrel3D::validateLocalTerrainDemand(mesh, page));
    page.first = 9 + 14562 * 10;
    page.count = 4380;
    EXPECT_EQ(Vantrel3D::buildLocalTerrainPayload(mesh, page, 4380 * 72).vertices.size(), 4380u);

    TerrainDemandTicket misaligned = page;
    misaligned.first = 9 + 14562 + 1;
    misaligned.count = 14562;
    EXPECT_EQ(localPayloadFailure([&] { Vantrel3D::validateLocalTerrainDemand(mesh, misaligned); }),
              "Terrain payload range mismatch");
    // A coarse range is never paged.
    mesh.lodNodes[0].coarseCount = 150000;
    mesh.lodNodes[0].coarseFirst = 0;
    TerrainDemandTicket coarse = localPayloadTicket(mesh, 0, 2);
    coarse.count = 14562;
    EXPECT_EQ(localPayloadFailure([&] { Vantrel3D::validateLocalTerrainDemand(mesh, coarse); }),
              "Terrain payload range mismatch");
}

TEST(TerrainLocalPayload, CancellationStopsTheCopyBetweenChunks)
{
    TerrainMesh mesh = terrainDemandLeafMesh(1);
    mesh.lodNodes[0].morphFirst = 9;
    mesh.lodNodes[0].morphCount = 3000;
    mesh.lodVertices.resize(3009);
    const TerrainDemandTicket ticket = localPayloadTicket(mesh, 0, 1);
    int calls = 0;
    EXPECT_EQ(localPayloadFailure([&] {
                  Vantrel3D::copyLocalTerrainVertices(mesh, ticket, [&] {
                      if (++calls == 4)
                          ticket.cancelled->store(true);
                  });
              }),
              "Terrain demand cancelled");
    EXPECT_EQ(calls, 4);
    // Uncancelled: one checkpoint before, one per 256-vertex chunk, one after.
    ticket.cancelled->store(false);
    calls = 0;
    EXPECT_EQ(Vantrel3D::copyLocalTerrainVertices(mesh, ticket, [&] { ++calls; }).size(), 3000u);
    EXPECT_EQ(calls, 1 + 12 + 1);
}

} // namespace
