#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/DemTerrainDemandSource.h"
#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainPacketBuilder.h"

#include "TerrainTempFolder.h"

#include <QFile>
#include <QHash>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Vantrel3D::DemTerrainDemandSource;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainVertex;

namespace {

constexpr double kDemSourceNoData = -9999.0;

TerrainVertex demSourceVertex(int column, int row, float height)
{
    TerrainVertex v;
    v.position[0] = float(column);
    v.position[1] = height;
    v.position[2] = float(row);
    v.material = 1.0f;
    return v;
}

double demSourceHeight(int x, int y)
{
    return 100.0 + 20.0 * std::sin(x * 0.013) + 15.0 * std::cos(y * 0.021) + 0.003 * x - 0.002 * y;
}

struct DemToolResult {
    int exitCode = -1;
    QByteArray output;
};

DemToolResult demRunTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    DemToolResult result;
    if (!process.waitForStarted(30000))
        return result;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

// An Arc/Info ASCII grid of demSourceHeight turned into a Float32 GeoTIFF by
// gdal_translate; holes take the no-data value when the grid has one.
bool demSourceMakeDem(const QString& folder, const QString& name, int size, const QList<QPoint>& holes)
{
    const QString ascPath = folder + "/" + name + ".asc";
    QByteArray text;
    text += "ncols " + QByteArray::number(size) + "\nnrows " + QByteArray::number(size)
            + "\nxllcorner 500000\nyllcorner 4000000\ncellsize 10\n";
    if (!holes.isEmpty())
        text += "NODATA_value " + QByteArray::number(kDemSourceNoData) + "\n";
    text.reserve(text.size() + qsizetype(size) * size * 12);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double h = holes.contains(QPoint(x, y)) ? kDemSourceNoData : demSourceHeight(x, y);
            text += QByteArray::number(h, 'f', 5);
            text += x + 1 < size ? ' ' : '\n';
        }
    }
    QFile asc(ascPath);
    if (!asc.open(QIODevice::WriteOnly) || asc.write(text) != text.size())
        return false;
    asc.close();
    return demRunTool("gdal_translate", {"-q", "-of", "GTiff", "-ot", "Float32", ascPath, folder + "/" + name + ".tif"})
               .exitCode
           == 0;
}

std::vector<float> demSourceReadTif(const QString& path, int& width, int& height)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return {};
    width = GDALGetRasterXSize(ds);
    height = GDALGetRasterYSize(ds);
    std::vector<float> values(std::size_t(width) * std::size_t(height));
    const CPLErr err = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, width, height, values.data(), width,
                                    height, GDT_Float32, 0, 0);
    GDALClose(ds);
    return err == CE_None ? values : std::vector<float>();
}

TerrainDemandTicket demTicket(const QRect& rect, std::uint32_t count, std::uint64_t identity = 3)
{
    TerrainDemandTicket ticket;
    ticket.identity = identity;
    ticket.nodeIndex = 0;
    ticket.rect = rect;
    ticket.count = count;
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    return ticket;
}

template <typename Call>
std::string demSourceError(const Call& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Lattice point -> height, from the triangle vertices of a payload.
QHash<QPoint, float> demPayloadHeights(const std::vector<TerrainVertex>& vertices)
{
    QHash<QPoint, float> heights;
    for (const TerrainVertex& v : vertices)
        heights.insert(QPoint(int(v.position[0]), int(v.position[2])), v.position[1]);
    return heights;
}

class DemTerrainDemandSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir;
        ready = folder->isValid() && demSourceMakeDem(folder->path(), "dem1000", 1000, {})
                && demSourceMakeDem(folder->path(), "dem1001", 1001,
                                    {QPoint(500, 500), QPoint(950, 1000), QPoint(1000, 1000), QPoint(960, 940)});
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ready) << "gdal_translate could not make the fixture DEMs"; }

    static QString dem(const char* name) { return folder->path() + "/" + name + ".tif"; }

    static std::shared_ptr<DemTerrainDemandSource> source(const QString& path, int raster, int lattice)
    {
        return std::make_shared<DemTerrainDemandSource>(path, QSize(raster, raster), QSize(lattice, lattice), 3,
                                                        demSourceVertex);
    }

    static QTemporaryDir* folder;
    static bool ready;
};

QTemporaryDir* DemTerrainDemandSourceTest::folder = nullptr;
bool DemTerrainDemandSourceTest::ready = false;

} // namespace

