#include "globe/vector/VectorLabels.h"

#include "VectorPolygonFixtures.h"

#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorPolygonFill.h"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace Vantrel3D::GlobeRuntime {
namespace {

using VectorPolygonFixtures::pointAt;
using VectorPolygonFixtures::polygonOf;
using VectorPolygonFixtures::squareRing;

double labelDistance(const Vec3& a, const Vec3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

Vec3 labelWorld(const VectorRenderMesh& mesh, std::uint64_t index)
{
    const auto v = mesh.vertices.vertexAt(index);
    return {mesh.origin.x + v.position[0], mesh.origin.y + v.position[1], mesh.origin.z + v.position[2]};
}

// Features on the unit sphere near (10 E, 45 N), each a range of points of
// the base mesh; the fill mesh is the base plus polygon fills.
class VectorLabelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base.origin = pointAt(10.0, 45.0);
        addRange(QStringLiteral("1"), 12, 10.0);
        addRange(QStringLiteral("1"), 6, 10.5); // second part of the same feature
        addRange(QStringLiteral("2"), 6, 11.0);
        addRange(QStringLiteral("3"), 6, 11.5);
        addRange(QStringLiteral("4"), 6, 12.0);
        addRange(QStringLiteral("5"), 4, 12.5);
        const auto text = [&](const char* key, QVariant value) {
            m_result.attributes.insert(QString::fromUtf8(key), QVariantMap{{QStringLiteral("name"), value}});
        };
        text("1", QStringLiteral("river"));
        text("2", QStringLiteral("   "));
        text("3", 0);
        text("4", QStringLiteral("lake"));
        text("5", QStringLiteral("short"));

        m_fill = m_base;
        QString error;
        ASSERT_TRUE(appendVectorPolygonFill(
            m_fill, polygonOf(QStringLiteral("4"), {squareRing(12.0, 45.0, 5000.0)}), Qt::blue, error, nullptr))
            << error.toStdString();
        m_labels.origin = m_fill.origin;
    }

    // `count` points stepping east from (lon, 45 N).
    void addRange(const QString& key, int count, double lon)
    {
        VectorRenderMesh::FeatureRecord record;
        record.firstVertex = static_cast<std::uint32_t>(m_base.vertices.vertexCount);
        record.vertexCount = static_cast<std::uint32_t>(count);
        record.featureKey = key;
        for (int i = 0; i < count; ++i) {
            const Vec3 p = pointAt(lon + 0.01 * i, 45.0);
            GlobeRenderVertex<GlobeVectorVertexTag> v;
            v.position = {float(p.x - m_base.origin.x), float(p.y - m_base.origin.y), float(p.z - m_base.origin.z)};
            m_base.vertices.appendVertex(v);
        }
        m_base.features.append(record);
    }

    bool run(VectorLabelBudget budget = {})
    {
        return runVectorLabelPass(m_result, m_base, m_fill, m_labels, QStringLiteral("name"), 13, Qt::yellow, budget,
            &m_cancel, m_error);
    }

    // The anchor every vertex of label `index` carries.
    Vec3 anchorOf(std::size_t index) const
    {
        return labelWorld(m_labels, m_labels.labelRecords.at(index).firstVertex);
    }

    VectorImportResult m_result;
    VectorRenderMesh m_base;
    VectorRenderMesh m_fill;
    VectorRenderMesh m_labels;
    std::atomic<bool> m_cancel{false};
    QString m_error;
};

