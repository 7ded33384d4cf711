// Text labels, attribute conversions and the hardened cases of the shape,
// layer and selection C functions, checked on the widget behind the handle.
#include "viewer/interop/VantrelViewer.h"

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/interop/TextShapes.h"
#include "viewer/interop/ViewerJsonConversions.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <climits>
#include <cmath>
#include <limits>

using namespace Vantrel::Viewer;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisExtent;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Viewer::Interop::TextShapeOptions;

namespace {

// A C-created viewer, destroyed through the C function.
class CViewer {
public:
    CViewer()
        : m_handle(VantrelViewer_Create(400, 300))
    {
    }
    ~CViewer() { VantrelViewer_Destroy(m_handle); }
    CViewer(const CViewer&) = delete;
    CViewer& operator=(const CViewer&) = delete;

    void* handle() const { return m_handle; }
    GisViewer& widget() const { return *static_cast<GisViewer*>(m_handle); }

private:
    void* m_handle;
};

QList<QLabel*> textLabels(const GisViewer& viewer)
{
    QList<QLabel*> labels;
    for (QLabel* label : viewer.findChildren<QLabel*>()) {
        if (label->property("VantrelTextShape").toBool())
            labels.append(label);
    }
    return labels;
}

void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(ViewerTextShapeFunctions, HostMarkupIsShownAsPlainText)
{
    CViewer viewer;
    viewer.widget().setViewExtent(GisExtent(0, 0, 400, 300));
    const wchar_t* markup = L"<img src=\"file:///etc/passwd\"><a href=\"http://127.0.0.1:1/\">go</a>";
    ASSERT_TRUE(VantrelViewer_AddTextShape(viewer.handle(), 100, 100, markup, nullptr));
    const QList<QLabel*> labels = textLabels(viewer.widget());
    ASSERT_EQ(labels.size(), 1);
    QLabel* label = labels.front();
    EXPECT_EQ(label->text(), QString::fromWCharArray(markup));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);

    // Sized as the literal string, not as a rendered image and link.
    QLabel plain;
    plain.setTextFormat(Qt::PlainText);
    plain.setText(label->text());
    plain.setFont(label->font());
    plain.setStyleSheet(label->styleSheet());
    plain.adjustSize();
    EXPECT_EQ(label->size(), plain.size());
    QLabel rich;
    rich.setTextFormat(Qt::RichText);
    rich.setText(label->text());
    rich.setFont(label->font());
    rich.setStyleSheet(label->styleSheet());
    rich.adjustSize();
    EXPECT_NE(label->size(), rich.size());

    const QPointF centre = viewer.widget().worldToScreen(GisShapePoint(100, 100));
    EXPECT_EQ(label->x(), int(std::lround(centre.x() - label->width() / 2.0)));
    EXPECT_EQ(label->y(), int(std::lround(centre.y() - label->height() / 2.0)));
    EXPECT_FALSE(label->isHidden());
}

TEST(ViewerTextShapeFunctions, HiddenWhileTheWorldPointDoesNotMapThenFollowsTheView)
{
    CViewer viewer; // no layers, no view: nothing maps yet
    ASSERT_TRUE(VantrelViewer_AddTextShape(viewer.handle(), 50, 50, L"Quay", L"{}"));
    QPointer<QLabel> label = textLabels(viewer.widget()).value(0);
    ASSERT_FALSE(label.isNull());
    EXPECT_TRUE(label->isHidden());
    viewer.widget().setViewExtent(GisExtent(0, 0, 400, 300));
    EXPECT_FALSE(label->isHidden());
    const int before = label->x();
    viewer.widget().setViewExtent(GisExtent(-100, 0, 300, 300));
    EXPECT_EQ(label->x(), before + 100);
}

