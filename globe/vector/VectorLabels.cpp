#include "globe/vector/VectorLabels.h"

#include "globe/vector/VectorMeshInstances.h"
#include "globe/vector/VectorProgress.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSet>

#include <cmath>
#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int maxLabelCharacters = 80;
constexpr int maxLabelPixels = 320;
constexpr int labelPadding = 4;
constexpr float anchorGap = 8.0f;
constexpr int visibleAlpha = 100;
constexpr int fillLightness = 80;
constexpr std::int8_t labelKind = 4;

QColor haloColor()
{
    return QColor(0x17, 0x25, 0x30);
}

Vec3 worldVertex(const VectorRenderMesh& mesh, std::uint64_t index)
{
    const auto vertex = mesh.vertices.vertexAt(index);
    return {mesh.origin.x + vertex.position[0], mesh.origin.y + vertex.position[1], mesh.origin.z + vertex.position[2]};
}

// `v` scaled to unit length; zero stays zero.
Vec3 unit(Vec3 v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0) {
        return {};
    }
    return {v.x / length, v.y / length, v.z / length};
}

void accumulate(Vec3& sum, const Vec3& v)
{
    sum.x += v.x;
    sum.y += v.y;
    sum.z += v.z;
}

// HSL lightness of an unpremultiplied pixel, as QColor::lightness gives it.
int lightness(QRgb pixel)
{
    return QColor::fromRgba(pixel).lightness();
}

// Label mesh ranges the fill pass appended, by feature key: the base mesh's
// vertices come first, so fill ranges start at or after its end.
QHash<QString, QList<qsizetype>> fillRangesByKey(const VectorRenderMesh& fill, std::uint64_t baseVertices)
{
    QHash<QString, QList<qsizetype>> ranges;
    for (qsizetype i = 0; i < fill.features.size(); ++i) {
        if (fill.features[i].firstVertex >= baseVertices) {
            ranges[fill.features[i].featureKey].append(i);
        }
    }
    return ranges;
}

// The anchor of a filled polygon: the centre, on the sphere, of the fill
// triangle nearest the direction of the feature's mean vertex. `anchor` is
// kept when no fill range exists.
void fillAnchor(const VectorRenderMesh& base, const VectorRenderMesh::FeatureRecord& range,
    const VectorRenderMesh& fill, const QList<qsizetype>& fillRanges, Vec3& anchor)
{
    const std::uint64_t baseCount = base.vertices.vertexCount;
    Vec3 sum;
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(range.firstVertex) + range.vertexCount, baseCount);
    for (std::uint64_t i = range.firstVertex; i < end; ++i) {
        accumulate(sum, worldVertex(base, i));
    }
    const Vec3 d = unit(sum);
    double best = 1e100;
    const std::uint64_t fillCount = fill.vertices.vertexCount;
    for (const qsizetype index : fillRanges) {
        const auto& f = fill.features[index];
        const std::uint64_t last = std::uint64_t(f.firstVertex) + f.vertexCount;
        for (std::uint64_t t = f.firstVertex; t + 2 < last && t + 2 < fillCount; t += 3) {
            Vec3 corners;
            accumulate(corners, worldVertex(fill, t));
            accumulate(corners, worldVertex(fill, t + 1));
            accumulate(corners, worldVertex(fill, t + 2));
            const Vec3 c = unit(corners);
            const double dx = c.x - d.x;
            const double dy = c.y - d.y;
            const double dz = c.z - d.z;
            const double distance = dx * dx + dy * dy + dz * dz;
            if (distance < best) {
                best = distance;
                anchor = c;
            }
        }
    }
}

} // namespace