TEST_F(VectorLabelsTest, OneLabelPerFeatureWithText)
{
    ASSERT_TRUE(run());
    ASSERT_EQ(m_labels.labelRecords.size(), 4u);
    const QStringList expected{QStringLiteral("river"), QStringLiteral("0"), QStringLiteral("lake"), QStringLiteral("short")};
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < m_labels.labelRecords.size(); ++i) {
        const auto& record = m_labels.labelRecords[i];
        SCOPED_TRACE(record.text.toStdString());
        EXPECT_EQ(record.text, expected[qsizetype(i)]);
        EXPECT_EQ(record.firstVertex, next);
        EXPECT_GT(record.vertexCount, 0u);
        EXPECT_EQ(record.vertexCount % 6, 0u);
        EXPECT_EQ(record.placement.x(), 8.0);
        EXPECT_DOUBLE_EQ(record.placement.y(), -record.placement.height() / 2.0);
        for (std::uint32_t v = record.firstVertex; v < record.firstVertex + record.vertexCount; ++v) {
            const auto vertex = m_labels.vertices.vertexAt(v);
            ASSERT_EQ(vertex.kind, 4);
            ASSERT_EQ(vertex.position, m_labels.vertices.vertexAt(record.firstVertex).position);
            ASSERT_GE(vertex.offset[0], 8.0f);
        }
        next += record.vertexCount;
    }
    EXPECT_EQ(m_labels.vertices.vertexCount, next);
    EXPECT_EQ(m_labels.primaryVertexCount, next);

    // Lines sit at their middle vertex (first + 3 * (count / 6)), short
    // ranges at their first, filled polygons at a fill triangle centre.
    EXPECT_LT(labelDistance(anchorOf(0), labelWorld(m_base, 6)), 1e-6);
    EXPECT_LT(labelDistance(anchorOf(1), labelWorld(m_base, 27)), 1e-6);
    EXPECT_LT(labelDistance(anchorOf(3), labelWorld(m_base, 36)), 1e-6);
    const Vec3 lake = anchorOf(2);
    EXPECT_NEAR(std::sqrt(lake.x * lake.x + lake.y * lake.y + lake.z * lake.z), 1.0, 1e-6);
    EXPECT_LT(labelDistance(lake, pointAt(12.0, 45.0)), 5000.0 / VectorPolygonFixtures::earthRadius);
    EXPECT_GT(labelDistance(lake, labelWorld(m_base, 30)), 1e-7) << "not the middle vertex";

    // Glyph runs take the label colour, halo runs the halo colour.
    bool glyph = false;
    bool halo = false;
    for (std::uint64_t v = 0; v < m_labels.vertices.vertexCount; ++v) {
        const auto colour = m_labels.vertices.vertexAt(v).color;
        glyph = glyph || colour == std::array<std::uint8_t, 3>{255, 255, 0};
        halo = halo || colour == std::array<std::uint8_t, 3>{0x17, 0x25, 0x30};
    }
    EXPECT_TRUE(glyph);
    EXPECT_TRUE(halo);
}

TEST_F(VectorLabelsTest, TheBudgetEndsThePassQuietly)
{
    ASSERT_TRUE(run(VectorLabelBudget{0, 1'000'000}));
    EXPECT_TRUE(m_labels.labelRecords.empty());

    ASSERT_TRUE(run(VectorLabelBudget{1000, 6}));
    EXPECT_TRUE(m_labels.labelRecords.empty()) << "the first label alone is over the vertex budget";
    EXPECT_EQ(m_labels.vertices.vertexCount, 0u);

    ASSERT_TRUE(run(VectorLabelBudget{2, 1'000'000}));
    EXPECT_EQ(m_labels.labelRecords.size(), 2u);
}

TEST_F(VectorLabelsTest, CancelEndsThePass)
{
    m_cancel = true;
    EXPECT_FALSE(run());
    EXPECT_EQ(m_error, QStringLiteral("Operation cancelled."));
    EXPECT_TRUE(m_labels.labelRecords.empty());
}

TEST(VectorLabel, TextsAreShortenedAndElided)
{
    VectorRenderMesh mesh;
    appendVectorLabel(mesh, pointAt(0.0, 0.0), QStringLiteral("  \t "), 13, Qt::white);
    EXPECT_TRUE(mesh.labelRecords.empty());
    EXPECT_EQ(mesh.vertices.vertexCount, 0u);

    appendVectorLabel(mesh, pointAt(0.0, 0.0), QString(100, QLatin1Char('W')), 13, Qt::white);
    ASSERT_EQ(mesh.labelRecords.size(), 1u);
    const auto elided = mesh.labelRecords.front();
    EXPECT_LT(elided.text.size(), 80);
    EXPECT_TRUE(elided.text.endsWith(QChar(0x2026)));
    EXPECT_LE(elided.placement.width(), 320.0 + 8.0);

    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(8);
    const QString eighty(80, QLatin1Char('i'));
    if (QFontMetrics(font).horizontalAdvance(eighty) <= 320) {
        appendVectorLabel(mesh, pointAt(0.0, 0.0), QString(100, QLatin1Char('i')), 8, Qt::white);
        ASSERT_EQ(mesh.labelRecords.size(), 2u);
        EXPECT_EQ(mesh.labelRecords.back().text, eighty) << "cut to 80 characters before eliding";
        EXPECT_EQ(mesh.labelRecords.back().firstVertex, elided.vertexCount);
    }
    appendVectorLabel(mesh, pointAt(0.0, 0.0), QStringLiteral(" a \n  b "), 13, Qt::white);
    EXPECT_EQ(mesh.labelRecords.back().text, QStringLiteral("a b"));
}

} // namespace
} // namespace Vantrel3D::GlobeRuntime
