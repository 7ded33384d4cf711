#include "core/layers/layers/GisAddShapeCommand.h"
#include "core/layers/layers/GisDeleteShapeCommand.h"
#include "core/layers/layers/GisLayerVector.h"
#include "core/layers/layers/GisUpdateShapeAttributesCommand.h"
#include "core/layers/layers/GisUpdateShapeGeometryCommand.h"

#include "LayerTestShapes.h"

#include <gtest/gtest.h>

using namespace LayerTestShapes;
using namespace Vantrel::Core::Layers::Commands;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapeType;

namespace {

class EditTestVectorLayer : public GisLayerVector {
public:
    using GisLayerVector::removeShapeById;
};

// Names in row order, joined by commas.
QString namesOf(const GisLayerVector& layer)
{
    QStringList names;
    for (const GisShape* s : layer.items())
        names.append(s->attributes().value(QStringLiteral("name")).toString());
    return names.join(QLatin1Char(','));
}

QList<int> idsOf(const GisLayerVector& layer)
{
    QList<int> ids;
    for (const GisShape* s : layer.items())
        ids.append(s->id());
    return ids;
}

QHash<QString, QVariant> nameMap(const QString& name)
{
    return {{QStringLiteral("name"), name}};
}

} // namespace

TEST(GisLayerVectorEdit, CommandTexts)
{
    EXPECT_EQ(GisAddShapeCommand(nullptr).text(), QStringLiteral("Add shape"));
    EXPECT_EQ(GisDeleteShapeCommand(1).text(), QStringLiteral("Delete shape"));
    EXPECT_EQ(GisUpdateShapeAttributesCommand(1, {}).text(), QStringLiteral("Update shape attributes"));
    EXPECT_EQ(GisUpdateShapeGeometryCommand(1, nullptr).text(), QStringLiteral("Update shape geometry"));
}

TEST(GisLayerVectorEdit, OutsideEditModeNothingHappens)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    layer->addShape(square(0, 0, 1));
    const auto revision = layer->contentRevision();
    EXPECT_FALSE(layer->addShapeEdit(square(5, 5, 1)));
    EXPECT_FALSE(layer->deleteShapeEdit(1));
    EXPECT_FALSE(layer->setShapeAttributesEdit(1, nameMap(QStringLiteral("x"))));
    EXPECT_FALSE(layer->setShapeGeometryEdit(1, square(7, 7, 1)));
    EXPECT_FALSE(layer->executeEditCommand(std::make_unique<GisDeleteShapeCommand>(1)));
    EXPECT_FALSE(layer->undoEdit());
    EXPECT_FALSE(layer->redoEdit());
    EXPECT_FALSE(layer->canUndoEdit());
    EXPECT_EQ(layer->count(), 1);
    EXPECT_EQ(layer->contentRevision(), revision);
    EXPECT_TRUE(layer->getShape(1)->attributes().isEmpty());
}

TEST(GisLayerVectorEdit, SessionWithUndoRedoAndRollback)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("edit"), GisShapeType::Polygon, GisExtent());
    layer->addShape(named(square(0, 0, 1), QStringLiteral("base")));
    ASSERT_TRUE(layer->beginEdit());
    EXPECT_FALSE(layer->isDirty());

    auto revision = layer->contentRevision();
    auto expectGrowth = [&](const char* step) {
        EXPECT_GT(layer->contentRevision(), revision) << step;
        revision = layer->contentRevision();
    };

    ASSERT_TRUE(layer->addShapeEdit(square(2, 0, 1), nameMap(QStringLiteral("a"))));
    expectGrowth("add a");
    EXPECT_TRUE(layer->isDirty());
    ASSERT_TRUE(layer->addShapeEdit(named(square(4, 0, 1), QStringLiteral("b"))));
    expectGrowth("add b");
    ASSERT_TRUE(layer->addShapeEdit(named(square(6, 0, 1), QStringLiteral("c"))));
    expectGrowth("add c");
    EXPECT_EQ(idsOf(*layer), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(namesOf(*layer), QStringLiteral("base,a,b,c"));

    ASSERT_TRUE(layer->deleteShapeEdit(3));
    expectGrowth("delete b");
    EXPECT_EQ(namesOf(*layer), QStringLiteral("base,a,c"));
    EXPECT_EQ(idsOf(*layer), (QList<int>{1, 2, 3}));

    ASSERT_TRUE(layer->undoEdit());
    expectGrowth("undo delete");
    EXPECT_EQ(namesOf(*layer), QStringLiteral("base,a,b,c"));
    EXPECT_EQ(idsOf(*layer), (QList<int>{1, 2, 3, 4}));
    EXPECT_TRUE(layer->canRedoEdit());

    ASSERT_TRUE(layer->redoEdit());
    expectGrowth("redo delete");
    EXPECT_EQ(namesOf(*layer), QStringLiteral("base,a,c"));
    EXPECT_FALSE(layer->canRedoEdit());

    ASSERT_TRUE(layer->setShapeAttributesEdit(3, nameMap(QStringLiteral("c2"))));
    expectGrowth("attributes");
    EXPECT_EQ(namesOf(*layer), QStringLiteral("base,a,c2"));

    ASSERT_TRUE(layer->setShapeGeometryEdit(1, named(square(50, 50, 2), QStringLiteral("moved"))));
    expectGrowth("geometry");
    EXPECT_EQ(layer->getShape(1)->extent().xMin(), 50.0);
    EXPECT_EQ(layer->getShape(1)->id(), 1);
    EXPECT_EQ(layer->query(GisExtent(49, 49, 53, 53)).size(), 1);
    EXPECT_TRUE(layer->isDirty());

    ASSERT_TRUE(layer->rollbackEdit());
    expectGrowth("rollback");
    EXPECT_FALSE(layer->isEditing());
    EXPECT_FALSE(layer->isDirty());
    EXPECT_FALSE(layer->canUndoEdit());
    EXPECT_EQ(namesOf(*layer), QStringLiteral("base"));
    EXPECT_EQ(idsOf(*layer), (QList<int>{1}));
    EXPECT_EQ(layer->getShape(1)->extent().xMin(), 0.0);
    EXPECT_EQ(layer->query(GisExtent(49, 49, 53, 53)).size(), 0);
    EXPECT_EQ(layer->query(GisExtent(-1, -1, 10, 10)).size(), 1);
}