void appendVectorLabel(VectorRenderMesh& mesh, Vec3 anchor, QString text, int pixelSize, QColor color)
{
    text = text.simplified().left(maxLabelCharacters);
    if (text.isEmpty()) {
        return;
    }
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, maxLabelPixels);
    const int width = metrics.horizontalAdvance(shown) + 2 * labelPadding;
    const int height = metrics.height() + 2 * labelPadding;

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addText(labelPadding, metrics.ascent() + labelPadding, font, shown);
        painter.setPen(QPen(haloColor(), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::white);
        painter.drawPath(path);
        painter.fillPath(path, Qt::white);
    }

    const std::uint64_t start = mesh.vertices.vertexCount;
    const float yOffset = static_cast<float>(-2 * labelPadding - metrics.height()) * 0.5f;
    GlobeRenderVertex<GlobeVectorVertexTag> vertex;
    vertex.position = {static_cast<float>(anchor.x - mesh.origin.x), static_cast<float>(anchor.y - mesh.origin.y),
        static_cast<float>(anchor.z - mesh.origin.z)};
    vertex.kind = labelKind;
    const auto bytesOf = [](const QColor& c) {
        return std::array<std::uint8_t, 3>{
            unitFloatToByte(c.redF()), unitFloatToByte(c.greenF()), unitFloatToByte(c.blueF())};
    };
    const auto glyphBytes = bytesOf(color);
    const auto haloBytes = bytesOf(haloColor());
    const auto corner = [&](float x, float y) {
        vertex.offset = {x, y, 0.0f};
        mesh.vertices.appendVertex(vertex);
    };
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto visible = [&](int x) { return qAlpha(line[x]) >= visibleAlpha; };
        const auto glyph = [&](int x) { return lightness(qUnpremultiply(line[x])) > fillLightness; };
        int x = 0;
        while (x < width) {
            if (!visible(x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            const bool fillRun = glyph(x0);
            int x1 = x0 + 1;
            while (x1 < width && visible(x1) && glyph(x1) == fillRun) {
                ++x1;
            }
            vertex.color = fillRun ? glyphBytes : haloBytes;
            const float left = static_cast<float>(x0) + anchorGap;
            const float right = static_cast<float>(x1) + anchorGap;
            const float top = static_cast<float>(y) + yOffset;
            const float bottom = static_cast<float>(y + 1) + yOffset;
            corner(left, top);
            corner(right, top);
            corner(right, bottom);
            corner(left, top);
            corner(right, bottom);
            corner(left, bottom);
            x = x1;
        }
    }
    const std::uint64_t end = mesh.vertices.vertexCount;
    mesh.labelRecords.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
        QRectF(anchorGap, yOffset, width, height), shown});
    mesh.primaryVertexCount = static_cast<std::uint32_t>(end);
}

bool runVectorLabelPass(const VectorImportResult& result, const VectorRenderMesh& base, const VectorRenderMesh& fill,
    VectorRenderMesh& labels, const QString& field, int pixelSize, const QColor& color,
    const VectorLabelBudget& budget, const std::atomic<bool>* cancel, QString& error)
{
    const std::uint64_t baseCount = base.vertices.vertexCount;
    const QHash<QString, QList<qsizetype>> fillRanges = fillRangesByKey(fill, baseCount);
    QSet<QString> seen;
    for (const auto& range : base.features) {
        if (cancel && cancel->load()) {
            error = cancelledText();
            return false;
        }
        if (seen.contains(range.featureKey)) {
            continue;
        }
        seen.insert(range.featureKey);

        const auto row = result.attributes.constFind(range.featureKey);
        if (row == result.attributes.cend()) {
            continue;
        }
        const QVariant value = row->value(field);
        const QString text = value.isNull() ? QString() : value.toString();
        if (text.trimmed().isEmpty()) {
            continue;
        }
        if (labels.labelRecords.size() >= budget.maxLabels
            || labels.vertices.vertexCount >= budget.maxLabelVertices) {
            return true;
        }
        const std::uint64_t middle = std::uint64_t(range.firstVertex) + 3 * (range.vertexCount / 6);
        if (middle >= baseCount) {
            continue;
        }
        Vec3 anchor = worldVertex(base, middle);
        const auto filled = fillRanges.constFind(range.featureKey);
        if (filled != fillRanges.cend()) {
            fillAnchor(base, range, fill, *filled, anchor);
        }

        VectorRenderMesh label;
        label.origin = labels.origin;
        label.vertices = SharedVertexArray<GlobeRenderVertex<GlobeVectorVertexTag>>(labels.vertices.callbackSnapshot());
        appendVectorLabel(label, anchor, text, pixelSize, color);
        const std::uint64_t used = labels.vertices.vertexCount;
        if (label.vertices.vertexCount > budget.maxLabelVertices - used) {
            return true;
        }
        for (auto record : label.labelRecords) {
            record.firstVertex += static_cast<std::uint32_t>(used);
            labels.labelRecords.push_back(std::move(record));
        }
        labels.vertices.append(label.vertices);
        labels.primaryVertexCount = static_cast<std::uint32_t>(labels.vertices.vertexCount);
    }
    return true;
}

} // namespace Vantrel3D::GlobeRuntime