TEST_F(DemTerrainDemandSourceTest, LatticeOfTheRasterGivesThePixelValues)
{
    const auto demSource = source(dem("dem1000"), 1000, 1000);
    for (const QRect& packet : {QRect(100, 200, 64, 64), QRect(1000 - 65, 1000 - 65, 64, 64), QRect(0, 0, 3, 5)}) {
        const auto ticket = demTicket(packet, std::uint32_t(6 * packet.width() * packet.height()));
        const auto payload = demSource->read(ticket, demSource->estimatedBytes(ticket));
        EXPECT_EQ(payload.rect, packet);
        const auto heights = demPayloadHeights(payload.vertices);
        ASSERT_EQ(heights.size(), (packet.width() + 1) * (packet.height() + 1));
        QByteArray points;
        std::vector<QPoint> order;
        for (int y = packet.top(); y <= packet.bottom() + 1; ++y) {
            for (int x = packet.left(); x <= packet.right() + 1; ++x) {
                points += QByteArray::number(x) + " " + QByteArray::number(y) + "\n";
                order.push_back(QPoint(x, y));
            }
        }
        const auto oracle = demRunTool("gdallocationinfo", {"-valonly", dem("dem1000")}, points);
        ASSERT_EQ(oracle.exitCode, 0);
        const QList<QByteArray> values = oracle.output.trimmed().split('\n');
        ASSERT_EQ(values.size(), qsizetype(order.size()));
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_FLOAT_EQ(heights.value(order[i]), float(values[qsizetype(i)].trimmed().toDouble()))
                << order[i].x() << "," << order[i].y();
        }
    }
}

