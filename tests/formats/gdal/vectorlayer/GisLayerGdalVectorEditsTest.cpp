#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "formats/gdal/vectorlayer/GisDeleteProviderFeatureCommand.h"
#include "formats/gdal/vectorlayer/GisUpdateProviderFeatureAttributesCommand.h"
#include "formats/gdal/vectorlayer/GisUpdateProviderFeatureGeometryCommand.h"
#include "tests/formats/gdal/vectorlayer/GdalVectorLayerFixtures.h"

namespace Vantrel::Formats::Tests {
namespace {

using Common::Gdal::GisLayerGdalVector;
using Core::Shapes::GisShapePoint;
using Attributes = QHash<QString, QVariant>;

class GisLayerGdalVectorEditsTest : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        m_file = path(QStringLiteral("points.gpkg"));
        ASSERT_TRUE(createDataset(m_file, QStringLiteral("GPKG"), {pointLayer(QStringLiteral("points"), 4)}));
        m_layer = std::make_unique<GisLayerGdalVector>(m_file, QStringLiteral("geopackage"), QString());
        m_layer->open();
        ASSERT_TRUE(m_layer->beginEdit());
    }

    static std::unique_ptr<GisShapePoint> point(double x, double y) { return std::make_unique<GisShapePoint>(x, y); }

    double editedX(int featureId) const
    {
        const auto* shape = dynamic_cast<const GisShapePoint*>(m_layer->providerFeatureGeometryEdit(featureId));
        return shape != nullptr ? shape->x() : -1.0;
    }

    QString m_file;
    std::unique_ptr<GisLayerGdalVector> m_layer;
};

TEST_F(GisLayerGdalVectorEditsTest, EditsShowInAttributeReadsAndUndoRemovesThem)
{
    EXPECT_EQ(m_layer->attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("points-1"));
    ASSERT_TRUE(m_layer->setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("changed")}}));
    EXPECT_TRUE(m_layer->hasProviderEditChanges());
    EXPECT_TRUE(m_layer->isDirty());
    EXPECT_EQ(m_layer->attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("changed"));
    EXPECT_EQ(m_layer->attributesForRow(1).value(QStringLiteral("name")), QStringLiteral("changed"));
    EXPECT_EQ(m_layer->attributesForRow(1).value(QStringLiteral("value")).toInt(), 10);
    // Edit keys are exact; the dataset column is found ignoring case.
    EXPECT_EQ(m_layer->attributeValueForRow(1, QStringLiteral("Name")), QStringLiteral("points-1"));

    ASSERT_TRUE(m_layer->undoEdit());
    EXPECT_FALSE(m_layer->hasProviderEditChanges());
    EXPECT_EQ(m_layer->attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("points-1"));
    ASSERT_TRUE(m_layer->redoEdit());
    EXPECT_EQ(m_layer->attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("changed"));
}