TEST(GisLayerVectorEdit, UndoRedoAdd)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    layer->addShape(named(square(0, 0, 1), QStringLiteral("x")));
    ASSERT_TRUE(layer->beginEdit());
    ASSERT_TRUE(layer->addShapeEdit(named(square(3, 3, 1), QStringLiteral("y"))));
    ASSERT_TRUE(layer->undoEdit());
    EXPECT_EQ(layer->count(), 1);
    EXPECT_FALSE(layer->isDirty());
    EXPECT_TRUE(layer->isEditing());
    ASSERT_TRUE(layer->redoEdit());
    EXPECT_EQ(namesOf(*layer), QStringLiteral("x,y"));
    EXPECT_EQ(layer->getShape(2)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("y"));
    EXPECT_FALSE(layer->canRedoEdit());
    EXPECT_TRUE(layer->isDirty());

    // A new command after an undo empties the redo stack.
    ASSERT_TRUE(layer->undoEdit());
    EXPECT_TRUE(layer->canRedoEdit());
    ASSERT_TRUE(layer->addShapeEdit(square(9, 9, 1)));
    EXPECT_FALSE(layer->canRedoEdit());
}

TEST(GisLayerVectorEdit, DeleteFirstAndUndo)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    ASSERT_TRUE(layer->beginEdit());
    layer->addShapeEdit(named(square(0, 0, 1), QStringLiteral("first")));
    layer->addShapeEdit(named(square(2, 2, 1), QStringLiteral("second")));
    ASSERT_TRUE(layer->deleteShapeEdit(1));
    EXPECT_EQ(layer->getShape(1)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("second"));
    ASSERT_TRUE(layer->undoEdit());
    EXPECT_EQ(namesOf(*layer), QStringLiteral("first,second"));
    EXPECT_EQ(idsOf(*layer), (QList<int>{1, 2}));
    EXPECT_TRUE(layer->commitEdit());
    EXPECT_EQ(layer->count(), 2);
    EXPECT_FALSE(layer->isEditing());
    EXPECT_FALSE(layer->canUndoEdit());
}

TEST(GisLayerVectorEdit, RefusedCommandsAreNotRecorded)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("pts"), GisShapeType::Point, GisExtent());
    layer->addShape(point(1, 1));
    ASSERT_TRUE(layer->beginEdit());
    const auto revision = layer->contentRevision();
    EXPECT_FALSE(layer->setShapeAttributesEdit(99, nameMap(QStringLiteral("x"))));
    EXPECT_FALSE(layer->setShapeGeometryEdit(1, square(0, 0, 1)));
    EXPECT_FALSE(layer->setShapeGeometryEdit(99, point(0, 0)));
    EXPECT_FALSE(layer->setShapeGeometryEdit(1, nullptr));
    EXPECT_FALSE(layer->deleteShapeEdit(99));
    EXPECT_FALSE(layer->addShapeEdit(nullptr));
    EXPECT_FALSE(layer->executeEditCommand(nullptr));
    EXPECT_FALSE(layer->canUndoEdit());
    EXPECT_FALSE(layer->isDirty());
    EXPECT_EQ(layer->contentRevision(), revision);
    EXPECT_EQ(layer->getShape(1)->shapeType(), GisShapeType::Point);
}

