#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/LodTerrainDemandSource.h"

#include "TerrainTempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

using Vantrel3D::CanonicalTerrainDemandSource;
using Vantrel3D::CanonicalTerrainFile;
using Vantrel3D::DemTerrainDemandSource;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainPacketDemand;
using Vantrel3D::TerrainVertex;
using Vantrel3D::TerrainVertexFunction;

namespace {

TerrainVertexFunction demandSourcesVertex()
{
    return [](int column, int row, float height) {
        TerrainVertex vertex;
        vertex.position[0] = float(column);
        vertex.position[1] = height;
        vertex.position[2] = float(row);
        return vertex;
    };
}

template <typename Make>
std::string demandSourcesError(const Make& make)
{
    try {
        make();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

} // namespace

TEST(DemTerrainDemandSource, WholeRatioIsAcceptedAndStored)
{
    const auto source = std::make_shared<DemTerrainDemandSource>("/data/dem.tif", QSize(1001, 1001), QSize(1001, 1001),
                                                                 7, demandSourcesVertex());
    EXPECT_EQ(source->demPath, "/data/dem.tif");
    EXPECT_EQ(source->rasterSize, QSize(1001, 1001));
    EXPECT_EQ(source->latticeSize, QSize(1001, 1001));
    EXPECT_EQ(source->revision, 7u);
    ASSERT_TRUE(source->makeVertex);
    EXPECT_EQ(source->makeVertex(3, 4, 5.0f).position[1], 5.0f);
    // Construction opens nothing: the path need not exist.
    EXPECT_FALSE(QFile::exists(source->demPath));
    // Minimal lattices and multiples in one direction only.
    EXPECT_NO_THROW(DemTerrainDemandSource("x", QSize(2, 2), QSize(2, 2), 1, demandSourcesVertex()));
    EXPECT_NO_THROW(DemTerrainDemandSource("x", QSize(800, 300), QSize(200, 100), 1, demandSourcesVertex()));
}

TEST(DemTerrainDemandSource, InvalidSourcesAreRefused)
{
    const std::string invalid = "Invalid DEM packet source";
    const std::string fractional = "Fractional terrain sampling requires a canonical full window";
    struct Case {
        QSize raster;
        QSize lattice;
        std::uint64_t revision;
        bool withFunction;
        std::string message;
    };
    const Case cases[] = {
        {QSize(1001, 1001), QSize(400, 400), 1, true, fractional},
        {QSize(1000, 1000), QSize(1, 1000), 1, true, invalid},
        {QSize(1000, 1000), QSize(1000, 1), 1, true, invalid},
        {QSize(1000, 1000), QSize(1000, 1000), 0, true, invalid},
        {QSize(1000, 1000), QSize(1000, 1000), 1, false, invalid},
        {QSize(0, 1000), QSize(1000, 1000), 1, true, invalid},
        {QSize(), QSize(2, 2), 1, true, invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(demandSourcesError([&] {
                      std::make_shared<DemTerrainDemandSource>("dem.tif", c.raster, c.lattice, c.revision,
                                                               c.withFunction ? demandSourcesVertex()
                                                                              : TerrainVertexFunction());
                  }),
                  c.message)
            << c.raster.width() << "x" << c.raster.height() << " over " << c.lattice.width() << "x"
            << c.lattice.height();
    }
}

TEST(CanonicalTerrainDemandSource, StoresItsFileAndNoData)
{
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    auto file = Vantrel3D::writeCanonicalTerrainFile(QSize(2, 2), QList<float>(4, 1.0f), {});
    const QString path = file->path;
    auto source = std::make_shared<CanonicalTerrainDemandSource>(file, 9, true, -9999.5f, demandSourcesVertex());
    EXPECT_EQ(source->file, file);
    EXPECT_EQ(source->revision, 9u);
    EXPECT_TRUE(source->hasNoData);
    EXPECT_EQ(source->noDataValue, -9999.5);
    EXPECT_TRUE(source->makeVertex);
    // The source shares the file: it lives as long as the source does.
    file.reset();
    EXPECT_TRUE(QFile::exists(path));
    source.reset();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(CanonicalTerrainDemandSource, InvalidSourcesAreRefused)
{
    const auto file = std::make_shared<CanonicalTerrainFile>(CanonicalTerrainFile{"unused.bin", QSize(2, 2)});
    const std::string invalid = "Invalid canonical terrain source";
    EXPECT_EQ(demandSourcesError([&] {
                  std::make_shared<CanonicalTerrainDemandSource>(file, 1, false, 0.0f, TerrainVertexFunction());
              }),
              invalid);
    EXPECT_EQ(demandSourcesError([&] {
                  std::make_shared<CanonicalTerrainDemandSource>(file, 0, false, 0.0f, demandSourcesVertex());
              }),
              invalid);
    EXPECT_EQ(demandSourcesError([&] {
                  std::make_shared<CanonicalTerrainDemandSource>(nullptr, 1, false, 0.0f, demandSourcesVertex());
              }),
              invalid);
}

TEST(TerrainDemandSource, AcceptsLooksOnlyAtTheKind)
{
    const auto file = std::make_shared<CanonicalTerrainFile>(CanonicalTerrainFile{"unused.bin", QSize(2, 2)});
    const auto canonical = std::make_shared<CanonicalTerrainDemandSource>(file, 1, false, 0.0f, demandSourcesVertex());
    const auto dem =
        std::make_shared<DemTerrainDemandSource>("dem.tif", QSize(4, 4), QSize(2, 2), 1, demandSourcesVertex());
    const auto lod = std::make_shared<Vantrel3D::LodTerrainDemandSource>();
    lod->baseSource = canonical;
    const auto lodWithoutInner = std::make_shared<Vantrel3D::LodTerrainDemandSource>();
    struct Case {
        std::shared_ptr<Vantrel3D::TerrainDemandSource> source;
        bool kinds[4];
    };
    const Case cases[] = {
        {canonical, {true, false, false, false}},
        {dem, {true, false, false, false}},
        {lod, {true, true, true, false}},
        {lodWithoutInner, {false, true, true, false}},
    };
    // Nothing but the kind matters: identity, node and rect are nonsense here.
    TerrainPacketDemand demand;
    demand.identity = 999;
    demand.nodeIndex = -5;
    demand.rect = QRect(-3, -3, 500, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (std::uint32_t kind = 0; kind < 4; ++kind) {
            demand.kind = kind;
            EXPECT_EQ(cases[i].source->accepts(demand), cases[i].kinds[kind]) << "source " << i << " kind " << kind;
        }
    }
    demand.kind = 0xFFFFFFFFu;
    for (const Case& c : cases)
        EXPECT_FALSE(c.source->accepts(demand));
}

TEST(TerrainDemandSource, TicketCancellationNeedsAClearFlag)
{
    TerrainDemandTicket ticket;
    EXPECT_EQ(demandSourcesError([&] { ticket.throwIfCancelled(); }), "Terrain demand cancelled");
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    EXPECT_NO_THROW(ticket.throwIfCancelled());
    ticket.cancelled->store(true);
    EXPECT_EQ(demandSourcesError([&] { ticket.throwIfCancelled(); }), "Terrain demand cancelled");
}
