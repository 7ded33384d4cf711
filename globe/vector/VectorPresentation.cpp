#include "globe/vector/VectorPresentation.h"

#include "globe/vector/VectorCellViewMaterializer.h"
#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorAttributeFields.h"
#include "globe/vector/VectorCategories.h"
#include "globe/vector/VectorLabels.h"
#include "globe/vector/VectorPolygonFillPass.h"
#include "globe/vector/VectorProgress.h"

#include <QColor>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int maxCategoryColors = 256;
constexpr int defaultLabelSize = 13;

const QString fillKey = QStringLiteral("fill");
const QString labelsKey = QStringLiteral("labels");
const QString categoryFieldKey = QStringLiteral("categoryField");
const QString labelFieldKey = QStringLiteral("labelField");
const QString labelSizeKey = QStringLiteral("labelSize");
const QString labelColorKey = QStringLiteral("labelColor");
const QString baseColorKey = QStringLiteral("baseColor");
const QString categoriesKey = QStringLiteral("categories");

bool cancelled(const std::atomic<bool>* cancel, QString& error)
{
    if (cancel && cancel->load()) {
        error = cancelledText();
        return true;
    }
    return false;
}

// The layer's own colour: vertex 0 of its current mesh, or the colour a new
// vertex has.
QColor layerColor(const VectorRenderMesh& mesh)
{
    const GlobeRenderVertex<GlobeVectorVertexTag> vertex
        = mesh.vertices.vertexCount > 0 ? mesh.vertices.vertexAt(0) : GlobeRenderVertex<GlobeVectorVertexTag>{};
    return QColor(vertex.color[0], vertex.color[1], vertex.color[2]);
}

// A style colour: absent or not a text gives `fallback`; an invalid text an
// invalid colour.
QColor styleColor(const QJsonObject& style, const QString& key, const QColor& fallback)
{
    const QJsonValue value = style.value(key);
    return value.isString() ? QColor(value.toString()) : fallback;
}

// The layer's field names are listed (once) only when the style names a field:
// listing them walks every attribute row.
bool validFieldName(const QJsonObject& style, const QString& key, const VectorImportResult& result,
    std::optional<QList<QString>>& fields)
{
    if (!style.contains(key)) {
        return true;
    }
    const QJsonValue value = style.value(key);
    if (!value.isString()) {
        return false;
    }
    const QString name = value.toString();
    if (name.isEmpty()) {
        return true;
    }
    if (!fields) {
        fields = vectorFields(result);
    }
    return fields->contains(name);
}

// Checks every key in its fixed order; on success rewrites "baseColor" to
// the parsed colour's name and returns the base and label colours.
bool validateStyle(QJsonObject& style, const VectorImportResult& result, const VectorRenderMesh& mesh, QColor& base,
    QColor& label, QString& error)
{
    for (const QString& key : {fillKey, labelsKey}) {
        if (style.contains(key) && !style.value(key).isBool()) {
            error = QStringLiteral("Invalid vector display flag.");
            return false;
        }
    }
    std::optional<QList<QString>> fields;
    if (!validFieldName(style, categoryFieldKey, result, fields) || !validFieldName(style, labelFieldKey, result, fields)) {
        error = QStringLiteral("Selected attribute field is unavailable.");
        return false;
    }
    if (style.contains(labelSizeKey)) {
        const QJsonValue size = style.value(labelSizeKey);
        if (!size.isDouble() || !(size.toDouble() >= 8.0 && size.toDouble() <= 32.0)) {
            error = QStringLiteral("Label size must be between 8 and 32 pixels.");
            return false;
        }
    }
    if (style.contains(categoriesKey)) {
        const QJsonValue categories = style.value(categoriesKey);
        if (!categories.isObject()) {
            error = QStringLiteral("Invalid category colors.");
            return false;
        }
        const QJsonObject members = categories.toObject();
        if (members.size() > maxCategoryColors) {
            error = QStringLiteral("At most 256 category colors are supported.");
            return false;
        }
        for (auto member = members.constBegin(); member != members.constEnd(); ++member) {
            if (!member.value().isString() || !QColor(member.value().toString()).isValid()) {
                error = QStringLiteral("Invalid category color.");
                return false;
            }
        }
    }
    base = styleColor(style, baseColorKey, layerColor(mesh));
    label = styleColor(style, labelColorKey, QColor(Qt::white));
    if (!base.isValid() || !label.isValid()) {
        error = QStringLiteral("Invalid vector color.");
        return false;
    }
    style.insert(baseColorKey, base.name());
    return true;
}

void recolor(VectorRenderMesh& mesh, std::uint64_t first, std::uint64_t count, const QColor& colour)
{
    mesh.vertices.recolor(first, count, static_cast<float>(colour.redF()), static_cast<float>(colour.greenF()),
        static_cast<float>(colour.blueF()));
}