TEST(GisLayerVectorEdit, GeometryCommandUndoesAndRedoesRepeatedly)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Point, GisExtent());
    layer->addShape(named(point(1, 1), QStringLiteral("p")));
    ASSERT_TRUE(layer->beginEdit());
    ASSERT_TRUE(layer->setShapeGeometryEdit(1, named(point(5, 5), QStringLiteral("p"))));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(layer->undoEdit());
        EXPECT_EQ(static_cast<GisShapePoint*>(layer->getShape(1))->x(), 1.0);
        ASSERT_TRUE(layer->redoEdit());
        EXPECT_EQ(static_cast<GisShapePoint*>(layer->getShape(1))->x(), 5.0);
        EXPECT_EQ(layer->getShape(1)->attributes().value(QStringLiteral("name")).toString(), QStringLiteral("p"));
    }
}

TEST(GisLayerVectorEdit, AttributeCommandKeepsOriginalOldValues)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Point, GisExtent());
    layer->addShape(named(point(1, 1), QStringLiteral("orig")));
    ASSERT_TRUE(layer->beginEdit());
    ASSERT_TRUE(layer->setShapeAttributesEdit(1, nameMap(QStringLiteral("new"))));
    ASSERT_TRUE(layer->undoEdit());
    ASSERT_TRUE(layer->redoEdit());
    ASSERT_TRUE(layer->undoEdit());
    EXPECT_EQ(namesOf(*layer), QStringLiteral("orig"));

    GisUpdateShapeAttributesCommand command(1, nameMap(QStringLiteral("copy")));
    EXPECT_FALSE(command.undo(*layer)); // never executed
    GisUpdateShapeAttributesCommand copy(command);
    EXPECT_TRUE(copy.redo(*layer));
    EXPECT_EQ(namesOf(*layer), QStringLiteral("copy"));
    EXPECT_TRUE(copy.undo(*layer));
    EXPECT_EQ(namesOf(*layer), QStringLiteral("orig"));
}

TEST(GisLayerVectorEdit, HistoryBrokenAroundItFailsAndKeepsEditMode)
{
    EditTestVectorLayer layer;
    layer.open();
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.addShapeEdit(named(square(0, 0, 1), QStringLiteral("a"))));
    ASSERT_TRUE(layer.deleteShapeEdit(1));
    ASSERT_TRUE(layer.addShapeEdit(named(square(2, 0, 1), QStringLiteral("b"))));
    // Undo of the last add takes b out; then b's position 0 is taken away around the history.
    ASSERT_TRUE(layer.undoEdit());
    ASSERT_TRUE(layer.addShapeEdit(named(square(4, 0, 1), QStringLiteral("c"))));
    ASSERT_TRUE(layer.removeShapeById(1)); // c is gone behind the history's back
    EXPECT_FALSE(layer.undoEdit());        // the add of c cannot find its shape
    EXPECT_TRUE(layer.canUndoEdit());
    EXPECT_FALSE(layer.rollbackEdit());
    EXPECT_TRUE(layer.isEditing());
    EXPECT_TRUE(layer.commitEdit());
    EXPECT_FALSE(layer.canUndoEdit());
}

TEST(GisLayerVectorEdit, DeleteKeepsShapeWhenPositionIsGone)
{
    EditTestVectorLayer layer;
    layer.open();
    layer.addShape(named(square(0, 0, 1), QStringLiteral("a")));
    layer.addShape(named(square(2, 0, 1), QStringLiteral("b")));
    ASSERT_TRUE(layer.beginEdit());
    ASSERT_TRUE(layer.deleteShapeEdit(2));  // recorded position 1
    ASSERT_TRUE(layer.removeShapeById(1));  // the layer is now empty: position 1 no longer exists
    EXPECT_FALSE(layer.undoEdit());
    EXPECT_EQ(layer.count(), 0);
    layer.addShape(named(square(9, 9, 1), QStringLiteral("z")));
    ASSERT_TRUE(layer.undoEdit()); // the command kept b and can put it back now
    EXPECT_EQ(namesOf(layer), QStringLiteral("z,b"));
}

TEST(GisLayerVectorEdit, ClosingLeavesHistoryUntilNextBegin)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("a"), GisShapeType::Polygon, GisExtent());
    ASSERT_TRUE(layer->beginEdit());
    ASSERT_TRUE(layer->addShapeEdit(square(0, 0, 1)));
    layer->close();
    EXPECT_FALSE(layer->isEditing());
    EXPECT_FALSE(layer->undoEdit());
    layer->open();
    ASSERT_TRUE(layer->beginEdit());
    EXPECT_FALSE(layer->canUndoEdit());
    EXPECT_EQ(layer->count(), 1);
}