TEST_F(GisLayerGdalVectorEditsTest, RefusedEditsChangeNothing)
{
    ASSERT_TRUE(m_layer->deleteProviderFeatureEdit(3));
    struct Case {
        const char* what;
        std::function<bool()> edit;
    } cases[] = {
        {"feature id 0", [&] { return m_layer->deleteProviderFeatureEdit(0); }},
        {"negative id", [&] { return m_layer->setProviderFeatureAttributesEdit(-4, {{QStringLiteral("a"), 1}}); }},
        {"empty attributes", [&] { return m_layer->setProviderFeatureAttributesEdit(1, {}); }},
        {"null geometry", [&] { return m_layer->setProviderFeatureGeometryEdit(1, nullptr); }},
        {"zero id geometry", [&] { return m_layer->setProviderFeatureGeometryEdit(0, point(1, 1)); }},
        {"deleted twice", [&] { return m_layer->deleteProviderFeatureEdit(3); }},
        {"attributes of deleted", [&] { return m_layer->setProviderFeatureAttributesEdit(3, {{QStringLiteral("a"), 1}}); }},
        {"geometry of deleted", [&] { return m_layer->setProviderFeatureGeometryEdit(3, point(1, 1)); }},
        // Ids the four-feature layer does not have.
        {"attributes of a missing id", [&] { return m_layer->setProviderFeatureAttributesEdit(999999, {{QStringLiteral("a"), 1}}); }},
        {"attributes past the last id", [&] { return m_layer->setProviderFeatureAttributesEdit(5, {{QStringLiteral("a"), 1}}); }},
        {"geometry of a missing id", [&] { return m_layer->setProviderFeatureGeometryEdit(999999, point(1, 1)); }},
        {"delete of a missing id", [&] { return m_layer->deleteProviderFeatureEdit(5); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.edit()) << c.what;
        EXPECT_TRUE(m_layer->isProviderFeatureDeleted(3));
        EXPECT_TRUE(m_layer->isProviderRowDeleted(2));
        EXPECT_FALSE(m_layer->isProviderRowDeleted(-1));
        EXPECT_EQ(m_layer->providerFeatureGeometryEdit(1), nullptr) << c.what;
        ASSERT_TRUE(m_layer->canUndoEdit());
    }
    EXPECT_FALSE(m_layer->attributeValueForRow(2, QStringLiteral("name")).isValid());
    EXPECT_TRUE(m_layer->attributesForFeatureId(3).isEmpty());

    ASSERT_TRUE(m_layer->rollbackEdit());
    EXPECT_FALSE(m_layer->hasProviderEditChanges());
    for (const Case& c : cases)
        EXPECT_FALSE(c.edit()) << c.what << " while not editing";
    EXPECT_FALSE(m_layer->deleteProviderFeatureEdit(1)) << "not editing";
}

TEST_F(GisLayerGdalVectorEditsTest, AttributeEditReplacesTheWholeHash)
{
    ASSERT_TRUE(m_layer->setProviderFeatureAttributesEdit(1, {{QStringLiteral("a"), 1}}));
    ASSERT_TRUE(m_layer->setProviderFeatureAttributesEdit(1, {{QStringLiteral("b"), 2}}));
    EXPECT_EQ(m_layer->attributesForFeatureId(1).value(QStringLiteral("b")).toInt(), 2);
    EXPECT_FALSE(m_layer->attributesForFeatureId(1).contains(QStringLiteral("a")));
    ASSERT_TRUE(m_layer->undoEdit());
    EXPECT_EQ(m_layer->attributesForFeatureId(1).value(QStringLiteral("a")).toInt(), 1);
    EXPECT_FALSE(m_layer->attributesForFeatureId(1).contains(QStringLiteral("b")));
}

TEST_F(GisLayerGdalVectorEditsTest, DeletionRecordsAndRestoresEarlierEdits)
{
    ASSERT_TRUE(m_layer->setProviderFeatureAttributesEdit(2, {{QStringLiteral("name"), QStringLiteral("x")}}));
    ASSERT_TRUE(m_layer->setProviderFeatureGeometryEdit(2, point(7, 7)));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(m_layer->deleteProviderFeatureEdit(2));
        EXPECT_TRUE(m_layer->isProviderFeatureDeleted(2));
        EXPECT_EQ(m_layer->providerFeatureGeometryEdit(2), nullptr);
        EXPECT_TRUE(m_layer->attributesForFeatureId(2).isEmpty());
        ASSERT_TRUE(m_layer->undoEdit());
        EXPECT_FALSE(m_layer->isProviderFeatureDeleted(2));
        EXPECT_DOUBLE_EQ(editedX(2), 7.0);
        EXPECT_EQ(m_layer->attributeValueForRow(1, QStringLiteral("name")), QStringLiteral("x"));
    }
}

TEST_F(GisLayerGdalVectorEditsTest, GeometryEditsStoreFreshCopiesWithTheFeatureId)
{
    auto geometry = point(5, 6);
    const GisShapePoint* given = geometry.get();
    ASSERT_TRUE(m_layer->setProviderFeatureGeometryEdit(3, std::move(geometry)));
    const auto* stored = m_layer->providerFeatureGeometryEdit(3);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, given) << "the command keeps its own geometry";
    EXPECT_EQ(stored->id(), 3);
    EXPECT_EQ(m_layer->providerRowGeometryEdit(2), stored);

    ASSERT_TRUE(m_layer->setProviderFeatureGeometryEdit(3, point(8, 8)));
    EXPECT_DOUBLE_EQ(editedX(3), 8.0);
    ASSERT_TRUE(m_layer->undoEdit());
    EXPECT_DOUBLE_EQ(editedX(3), 5.0);
    ASSERT_TRUE(m_layer->undoEdit());
    EXPECT_EQ(m_layer->providerFeatureGeometryEdit(3), nullptr);
    ASSERT_TRUE(m_layer->redoEdit());
    const auto* redone = m_layer->providerFeatureGeometryEdit(3);
    ASSERT_NE(redone, nullptr);
    EXPECT_EQ(redone->id(), 3);
    EXPECT_DOUBLE_EQ(editedX(3), 5.0);
}