// Colours the fill mesh: one colour, or the colour of each range's category
// with the base colour between ranges. Later ranges win where they overlap.
bool colourMesh(VectorRenderMesh& mesh, const VectorImportResult& result, const QJsonObject& style,
    const QColor& base, bool uniformColor, const std::atomic<bool>* cancel, QString& error)
{
    const std::uint64_t count = mesh.vertices.vertexCount;
    const QString field = style.value(categoryFieldKey).toString();
    if (field.isEmpty()) {
        if (cancelled(cancel, error)) {
            return false;
        }
        if (uniformColor) {
            mesh.style.packedColor = std::uint32_t(base.red()) | std::uint32_t(base.green()) << 8
                | std::uint32_t(base.blue()) << 16 | 0xffu << 24;
        } else {
            recolor(mesh, 0, count, base);
        }
        return true;
    }
    const QJsonObject categories = style.value(categoriesKey).toObject();
    std::uint64_t painted = 0;
    for (const auto& range : std::as_const(mesh.features)) {
        if (cancelled(cancel, error)) {
            return false;
        }
        const std::uint64_t start = std::min<std::uint64_t>(range.firstVertex, count);
        if (start > painted) {
            recolor(mesh, painted, start - painted, base);
        }
        const std::uint64_t length = std::min<std::uint64_t>(range.vertexCount, count - start);
        recolor(mesh, start, length, vectorFeatureColor(field, base, result, categories, range.featureKey));
        painted = std::max(painted, start + length);
    }
    if (painted < count) {
        recolor(mesh, painted, count - painted, base);
    }
    return true;
}

int labelPixelSize(const QJsonObject& style)
{
    const double size = style.value(labelSizeKey).toDouble(defaultLabelSize);
    return std::trunc(size) == size ? static_cast<int>(size) : defaultLabelSize;
}

} // namespace

bool applyVectorPresentation(VectorImportResult& result, QJsonObject style, QString& error,
    const std::atomic<bool>* cancel, VectorLabelBudget budget, VectorPresentationMode mode, bool uniformColor)
{
    if (result.cellView && mode == VectorPresentationMode::Build) {
        const VectorCellViewMaterializer materialize = vectorCellViewMaterializer();
        if (!materialize) {
            error = QStringLiteral("Cell views cannot be materialised.");
            return false;
        }
        VectorImportResult materialized;
        if (!materialize(result, materialized, error)
            || !applyVectorPresentation(materialized, style, error, cancel, budget, mode, uniformColor)) {
            return false;
        }
        result = std::move(materialized);
        return true;
    }
    if (!result.mesh
        || (result.mesh->vertices.vertexCount == 0 && !result.sourceOnly && mode != VectorPresentationMode::StyleOnly)) {
        error = QStringLiteral("Layer has no geometry.");
        return false;
    }
    QColor base;
    QColor labelColour;
    if (!validateStyle(style, result, *result.mesh, base, labelColour, error)) {
        return false;
    }
    const bool labels = style.value(labelsKey).toBool();
    const QString labelField = style.value(labelFieldKey).toString();
    if (mode == VectorPresentationMode::StyleOnly && labels && labelField.isEmpty()) {
        error = QStringLiteral("Select a label field.");
        return false;
    }
    if (result.sourceOnly || mode == VectorPresentationMode::StyleOnly) {
        result.style = style;
        result.presentationPending = !result.sourceOnly;
        result.labelMesh.reset();
        return true;
    }
    if (!ensureVectorAttributes(result, vectorStyleFields(style), error, cancel)) {
        return false;
    }

    try {
        const std::shared_ptr<VectorRenderMesh> baseMesh = result.baseMesh ? result.baseMesh : result.mesh;
        auto fill = std::make_shared<VectorRenderMesh>(*baseMesh); // vertex blocks shared until recoloured
        fill->style = result.mesh->style;
        fill->style.packedColor = 0;
        if (!colourMesh(*fill, result, style, base, uniformColor, cancel, error)) {
            return false;
        }
        if (style.value(fillKey).toBool()) {
            static const std::atomic<bool> neverCancelled{false};
            const VectorFillContext context{fill.get(), style.value(categoryFieldKey).toString(), base,
                style.value(categoriesKey).toObject()};
            const std::vector<VectorPolygon>& polygons = result.lodPolygons.empty() ? result.polygons : result.lodPolygons;
            if (!runVectorPolygonFillPass(result, polygons, cancel ? *cancel : neverCancelled, error, context)) {
                return false;
            }
        }
        auto labelMesh = std::make_shared<VectorRenderMesh>();
        labelMesh->vertices.adoptCallback(fill->vertices);
        labelMesh->origin = fill->origin;
        labelMesh->style.opacity = fill->style.opacity;
        if (labels) {
            if (labelField.isEmpty()) {
                error = QStringLiteral("Select a label field.");
                return false;
            }
            if (!runVectorLabelPass(result, *baseMesh, *fill, *labelMesh, labelField, labelPixelSize(style),
                    labelColour, budget, cancel, error)) {
                return false;
            }
        }
        result.baseMesh = baseMesh;
        result.mesh = std::move(fill);
        result.labelMesh = std::move(labelMesh);
        result.style = style;
        result.presentationPending = false;
        return true;
    } catch (const std::runtime_error& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
}

} // namespace Vantrel3D::GlobeRuntime