TEST(ViewerTextShapeFunctions, ClearShapesRemovesLabelsAndShapesButNoLayer)
{
    CViewer viewer;
    const double points[] = {10, 10, 20, 20};
    ASSERT_EQ(VantrelViewer_AddPointLayer(viewer.handle(), nullptr, points, 2, nullptr), 0);
    ASSERT_TRUE(VantrelViewer_AddTextShape(viewer.handle(), 10, 10, L"a", nullptr));
    ASSERT_TRUE(VantrelViewer_AddPointShape(viewer.handle(), 10, 10, nullptr));
    QPointer<QLabel> label = textLabels(viewer.widget()).value(0);
    auto* other = new QLabel(QStringLiteral("not a text shape"), &viewer.widget());
    QPointer<QLabel> kept = other;
    VantrelViewer_ClearShapes(viewer.handle());
    EXPECT_TRUE(label->isHidden());
    runDeferredDeletes();
    EXPECT_TRUE(label.isNull());
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(viewer.widget().shapeCount(), 0);
    EXPECT_EQ(viewer.widget().layerCount(), 1);
}

TEST(ViewerTextShapeFunctions, OptionsGiveFontPaddingAndValidatedColours)
{
    CViewer viewer;
    ASSERT_TRUE(VantrelViewer_AddTextShape(viewer.handle(), 1, 1, L"x",
                                           L"{\"padding\":-3,\"fontSize\":0.5,\"bold\":true,"
                                           L"\"textColor\":\"#80ff0000\",\"backgroundColor\":\"blue\"}"));
    ASSERT_TRUE(VantrelViewer_AddTextShape(viewer.handle(), 1, 1, L"y",
                                           L"{\"padding\":4,\"fontSize\":\"big\",\"bold\":1,"
                                           L"\"textColor\":\"red; background:url(http://127.0.0.1:1/)\","
                                           L"\"backgroundColor\":\"nonsense\"}"));
    const QList<QLabel*> labels = textLabels(viewer.widget());
    ASSERT_EQ(labels.size(), 2);
    const QLabel* first = labels.at(0)->text() == QStringLiteral("x") ? labels.at(0) : labels.at(1);
    const QLabel* second = first == labels.at(0) ? labels.at(1) : labels.at(0);
    EXPECT_DOUBLE_EQ(first->font().pointSizeF(), 1.0);
    EXPECT_EQ(first->font().weight(), QFont::Bold);
    EXPECT_EQ(first->styleSheet(), QStringLiteral("QLabel { color:#80FF0000; background:#FF0000FF; padding:0px; }"));
    EXPECT_DOUBLE_EQ(second->font().pointSizeF(), 10.0);
    EXPECT_EQ(second->font().weight(), QFont::Normal);
    EXPECT_EQ(second->styleSheet(), QStringLiteral("QLabel { color:#FFFFFFFF; background:transparent; padding:4px; }"));
}

TEST(ViewerTextShapeFunctions, OptionTable)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QJsonObject options;
        double fontSize;
        int padding;
    };
    const Case cases[] = {
        {QJsonObject(), 10.0, 0},
        {QJsonObject{{QStringLiteral("fontSize"), 12.5}, {QStringLiteral("padding"), 2}}, 12.5, 2},
        {QJsonObject{{QStringLiteral("fontSize"), infinity}, {QStringLiteral("padding"), infinity}}, 10.0, 0},
        {QJsonObject{{QStringLiteral("fontSize"), -infinity}, {QStringLiteral("padding"), -infinity}}, 10.0, 0},
        {QJsonObject{{QStringLiteral("fontSize"), nan}, {QStringLiteral("padding"), nan}}, 10.0, 0},
        {QJsonObject{{QStringLiteral("fontSize"), -4}, {QStringLiteral("padding"), 2.5}}, 1.0, 0},
        {QJsonObject{{QStringLiteral("padding"), 1e12}}, 10.0, 0},
        {QJsonObject{{QStringLiteral("padding"), 1}}, 10.0, 1},
    };
    for (const Case& c : cases) {
        const TextShapeOptions options = TextShapeOptions::fromJson(c.options);
        EXPECT_DOUBLE_EQ(options.fontSize, c.fontSize);
        EXPECT_EQ(options.padding, c.padding);
    }
    EXPECT_EQ(TextShapeOptions().styleSheet(),
              QStringLiteral("QLabel { color:#FFFFFFFF; background:#00000000; padding:0px; }"));
}