TEST_F(GisLayerGdalVectorEditsTest, UndoRedoTablesOfTheThreeCommands)
{
    struct Step {
        const char* what;
        std::function<bool()> action;
        bool deleted;     // feature 1 deleted afterwards
        QVariant name;    // its "name" afterwards
        double x;         // its edited x, -1 for none
    };
    const Step steps[] = {
        {"rename", [&] { return m_layer->setProviderFeatureAttributesEdit(1, {{QStringLiteral("name"), QStringLiteral("n1")}}); },
         false, QStringLiteral("n1"), -1},
        {"move", [&] { return m_layer->setProviderFeatureGeometryEdit(1, point(3, 3)); }, false, QStringLiteral("n1"), 3},
        {"rename again", [&] { return m_layer->setProviderFeatureAttributesEdit(1, {{QStringLiteral("name"), QStringLiteral("n2")}}); },
         false, QStringLiteral("n2"), 3},
        {"delete", [&] { return m_layer->deleteProviderFeatureEdit(1); }, true, QVariant(), -1},
    };
    const auto check = [&](const Step& expected, const char* phase) {
        EXPECT_EQ(m_layer->isProviderFeatureDeleted(1), expected.deleted) << phase << ' ' << expected.what;
        EXPECT_EQ(m_layer->attributeValueForRow(0, QStringLiteral("name")), expected.name) << phase << ' ' << expected.what;
        EXPECT_DOUBLE_EQ(editedX(1), expected.x) << phase << ' ' << expected.what;
    };
    const Step initial{"initial", {}, false, QStringLiteral("points-0"), -1};
    for (const Step& step : steps) {
        ASSERT_TRUE(step.action()) << step.what;
        check(step, "do");
    }
    for (int i = static_cast<int>(std::size(steps)) - 1; i >= 0; --i) {
        ASSERT_TRUE(m_layer->undoEdit());
        check(i > 0 ? steps[i - 1] : initial, "undo");
    }
    EXPECT_FALSE(m_layer->hasProviderEditChanges());
    for (const Step& step : steps) {
        ASSERT_TRUE(m_layer->redoEdit());
        check(step, "redo");
    }
}

TEST_F(GisLayerGdalVectorEditsTest, CommandsNeedAGdalLayer)
{
    Core::Layers::GisLayerVector plain;
    const QString texts[] = {QStringLiteral("Delete provider feature"), QStringLiteral("Update provider feature attributes"),
                             QStringLiteral("Update provider feature geometry")};
    std::unique_ptr<Core::Layers::Commands::GisEditCommand> commands[] = {
        std::make_unique<Common::Gdal::Commands::GisDeleteProviderFeatureCommand>(1),
        std::make_unique<Common::Gdal::Commands::GisUpdateProviderFeatureAttributesCommand>(
            1, Attributes{{QStringLiteral("a"), 1}}),
        std::make_unique<Common::Gdal::Commands::GisUpdateProviderFeatureGeometryCommand>(1, point(1, 1)),
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(commands[i]->text(), texts[i]);
        EXPECT_FALSE(commands[i]->redo(plain));
        EXPECT_FALSE(commands[i]->undo(plain));
        EXPECT_TRUE(commands[i]->redo(*m_layer)) << i;
        EXPECT_TRUE(commands[i]->undo(*m_layer)) << i;
    }
    Common::Gdal::Commands::GisUpdateProviderFeatureGeometryCommand empty(1, nullptr);
    EXPECT_FALSE(empty.redo(*m_layer));
}

TEST_F(GisLayerGdalVectorEditsTest, BeginAndRollbackClearTheTables)
{
    ASSERT_TRUE(m_layer->deleteProviderFeatureEdit(1));
    ASSERT_TRUE(m_layer->setProviderFeatureGeometryEdit(2, point(1, 1)));
    ASSERT_TRUE(m_layer->rollbackEdit());
    EXPECT_FALSE(m_layer->isEditing());
    EXPECT_FALSE(m_layer->hasProviderEditChanges());

    ASSERT_TRUE(m_layer->beginEdit());
    ASSERT_TRUE(m_layer->deleteProviderFeatureEdit(1));
    m_layer->close();
    EXPECT_FALSE(m_layer->isEditing());
    EXPECT_TRUE(m_layer->hasProviderEditChanges()) << "close keeps them until the next beginEdit";
    m_layer->open();
    ASSERT_TRUE(m_layer->beginEdit());
    EXPECT_FALSE(m_layer->hasProviderEditChanges());
}

} // namespace
} // namespace Vantrel::Formats::Tests
