#include "globe/renderer/OverlayPageUpload.h"

#include "tests/globe/renderer/OverlayTestMeshes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Testing;
using Vantrel3D::SegmentRecord;
using Upload = OverlayPageUpload;

std::shared_ptr<VectorCpuBudget> budget()
{
    return std::make_shared<VectorCpuBudget>();
}

bool sameBytes(const void* a, const void* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

TEST(OverlayPageUploadTest, CapsuleFormNeedsWholeCapsules)
{
    const OverlayMesh sealed = capsuleOverlayMesh(700, true, smallSegment);
    const OverlayMesh unsealed = capsuleOverlayMesh(700, false, smallSegment);
    // A corner that left its endpoint: the group is six vertices, not a capsule.
    OverlayMesh bent = capsuleOverlayMesh(10, false, smallSegment);
    bent.vertices.mutableChunk(0).records[7].position[0] += 1.0f;
    OverlayMesh reordered = capsuleOverlayMesh(10, false, smallSegment);
    std::swap(reordered.vertices.mutableChunk(0).records[0], reordered.vertices.mutableChunk(0).records[1]);
    struct Case {
        const char* name;
        const OverlayMesh* mesh;
        bool withSource;
        bool capsules;
    };
    const Case cases[] = {
        {"sealed source, compact pages", &sealed, true, true},
        {"corners copied into the page", &unsealed, false, true},
        {"corners read through the source", &unsealed, true, true},
        {"an endpoint moved", &bent, false, false},
        {"corners out of order", &reordered, false, false},
    };
    for (const Case& c : cases) {
        const VectorCpuPages pages = drapedPages(*c.mesh, c.withSource, budget());
        ASSERT_FALSE(pages.pages.empty()) << c.name;
        const auto& page = *pages.pages.front();
        EXPECT_EQ(Upload::capsuleCanonical(page, pages.table.front().vertexCount), c.capsules) << c.name;
        std::vector<unsigned char> out(page.count / 6 * Upload::capsuleBytes);
        EXPECT_EQ(Upload::writeCapsules(page, out.data()), c.capsules) << c.name;
        if (!c.capsules) {
            continue;
        }
        for (std::uint64_t s = 0; s < page.count / 6; ++s) {
            const SegmentRecord expected = smallSegment(s);
            ASSERT_TRUE(sameBytes(out.data() + s * 56, &expected, 56)) << c.name << " segment " << s;
        }
    }
}

TEST(OverlayPageUploadTest, CountsThatAreNoCapsuleRun)
{
    const VectorCpuPages plain = drapedPages(plainOverlayMesh(12), false, budget());
    EXPECT_FALSE(Upload::capsuleCanonical(*plain.pages.front(), 12)) << "kinds of plain vertices";
    const OverlayMesh capsules = capsuleOverlayMesh(2, false, smallSegment);
    const VectorCpuPages pages = drapedPages(capsules, false, budget());
    EXPECT_TRUE(Upload::capsuleCanonical(*pages.pages.front(), 12));
    EXPECT_FALSE(Upload::capsuleCanonical(*pages.pages.front(), 18)) << "the page lacks planned vertices";

    OverlayMesh odd = capsuleOverlayMesh(2, false, smallSegment);
    odd.vertices.appendVertex(plainOverlayVertex(1));
    const VectorCpuPages oddPages = drapedPages(odd, false, budget());
    EXPECT_FALSE(Upload::capsuleCanonical(*oddPages.pages.front(), 13));
    std::vector<unsigned char> out(2 * 56);
    EXPECT_FALSE(Upload::writeCapsules(*oddPages.pages.front(), out.data()));
}

TEST(OverlayPageUploadTest, VertexFormIsThePageAsDrawn)
{
    const OverlayMesh sealed = capsuleOverlayMesh(600, true, smallSegment);
    const OverlayMesh plain = plainOverlayMesh(5000);
    struct Case {
        const char* name;
        const OverlayMesh* mesh;
        bool withSource;
    };
    for (const Case& c : {Case{"full page", &plain, false}, Case{"source page", &plain, true},
             Case{"compact page", &sealed, true}}) {
        const VectorCpuPages pages = drapedPages(*c.mesh, c.withSource, budget());
        for (const auto& pagePointer : pages.pages) {
            const auto& page = *pagePointer;
            std::vector<OverlayVertex> out(page.count);
            Upload::writeVertices(page, page.count, out.data());
            for (std::uint64_t i = 0; i < page.count; ++i) {
                const OverlayVertex expected = c.mesh->vertices.vertexAt(page.firstVertex + i);
                ASSERT_TRUE(sameBytes(&out[i], &expected, 28)) << c.name << " vertex " << page.firstVertex + i;
            }
        }
    }
    const VectorCpuPages pages = drapedPages(plain, false, budget());
    std::vector<OverlayVertex> out(3073);
    EXPECT_THROW(Upload::writeVertices(*pages.pages.front(), 3073, out.data()), std::out_of_range);
}

TEST(OverlayPageUploadTest, PagesAreSameByPreparedBytes)
{
    const OverlayMesh a = capsuleOverlayMesh(20, true, smallSegment);
    const OverlayMesh b = capsuleOverlayMesh(20, false, smallSegment);
    OverlayMesh c = capsuleOverlayMesh(20, false, smallSegment);
    c.vertices.mutableChunk(0).records[5].color[1] ^= 1;
    const VectorCpuPages pa = drapedPages(a, true, budget());
    const VectorCpuPages pb = drapedPages(b, false, budget());
    const VectorCpuPages pc = drapedPages(c, false, budget());
    const VectorCpuPages shorter = drapedPages(capsuleOverlayMesh(19, false, smallSegment), false, budget());
    EXPECT_TRUE(Upload::samePage(*pa.pages[0], *pa.pages[0]));
    EXPECT_TRUE(Upload::samePage(*pa.pages[0], *pb.pages[0])) << "compact and full forms of one page";
    EXPECT_FALSE(Upload::samePage(*pb.pages[0], *pc.pages[0]));
    EXPECT_FALSE(Upload::samePage(*pb.pages[0], *shorter.pages[0]));
}

} // namespace
