#include "viewer3d/scene/CanonicalTerrainDemandSource.h"
#include "viewer3d/scene/CanonicalTerrainFile.h"
#include "viewer3d/scene/TerrainDemandReading.h"
#include "viewer3d/scene/TerrainPacketBuilder.h"

#include "TerrainTempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using Vantrel3D::CanonicalTerrainDemandSource;
using Vantrel3D::TerrainDemandTicket;
using Vantrel3D::TerrainVertex;

namespace {

constexpr float kCanonicalNoData = -9999.0f;

TerrainVertex canonicalSourceVertex(int column, int row, float height)
{
    TerrainVertex v;
    v.position[0] = float(column);
    v.position[1] = height;
    v.position[2] = float(row);
    v.material = 1.0f;
    return v;
}

float canonicalSourceHeight(int column, int row)
{
    return 50.0f + 4.0f * std::sin(column * 0.13f) + 3.0f * std::cos(row * 0.07f);
}

TerrainDemandTicket canonicalTicket(const QRect& rect, std::uint32_t count, std::uint64_t identity = 5)
{
    TerrainDemandTicket ticket;
    ticket.identity = identity;
    ticket.nodeIndex = 3;
    ticket.rect = rect;
    ticket.kind = 0;
    ticket.count = count;
    ticket.sequence = 77;
    ticket.cancelled = std::make_shared<std::atomic<bool>>(false);
    return ticket;
}

template <typename Call>
std::string canonicalSourceError(const Call& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// A file that raises the ticket's flag once its first row has been read.
class CanonicalCancellingFile : public QFile {
public:
    CanonicalCancellingFile(const QString& path, std::atomic<bool>& flag)
        : QFile(path)
        , m_flag(flag)
    {
    }
    int reads = 0;

protected:
    qint64 readData(char* data, qint64 size) override
    {
        ++reads;
        m_flag.store(true);
        return QFile::readData(data, size);
    }

private:
    std::atomic<bool>& m_flag;
};

class CanonicalTerrainDemandSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QList<float> heights;
        for (int r = 0; r < lattice.height(); ++r) {
            for (int c = 0; c < lattice.width(); ++c)
                heights.push_back(canonicalSourceHeight(c, r));
        }
        heights[10 * lattice.width() + 20] = kCanonicalNoData;
        heights[12 * lattice.width() + 22] = std::numeric_limits<float>::quiet_NaN();
        file = Vantrel3D::writeCanonicalTerrainFile(lattice, heights, {});
        source = std::make_shared<CanonicalTerrainDemandSource>(file, 5, true, kCanonicalNoData,
                                                                canonicalSourceVertex);
    }

    TerrainTempFolder temp;
    const QSize lattice{130, 100};
    std::shared_ptr<Vantrel3D::CanonicalTerrainFile> file;
    std::shared_ptr<CanonicalTerrainDemandSource> source;
};

} // namespace

TEST_F(CanonicalTerrainDemandSourceTest, CornerPacketReadsTheLastRowAndColumn)
{
    const QRect packet(lattice.width() - 65, lattice.height() - 65, 64, 64);
    const auto ticket = canonicalTicket(packet, 6 * 64 * 64);
    const std::uint64_t estimate = source->estimatedBytes(ticket);
    EXPECT_EQ(estimate, 2073672u + 65u * 65u * 4u);
    const auto payload = source->read(ticket, estimate);
    EXPECT_EQ(payload.identity, 5u);
    EXPECT_EQ(payload.nodeIndex, 3);
    EXPECT_EQ(payload.rect, packet);
    EXPECT_EQ(payload.kind, 0u);
    ASSERT_EQ(payload.vertices.size(), 6u * 64u * 64u);
    float maxColumn = 0;
    float maxRow = 0;
    for (const TerrainVertex& v : payload.vertices) {
        const int column = int(v.position[0]);
        const int row = int(v.position[2]);
        ASSERT_EQ(v.position[1], canonicalSourceHeight(column, row)) << column << "," << row;
        maxColumn = std::max(maxColumn, v.position[0]);
        maxRow = std::max(maxRow, v.position[2]);
    }
    EXPECT_EQ(maxColumn, float(lattice.width() - 1));
    EXPECT_EQ(maxRow, float(lattice.height() - 1));

    const auto wider = canonicalTicket(QRect(packet.x() - 1, packet.y(), 65, 64), 6 * 65 * 64);
    EXPECT_EQ(canonicalSourceError([&] { source->estimatedBytes(wider); }), "Invalid terrain packet dimensions");
    EXPECT_EQ(canonicalSourceError([&] { source->read(wider, 1u << 24); }), "Invalid terrain packet dimensions");
}

TEST_F(CanonicalTerrainDemandSourceTest, NoDataAndNaNSamplesDropTheirTriangles)
{
    // (20, 10) holds the no-data value and (22, 12) NaN: two inner points, six
    // triangles each, none shared.
    const QRect packet(16, 8, 10, 8);
    const std::uint32_t full = 6 * 10 * 8;
    const auto payload = source->read(canonicalTicket(packet, full - 36), 1u << 22);
    EXPECT_EQ(payload.vertices.size(), std::size_t(full - 36));
    for (const TerrainVertex& v : payload.vertices) {
        EXPECT_FALSE(v.position[0] == 20.0f && v.position[2] == 10.0f);
        EXPECT_FALSE(v.position[0] == 22.0f && v.position[2] == 12.0f);
        EXPECT_NE(v.position[1], kCanonicalNoData);
    }
    // The count must match the ticket's.
    EXPECT_EQ(canonicalSourceError([&] { source->read(canonicalTicket(packet, full), 1u << 22); }),
              "Canonical terrain coverage differs");
    // Without a no-data value, -9999 is an ordinary height.
    const auto plain = std::make_shared<CanonicalTerrainDemandSource>(file, 5, false, kCanonicalNoData,
                                                                      canonicalSourceVertex);
    EXPECT_EQ(plain->read(canonicalTicket(packet, full - 18), 1u << 22).vertices.size(), std::size_t(full - 18));
}

