// Text labels, attribute conversions and the hardened cases of the shape,
// layer and selection C functions, checked on the widget behind the handle.
#include "viewer/interop/VantrelViewer.h"

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/layers/layers/GisLayerVector.h"
#include "viewer/data/FeatureHitTestResult.h"
#include "viewer/interop/TextShapes.h"
#include "viewer/interop/ViewerJsonConversions.h"
#include "viewer/widget/GisViewer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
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

namespace {

// The hit object as Qt's own JSON classes write it.
QByteArray hitThroughQt(const FeatureSources::FeatureHitTestResult& hit)
{
    const auto number = [](double value) {
        return std::isfinite(value) ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
    };
    QJsonObject object;
    object.insert(QStringLiteral("isValid"), hit.isValid());
    object.insert(QStringLiteral("layerIndex"), hit.layerIndex);
    object.insert(QStringLiteral("layerName"), hit.layer ? hit.layer->name() : QString());
    object.insert(QStringLiteral("shapeId"), hit.shape ? hit.shape->id() : -1);
    object.insert(QStringLiteral("shapeType"), hit.shape ? static_cast<int>(hit.shape->shapeType()) : 0);
    object.insert(QStringLiteral("featureId"), hit.featureId);
    object.insert(QStringLiteral("isProviderFeature"), hit.fromFeatureSource);
    object.insert(QStringLiteral("worldPoint"),
                  QJsonObject{{QStringLiteral("x"), number(hit.point.x())}, {QStringLiteral("y"), number(hit.point.y())}});
    QJsonObject extent;
    if (hit.shape) {
        const GisExtent e = hit.shape->extent();
        extent = QJsonObject{{QStringLiteral("xMin"), number(e.xMin())}, {QStringLiteral("yMin"), number(e.yMin())},
                             {QStringLiteral("xMax"), number(e.xMax())}, {QStringLiteral("yMax"), number(e.yMax())}};
    }
    object.insert(QStringLiteral("extent"), extent);
    QJsonObject attributes;
    const auto values = hit.attributes();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        attributes.insert(it.key(), !it.value().isValid() || it.value().isNull() ? QJsonValue(QJsonValue::Null)
                                                                                  : QJsonValue::fromVariant(it.value()));
    }
    object.insert(QStringLiteral("attributes"), attributes);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(ViewerHitJson, WrittenByteForByteAsQtWritesIt)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("Quay \"north\" \\ \u00e9"),
                                                Vantrel::Core::Shapes::GisShapeType::Polygon, GisExtent());
    Vantrel::Core::Shapes::GisShapePolygon polygon;
    polygon.parts().append({GisShapePoint(0.1, -0.0), GisShapePoint(1e300, 2), GisShapePoint(3, 1e-7)});
    const QList<QVariant> values = {
        QVariant(5),
        QVariant(qlonglong(1) << 40),
        QVariant(-9007199254740993LL),
        QVariant(0.1),
        QVariant(5.0),
        QVariant(-0.0),
        QVariant(1e300),
        QVariant(123456789012.5),
        QVariant(std::nan("")),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(true),
        QVariant(false),
        QVariant(QStringLiteral("q\" b\\ \n\t\b\f\r") + QChar(1) + QChar(0x1f) + QChar(0x7f)
                 + QStringLiteral(" \u00e9 \u6f22 /")),
        QVariant(QString::fromUcs4(U"\U0001F600")),
        QVariant(QString(QChar(0xD800))),
        QVariant(QString()),
        QVariant(),
        QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
        QVariant(QVariantMap{{QStringLiteral("k"), 1}}),
        QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC)),
        QVariant(4000000000u),
        QVariant(0.1f),
        QVariant(QByteArray("raw")),
    };
    const QStringList keys = {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("Z"),
                              QString(), QStringLiteral("k\"q"), QStringLiteral("_1")};
    for (int i = 0; i < values.size(); ++i) {
        auto shape = std::make_unique<Vantrel::Core::Shapes::GisShapePolygon>(polygon);
        for (int k = 0; k < keys.size(); ++k)
            shape->attributes().insert(keys.at(k), values.at((i + k) % values.size()));
        FeatureSources::FeatureHitTestResult hit;
        hit.layer = layer.get();
        hit.shape = shape.get();
        hit.featureId = i - 1;
        hit.layerIndex = i;
        hit.fromFeatureSource = i % 2 == 0;
        hit.point = i % 3 == 0 ? GisShapePoint() : GisShapePoint(0.1 * i, -1e21 * i);
        Vantrel::Core::Shapes::GisShape* raw = shape.get();
        hit.attributeProvider = [raw] { return raw->attributes(); };
        QByteArray fast;
        Interop::appendHitJson(fast, hit);
        EXPECT_EQ(fast, hitThroughQt(hit)) << "case " << i;
        EXPECT_EQ(Interop::hitListJson({hit, FeatureSources::FeatureHitTestResult()}),
                  "[" + hitThroughQt(hit) + "," + hitThroughQt(FeatureSources::FeatureHitTestResult()) + "]");
    }
    EXPECT_EQ(Interop::hitListJson({}), "[]");
}