TEST_F(DemTerrainDemandSourceTest, FourfoldLatticeMatchesGdalBilinearOfTheSameWindow)
{
    const auto demSource = source(dem("dem1000"), 1000, 250);
    struct Case {
        QRect packet;
        QRect expanded; // the samples grown by 2, clamped at the lattice
    };
    const Case cases[] = {
        {QRect(0, 0, 16, 16), QRect(0, 0, 19, 19)},          // origin: right and down only
        {QRect(120, 77, 30, 40), QRect(118, 75, 35, 45)},
        {QRect(185, 185, 64, 64), QRect(183, 183, 67, 67)}, // bottom-right corner
    };
    for (const Case& c : cases) {
        const auto ticket = demTicket(c.packet, std::uint32_t(6 * c.packet.width() * c.packet.height()));
        const std::uint64_t estimate = demSource->estimatedBytes(ticket);
        EXPECT_EQ(estimate, Vantrel3D::terrainPacketBytes(c.packet)
                                + std::uint64_t(c.expanded.width()) * std::uint64_t(c.expanded.height()) * 4u);
        const auto payload = demSource->read(ticket, estimate);
        const auto heights = demPayloadHeights(payload.vertices);

        const QString out = folder->path() + "/window.tif";
        const QRect& e = c.expanded;
        ASSERT_EQ(demRunTool("gdal_translate",
                             {"-q", "-srcwin", QString::number(e.x() * 4), QString::number(e.y() * 4),
                              QString::number(e.width() * 4), QString::number(e.height() * 4), "-outsize",
                              QString::number(e.width()), QString::number(e.height()), "-r", "bilinear",
                              dem("dem1000"), out})
                      .exitCode,
                  0);
        int w = 0;
        int h = 0;
        const auto reference = demSourceReadTif(out, w, h);
        ASSERT_EQ(w, e.width());
        ASSERT_EQ(h, e.height());
        for (int y = c.packet.top(); y <= c.packet.bottom() + 1; ++y) {
            for (int x = c.packet.left(); x <= c.packet.right() + 1; ++x) {
                const float expected = reference[std::size_t((y - e.y()) * w + (x - e.x()))];
                EXPECT_NEAR(heights.value(QPoint(x, y)), expected, 1e-6 * std::max(1.0f, std::abs(expected)))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(DemTerrainDemandSourceTest, CanonicalAndDemPayloadsAreByteIdentical)
{
    int w = 0;
    int h = 0;
    const auto pixels = demSourceReadTif(dem("dem1001"), w, h);
    ASSERT_EQ(w, 1001);
    TerrainTempFolder temp;
    ASSERT_TRUE(temp.isValid());
    const QSize lattice(1001, 1001);
    const auto canonical = std::make_shared<Vantrel3D::CanonicalTerrainDemandSource>(
        Vantrel3D::writeCanonicalTerrainFile(lattice, QList<float>(pixels.begin(), pixels.end()), {}), 3, true,
        float(kDemSourceNoData), demSourceVertex);
    const auto demSource = source(dem("dem1001"), 1001, 1001);
    for (const QRect& packet : {QRect(936, 936, 64, 64), QRect(480, 470, 40, 50), QRect(10, 20, 30, 7)}) {
        // The expected count from the same lattice, no-data points dropped.
        const auto built = Vantrel3D::buildTerrainPacket(
            lattice, packet,
            [&](int x, int y) {
                return Vantrel3D::terrainSampleVertex(demSourceVertex, x, y, pixels[std::size_t(y * 1001 + x)], true,
                                                      kDemSourceNoData);
            },
            1u << 22, {});
        const auto ticket = demTicket(packet, std::uint32_t(built.triangleVertices.size()));
        const auto fromFile = canonical->read(ticket, canonical->estimatedBytes(ticket));
        const auto fromDem = demSource->read(ticket, demSource->estimatedBytes(ticket));
        ASSERT_EQ(fromFile.vertices.size(), fromDem.vertices.size());
        EXPECT_EQ(std::memcmp(fromFile.vertices.data(), fromDem.vertices.data(),
                              fromDem.vertices.size() * sizeof(TerrainVertex)),
                  0)
            << packet.x() << "," << packet.y();
    }
    // (950, 1000), (960, 940) and (1000, 1000) are holes of the corner packet:
    // 3 + 6 + 1 triangles fewer.
    const QRect corner(936, 936, 64, 64);
    EXPECT_EQ(demSource->read(demTicket(corner, 3 * (2 * 64 * 64 - 10)), 1u << 23).vertices.size(),
              3u * (2u * 64u * 64u - 10u));
    EXPECT_EQ(demSourceError([&] { demSource->read(demTicket(corner, 6 * 64 * 64), 1u << 23); }),
              "DEM packet coverage differs from demand");
}

TEST_F(DemTerrainDemandSourceTest, InvalidDemandsBudgetsAndRasters)
{
    const auto demSource = source(dem("dem1000"), 1000, 250);
    const QRect packet(10, 10, 8, 8);
    const std::uint32_t count = 6 * 64;
    const std::string fine = "DEM source requires a matching fine packet";
    auto negative = demTicket(packet, count);
    negative.nodeIndex = -1;
    auto coarse = demTicket(packet, count);
    coarse.kind = 2;
    struct Case {
        TerrainDemandTicket ticket;
        std::string message;
    };
    const Case cases[] = {
        {demTicket(packet, count, 4), fine},
        {negative, fine},
        {coarse, fine},
        {demTicket(QRect(242, 0, 8, 8), count), "DEM packet outside lattice"},
        {demTicket(QRect(0, -1, 8, 8), count), "DEM packet outside lattice"},
        {demTicket(QRect(0, 0, 65, 8), count), "Invalid terrain packet dimensions"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(demSourceError([&] { demSource->estimatedBytes(c.ticket); }), c.message);
        EXPECT_EQ(demSourceError([&] { demSource->read(c.ticket, 1u << 24); }), c.message);
    }
    const auto ticket = demTicket(packet, count);
    const std::uint64_t estimate = demSource->estimatedBytes(ticket);
    EXPECT_GE(estimate, std::uint64_t(count) * 72u);
    EXPECT_EQ(demSourceError([&] { demSource->read(ticket, estimate - 1); }), "DEM packet read budget exceeded");
    EXPECT_EQ(demSource->read(ticket, estimate).vertices.size(), std::size_t(count));

    const std::string missing = demSourceError([&] { source("/nonexistent/dem.tif", 1000, 250)->read(ticket, estimate); });
    EXPECT_EQ(missing.rfind("Cannot open packet DEM: ", 0), 0u) << missing;
    EXPECT_GT(missing.size(), std::string("Cannot open packet DEM: ").size());

    // The raster replaced by one of another size: refused, not misplaced.
    const QString replaced = folder->path() + "/replaced.tif";
    ASSERT_TRUE(QFile::copy(dem("dem1000"), replaced));
    const auto replacedSource = source(replaced, 1000, 250);
    EXPECT_EQ(replacedSource->read(ticket, estimate).vertices.size(), std::size_t(count));
    ASSERT_TRUE(QFile::remove(replaced));
    ASSERT_EQ(demRunTool("gdal_translate", {"-q", "-outsize", "500", "500", dem("dem1000"), replaced}).exitCode, 0);
    EXPECT_EQ(demSourceError([&] { replacedSource->read(ticket, estimate); }), "DEM source dimensions changed");
}

TEST_F(DemTerrainDemandSourceTest, CancelledTicketsStopTheRead)
{
    const QRect packet(10, 10, 8, 8);
    auto ticket = demTicket(packet, 6 * 64);
    ticket.cancelled.reset();
    const auto demSource = source(dem("dem1000"), 1000, 250);
    EXPECT_EQ(demSourceError([&] { demSource->read(ticket, 1u << 22); }), "Terrain demand cancelled");
    ticket = demTicket(packet, 6 * 64);
    const auto flag = ticket.cancelled;
    int made = 0;
    const auto cancelling = std::make_shared<DemTerrainDemandSource>(
        dem("dem1000"), QSize(1000, 1000), QSize(250, 250), 3, [flag, &made](int column, int row, float height) {
            if (++made == 9)
                flag->store(true);
            return demSourceVertex(column, row, height);
        });
    EXPECT_EQ(demSourceError([&] { cancelling->read(ticket, 1u << 22); }), "Terrain demand cancelled");
    EXPECT_EQ(made, 9);
}