TEST_F(CanonicalTerrainDemandSourceTest, InvalidDemandsAndBudgets)
{
    const QRect packet(0, 0, 8, 8);
    const std::uint32_t count = 6 * 64;
    const std::string invalid = "Invalid canonical terrain demand";
    struct Case {
        TerrainDemandTicket ticket;
        std::string message;
    };
    auto wrongNode = canonicalTicket(packet, count);
    wrongNode.nodeIndex = -1;
    auto wrongKind = canonicalTicket(packet, count);
    wrongKind.kind = 2;
    const Case cases[] = {
        {canonicalTicket(packet, count, 6), invalid},
        {wrongNode, invalid},
        {wrongKind, invalid},
        {canonicalTicket(QRect(-1, 0, 8, 8), count), invalid},
        {canonicalTicket(QRect(lattice.width() - 8, 0, 8, 8), count), invalid},
        {canonicalTicket(QRect(0, lattice.height() - 8, 8, 8), count), invalid},
        {canonicalTicket(QRect(0, 0, 0, 8), count), "Invalid terrain packet dimensions"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonicalSourceError([&] { source->estimatedBytes(c.ticket); }), c.message);
        EXPECT_EQ(canonicalSourceError([&] { source->read(c.ticket, 1u << 24); }), c.message);
    }
    const auto ticket = canonicalTicket(packet, count);
    const std::uint64_t estimate = source->estimatedBytes(ticket);
    EXPECT_EQ(estimate, terrainPacketBytes(packet) + 81u * 4u);
    EXPECT_GE(estimate, std::uint64_t(count) * 72u);
    EXPECT_EQ(canonicalSourceError([&] { source->read(ticket, estimate - 1); }), "Canonical terrain budget exceeded");
    EXPECT_EQ(source->read(ticket, estimate).vertices.size(), std::size_t(count));
}

TEST_F(CanonicalTerrainDemandSourceTest, MissingOrShortFilesFail)
{
    const auto ticket = canonicalTicket(QRect(0, 90, 8, 8), 6 * 64);
    {
        QFile shortened(file->path);
        ASSERT_TRUE(shortened.resize(qint64(lattice.width()) * 95 * 4));
    }
    EXPECT_EQ(canonicalSourceError([&] { source->read(ticket, 1u << 22); }), "Cannot read canonical terrain samples");
    // Rows above the cut still read.
    EXPECT_EQ(source->read(canonicalTicket(QRect(0, 0, 8, 8), 6 * 64), 1u << 22).vertices.size(), 6u * 64u);
    ASSERT_TRUE(QFile::remove(file->path));
    EXPECT_EQ(canonicalSourceError([&] { source->read(ticket, 1u << 22); }), "Cannot open canonical terrain file");
}

TEST_F(CanonicalTerrainDemandSourceTest, CancelledTicketsStopTheRead)
{
    const QRect packet(0, 0, 8, 8);
    auto ticket = canonicalTicket(packet, 6 * 64);
    ticket.cancelled.reset();
    EXPECT_EQ(canonicalSourceError([&] { source->read(ticket, 1u << 22); }), "Terrain demand cancelled");
    ticket = canonicalTicket(packet, 6 * 64);
    ticket.cancelled->store(true);
    EXPECT_EQ(canonicalSourceError([&] { source->read(ticket, 1u << 22); }), "Terrain demand cancelled");
    // The estimate does not look at the flag.
    EXPECT_NO_THROW(source->estimatedBytes(ticket));

    // Raised between two rows of the sample read: the second row is not read.
    ticket = canonicalTicket(packet, 6 * 64);
    CanonicalCancellingFile device(file->path, *ticket.cancelled);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_EQ(canonicalSourceError([&] {
                  Vantrel3D::readCanonicalTerrainRows(device, lattice, QRect(0, 0, 9, 9), ticket);
              }),
              "Terrain demand cancelled");
    EXPECT_EQ(device.reads, 1);

    // Raised while the packet is being built, between two lattice rows.
    ticket = canonicalTicket(packet, 6 * 64);
    const auto flag = ticket.cancelled;
    int made = 0;
    const auto cancelling = std::make_shared<CanonicalTerrainDemandSource>(
        file, 5, true, kCanonicalNoData, [flag, &made](int column, int row, float height) {
            if (++made == 9)
                flag->store(true);
            return canonicalSourceVertex(column, row, height);
        });
    EXPECT_EQ(canonicalSourceError([&] { cancelling->read(ticket, 1u << 22); }), "Terrain demand cancelled");
    EXPECT_EQ(made, 9); // one row of nine lattice points, then the test
}

TEST_F(CanonicalTerrainDemandSourceTest, SamplesReadAreTheFileBytes)
{
    const QRect samples(7, 3, 11, 6);
    const auto ticket = canonicalTicket(QRect(7, 3, 10, 5), 0);
    QFile device(file->path);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    const auto heights = Vantrel3D::readCanonicalTerrainRows(device, lattice, samples, ticket);
    ASSERT_EQ(heights.size(), 66u);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 11; ++c)
            EXPECT_EQ(heights[std::size_t(r * 11 + c)], canonicalSourceHeight(7 + c, 3 + r));
    }
}