TEST(ViewerTextShapeFunctions, OutOfRangeFontSizeTextTakesTheDefault)
{
    CViewer viewer;
    // Qt's reader turns an overflowing literal into an infinite number.
    if (VantrelViewer_AddTextShape(viewer.handle(), 1, 1, L"x", L"{\"fontSize\":1e999}")) {
        const QList<QLabel*> labels = textLabels(viewer.widget());
        ASSERT_EQ(labels.size(), 1);
        EXPECT_DOUBLE_EQ(labels.front()->font().pointSizeF(), 10.0);
    }
}

TEST(ViewerShapeFunctions, PointShapeWithANonFiniteCoordinateIsRefused)
{
    CViewer viewer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(VantrelViewer_AddPointShape(viewer.handle(), nan, 1, nullptr));
    EXPECT_FALSE(VantrelViewer_AddPointShape(viewer.handle(), 1, nan, nullptr));
    EXPECT_FALSE(VantrelViewer_AddPointShape(viewer.handle(), infinity, 1, nullptr));
    EXPECT_FALSE(VantrelViewer_AddPointShape(viewer.handle(), 1, -infinity, nullptr));
    EXPECT_EQ(viewer.widget().shapeCount(), 0);
    EXPECT_TRUE(VantrelViewer_AddPointShape(viewer.handle(), 1, 2, nullptr));
    EXPECT_EQ(viewer.widget().shapeCount(), 1);
}

TEST(ViewerShapeFunctions, AttributeValuesKeepTheirTwoConversions)
{
    CViewer viewer;
    const double points[] = {1, 2};
    ASSERT_EQ(VantrelViewer_AddAttributedPointLayer(viewer.handle(), L"Attributed", points, 1,
                                                    L"[{\"n\":5,\"d\":2.5,\"z\":null,\"s\":\"t\"}]", nullptr, 4326),
              0);
    const auto* layer = dynamic_cast<const GisLayerVector*>(viewer.widget().mapLayerAt(0));
    ASSERT_NE(layer, nullptr);
    const QHash<QString, QVariant> row = layer->attributesForRow(0);
    EXPECT_EQ(row.value(QStringLiteral("n")).typeId(), QMetaType::LongLong);
    EXPECT_EQ(row.value(QStringLiteral("d")).typeId(), QMetaType::Double);
    EXPECT_EQ(row.value(QStringLiteral("s")).toString(), QStringLiteral("t"));
    EXPECT_TRUE(layer->attributeDefinitions().isEmpty());
    EXPECT_EQ(layer->coordinateSystem() != nullptr, true);

    // The polygon shapes read through the viewer's attribute reader: a double.
    bool ok = false;
    const auto attributes = Interop::parseAttributesJson(L"{\"n\":5}", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(attributes.value(QStringLiteral("n")).typeId(), QMetaType::Double);

    wchar_t buffer[128];
    ASSERT_GT(VantrelViewer_GetLayerFeatureAttributesJson(viewer.handle(), 0, 0, buffer, 128), 2);
    EXPECT_EQ(QString::fromWCharArray(buffer), QStringLiteral(R"({"d":2.5,"n":5,"s":"t","z":null})"));
}

TEST(ViewerSelectionFunctions, RectangleReachingPastTheIntRangeIsClipped)
{
    CViewer viewer;
    const double points[] = {10, 10};
    ASSERT_EQ(VantrelViewer_AddPointLayer(viewer.handle(), nullptr, points, 1, nullptr), 0);
    viewer.widget().setViewExtent(GisExtent(0, 0, 400, 300));
    struct Case {
        int x, y, width, height;
    };
    const Case cases[] = {
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {INT_MAX - 1, 0, 2, 300},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {0, INT_MAX - 10, 400, INT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VantrelViewer_SelectFeaturesInScreenRect(viewer.handle(), c.x, c.y, c.width, c.height, 1), 0);
    // From far left of the widget to far right: the point at screen (10, 290) is inside.
    EXPECT_EQ(VantrelViewer_SelectFeaturesInScreenRect(viewer.handle(), -1000, 0, INT_MAX, 400, 0), 1);
    EXPECT_EQ(VantrelViewer_SelectFeaturesInScreenRect(viewer.handle(), 0, 0, 400, 300, 2), 0);
}
