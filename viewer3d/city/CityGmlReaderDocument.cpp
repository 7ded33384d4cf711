// The document parse: root and envelope checks, the walk, the merge of
// polygons reached more than once, and the appearance target checks.
#include "viewer3d/city/CityGmlNamespaces.h"
#include "viewer3d/city/CityGmlReader.h"
#include "viewer3d/city/CityGmlText.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace Vantrel3D::citygml_detail {
namespace {

bool isGml(const Node& node, const char* localName)
{
    return node.namespaceUri == kGmlNamespace && node.localName == QLatin1String(localName);
}

std::vector<double> corner(const Node& node)
{
    if (!node.children.empty())
        refuse("Invalid CityModel envelope corner");
    const QStringList parts = whitespaceParts(node.text);
    if (parts.size() != 3)
        refuse("CityModel envelope requires three ordinates");
    std::vector<double> values(3);
    for (int i = 0; i < 3; ++i) {
        if (!finiteNumber(parts.at(i), values[static_cast<std::size_t>(i)]))
            refuse("Invalid CityModel envelope ordinate");
    }
    return values;
}

// The document srsDimension the envelope declares ("3"), or empty.
QString envelopeDimension(const Node& root)
{
    const Node* envelope = nullptr;
    for (const Node& child : root.children) {
        if (!isGml(child, "boundedBy"))
            continue;
        if (envelope != nullptr || child.children.size() != 1 || !isGml(child.children.front(), "Envelope"))
            refuse("Invalid or duplicate CityModel envelope");
        envelope = &child.children.front();
    }
    if (envelope == nullptr || envelope->srsDimension.isEmpty())
        return {};
    if (envelope->srsDimension != QLatin1String("3") || envelope->srsName.trimmed().isEmpty())
        refuse("CityModel envelope requires explicit 3D CRS context");
    if (!root.srsDimension.isEmpty() && root.srsDimension != envelope->srsDimension)
        refuse("Conflicting CityModel coordinate dimensions");
    if (envelope->children.size() != 2 || !isGml(envelope->children[0], "lowerCorner")
        || !isGml(envelope->children[1], "upperCorner"))
        refuse("Invalid CityModel envelope corners");
    const std::vector<double> lower = corner(envelope->children[0]);
    const std::vector<double> upper = corner(envelope->children[1]);
    for (int i = 0; i < 3; ++i) {
        if (lower[static_cast<std::size_t>(i)] > upper[static_cast<std::size_t>(i)])
            refuse("Reversed CityModel envelope bounds");
    }
    return QStringLiteral("3");
}

QString themed(const QString& theme, const QString& rest)
{
    return QString::number(theme.size()) + QLatin1Char(':') + theme + rest;
}

} // namespace

CityGmlDocument Reader::parseDocument()
{
    for (;;) {
        if (xml.atEnd())
            refuse("Missing CityGML root");
        poll();
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            refuse("CityGML DTD/entities are unsupported");
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    const Node root = readNode(0);
    if (root.namespaceUri != kCoreNamespace || root.localName != QLatin1String("CityModel"))
        refuse("Only CityGML 2.0 CityModel is supported");
    while (!xml.atEnd()) {
        poll();
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            refuse("CityGML DTD/entities are unsupported");
    }
    if (xml.hasError())
        refuse("Malformed CityGML XML");
    const QString dimension = envelopeDimension(root);
    idContexts.reserve(ids.size());
    indexIdContexts(root, {}, {}, dimension);
    CityGmlDocument document;
    walk(root, WalkContext {{}, {}, {}, dimension, {}, {}, -1, {}}, document);
    mergeSurfaces(document);
    checkTargets(document);
    if (document.objects.empty() || document.surfaces.empty())
        refuse("No supported CityGML building surfaces");
    return document;
}

void Reader::mergeSurfaces(CityGmlDocument& document)
{
    // Kept records are moved down in place: a record only ever merges into
    // one kept before it, so `kept` never passes the record being read.
    std::vector<CityGmlSurface>& surfaces = document.surfaces;
    std::size_t kept = 0;
    QSet<QPair<std::uint64_t, std::uint64_t>> solidUses;
    QHash<QPair<QString, int>, std::size_t> byPatch;
    QHash<QString, std::size_t> byPolygon;
    QHash<std::uint64_t, std::size_t> byOrdinal;
    for (std::size_t index = 0; index < surfaces.size(); ++index) {
        CityGmlSurface& record = surfaces[index];
        poll();
        if (record.shellIndex >= 0) {
            if (record.solidOrdinal == 0 || record.solidTraversal == 0 || record.sourceOrdinal == 0)
                refuse("Missing CityGML solid traversal identity");
            const QPair<std::uint64_t, std::uint64_t> use(record.solidTraversal, record.sourceOrdinal);
            if (solidUses.contains(use))
                refuse("Duplicate CityGML polygon in a Solid traversal");
            solidUses.insert(use);
        }
        std::size_t* earlier = nullptr;
        const std::size_t next = kept;
        if (!record.surfaceId.isEmpty() && record.patchIndex >= 0) {
            const QPair<QString, int> key(record.surfaceId, record.patchIndex);
            earlier = byPatch.contains(key) ? &byPatch[key] : (byPatch.insert(key, next), nullptr);
        } else if (!record.polygonId.isEmpty()) {
            earlier = byPolygon.contains(record.polygonId) ? &byPolygon[record.polygonId]
                                                            : (byPolygon.insert(record.polygonId, next), nullptr);
        } else {
            if (record.sourceOrdinal == 0)
                refuse("Missing CityGML source node identity");
            earlier = byOrdinal.contains(record.sourceOrdinal) ? &byOrdinal[record.sourceOrdinal]
                                                               : (byOrdinal.insert(record.sourceOrdinal, next), nullptr);
        }
        if (earlier == nullptr) {
            if (kept != index)
                surfaces[kept] = std::move(record);
            ++kept;
            continue;
        }
        CityGmlSurface& e = surfaces[*earlier];
        for (const QString& id : record.multiGeometryIds) {
            if (!e.multiGeometryIds.contains(id))
                e.multiGeometryIds.append(id);
        }
        for (const QString& id : record.compositeSurfaceIds) {
            if (!e.compositeSurfaceIds.contains(id))
                e.compositeSurfaceIds.append(id);
        }
        if (e.objectId != record.objectId || e.lod != record.lod)
            refuse("Ambiguous CityGML shared polygon owner/LoD");
        if (e.shellIndex >= 0 && record.shellIndex >= 0
            && (e.solidOrdinal != record.solidOrdinal || e.shellIndex != record.shellIndex))
            refuse("Duplicate CityGML polygon in distinct Solid shells");
        if (!e.semanticType.isEmpty() && !record.semanticType.isEmpty()
            && (e.semanticType != record.semanticType || e.semanticId != record.semanticId))
            refuse("Conflicting CityGML polygon semantics");
        if (!record.semanticType.isEmpty()) {
            e.semanticType = record.semanticType;
            e.semanticId = record.semanticId;
        }
        if (record.shellIndex >= 0) {
            e.solidId = record.solidId;
            e.shellIndex = record.shellIndex;
            e.solidOrdinal = record.solidOrdinal;
            e.solidTraversal = record.solidTraversal;
        }
    }
    surfaces.erase(surfaces.begin() + static_cast<std::ptrdiff_t>(kept), surfaces.end());
}

void Reader::checkTargets(CityGmlDocument& document)
{
    // The indices below serve only the appearance checks.
    if (document.materials.empty() && document.textures.empty())
        return;
    QHash<QString, QString> parents;
    for (const CityGmlObject& object : document.objects)
        parents.insert(object.id, object.parentId);
    QHash<QString, std::vector<std::size_t>> targets;
    for (std::size_t i = 0; i < document.surfaces.size(); ++i) {
        const CityGmlSurface& surface = document.surfaces[i];
        QStringList ids = surface.compositeSurfaceIds;
        ids.append(surface.patchIndex >= 0 ? surface.surfaceId : surface.polygonId);
        for (const QString& id : ids) {
            if (!id.isEmpty())
                targets[id].push_back(i);
        }
    }
    const auto ownerReaches = [&](const QString& owner, std::size_t surface) {
        if (owner.isEmpty())
            return true;
        QString id = document.surfaces[surface].objectId;
        for (int step = 0; step <= 64; ++step) {
            if (id.isEmpty())
                return false;
            if (id == owner)
                return true;
            id = parents.value(id);
        }
        return false;
    };

    QSet<QString> materialKeys;
    QSet<QString> materialSurfaceKeys;
    for (const CityGmlMaterial& material : document.materials) {
        for (const QString& target : material.targets) {
            poll();
            const auto found = targets.constFind(target);
            if (found == targets.constEnd())
                refuse("CityGML material target is not a loaded surface");
            const QString key = themed(material.theme, target);
            if (materialKeys.contains(key))
                refuse("Conflicting CityGML material targets in theme");
            materialKeys.insert(key);
            for (std::size_t s : found.value()) {
                if (!ownerReaches(material.owner, s))
                    refuse("CityGML local material targets a different object");
                const QString surfaceKey = themed(material.theme, QString::number(s));
                if (materialSurfaceKeys.contains(surfaceKey))
                    refuse("Overlapping CityGML material targets in theme are unsupported");
                materialSurfaceKeys.insert(surfaceKey);
            }
        }
    }

    QSet<QString> textureSurfaceKeys;
    QSet<QString> textureTargetKeys;
    for (const CityGmlTexture& texture : document.textures) {
        for (const CityGmlTextureTarget& target : texture.targets) {
            poll();
            const auto found = targets.constFind(target.surface);
            if (found == targets.constEnd())
                refuse("Missing CityGML texture surface target");
            std::vector<std::size_t> indices = found.value();
            std::sort(indices.begin(), indices.end());
            QSet<QString> used;
            for (std::size_t s : indices) {
                if (!ownerReaches(texture.owner, s))
                    refuse("CityGML texture targets another object");
                const QString surfaceKey = themed(texture.theme, QString::number(s));
                if (textureSurfaceKeys.contains(surfaceKey))
                    refuse("Overlapping CityGML texture targets in theme are unsupported");
                textureSurfaceKeys.insert(surfaceKey);
                const CityGmlSurface& surface = document.surfaces[s];
                QSet<QString> ringsOfSurface;
                for (std::size_t r = 0; r < surface.rings.size(); ++r) {
                    const QString ringId = surface.ringIds.value(static_cast<qsizetype>(r));
                    if (ringId.isEmpty() || ringsOfSurface.contains(ringId) || !target.ringUvs.contains(ringId)
                        || target.ringUvs.value(ringId).size() != static_cast<qsizetype>(surface.rings[r].size()))
                        refuse("CityGML ring UV count/identity mismatch");
                    ringsOfSurface.insert(ringId);
                    used.insert(ringId);
                }
            }
            if (target.ringUvs.size() != used.size())
                refuse("CityGML texture must map exactly every target ring");
            const QString key = themed(texture.theme, target.surface);
            if (textureTargetKeys.contains(key))
                refuse("Conflicting CityGML texture targets");
            textureTargetKeys.insert(key);
        }
    }
}

} // namespace Vantrel3D::citygml_detail
