// The walk over features and geometry of a CityGML tree, and ring reading.
#include "viewer3d/city/CityGmlNamespaces.h"
#include "viewer3d/city/CityGmlReader.h"
#include "viewer3d/city/CityGmlText.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Vantrel3D::citygml_detail {
namespace {

constexpr std::uint64_t kMaximumVisits = 400000;
constexpr int kMaximumNesting = 32;
constexpr std::size_t kMaximumRawPolygons = 100000;
constexpr std::uint64_t kMaximumPositions = 1000000;

bool is(const Node& node, QLatin1String namespaceUri, const char* localName)
{
    return node.namespaceUri == namespaceUri && node.localName == QLatin1String(localName);
}

bool isGml(const Node& node, const char* localName)
{
    return is(node, kGmlNamespace, localName);
}

bool oneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name == QLatin1String(candidate))
            return true;
    }
    return false;
}

bool isBuildingObject(const Node& node)
{
    return node.namespaceUri == kBuildingNamespace
        && oneOf(node.localName,
            {"Building", "BuildingPart", "BuildingInstallation", "IntBuildingInstallation", "BuildingFurniture", "Room",
                "Window", "Door"});
}

bool isBoundarySurface(const Node& node)
{
    return node.namespaceUri == kBuildingNamespace
        && oneOf(node.localName,
            {"RoofSurface", "WallSurface", "GroundSurface", "ClosureSurface", "OuterCeilingSurface", "OuterFloorSurface",
                "InteriorWallSurface", "CeilingSurface", "FloorSurface"});
}

bool isInteriorSurface(const QString& name)
{
    return oneOf(name, {"InteriorWallSurface", "CeilingSurface", "FloorSurface"});
}

bool isPlainGml(const Node& node)
{
    return node.namespaceUri == kGmlNamespace
        && oneOf(node.localName,
            {"boundedBy", "Envelope", "lowerCorner", "upperCorner", "name", "MultiSurface", "CompositeSurface",
                "surfaceMember", "Polygon", "exterior", "interior", "LinearRing", "posList", "pos", "pointProperty",
                "Point", "description"});
}

bool isSurfaceGeometry(const Node& node)
{
    return node.namespaceUri == kGmlNamespace
        && oneOf(node.localName, {"Polygon", "Surface", "TriangulatedSurface", "PolyhedralSurface", "CompositeSurface"});
}

bool isMemberGeometry(const Node& node)
{
    return isSurfaceGeometry(node)
        || (node.namespaceUri == kGmlNamespace && oneOf(node.localName, {"MultiSurface", "MultiGeometry", "Solid", "MultiSolid"}));
}

// The suffix of an LoD property as a string shared by every context that
// holds it.
QString propertySuffix(QStringView suffix)
{
    static const QString known[] = {
        QStringLiteral("MultiSurface"), QStringLiteral("Solid"), QStringLiteral("Geometry")};
    for (const QString& text : known) {
        if (suffix == text)
            return text;
    }
    return suffix.toString();
}

// "lod[0-4]" + one of `suffixes`: the digit and the suffix, or empty.
bool lodName(const Node& node, std::initializer_list<const char*> suffixes, QString* digit = nullptr,
    QString* suffix = nullptr)
{
    const QString& name = node.localName;
    if (node.namespaceUri != kBuildingNamespace || name.size() < 5 || !name.startsWith(QLatin1String("lod"))
        || name.at(3) < QLatin1Char('0') || name.at(3) > QLatin1Char('4'))
        return false;
    const QStringView rest = QStringView(name).mid(4);
    for (const char* candidate : suffixes) {
        if (rest == QLatin1String(candidate)) {
            if (digit)
                *digit = lodDigitText(name.at(3));
            if (suffix)
                *suffix = propertySuffix(rest);
            return true;
        }
    }
    return false;
}

bool isLodProperty(const Node& node)
{
    return lodName(node, {"MultiSurface", "Solid", "Geometry"});
}

bool isLodLink(const Node& node)
{
    return lodName(node, {"MultiSurface", "Geometry"});
}

bool isGeometryProperty(const Node& node)
{
    QString digit;
    return lodName(node, {"Geometry"}, &digit) && digit >= QLatin1String("2");
}

// A copy of `property` without its link whose only child is `target`.
Node linkedCopy(const Node& property, const Node& target, const QString& targetDimension)
{
    Node copy = property;
    copy.href.clear();
    copy.children.clear();
    copy.children.push_back(target);
    if (copy.children.front().srsDimension.isEmpty())
        copy.children.front().srsDimension = targetDimension;
    return copy;
}

} // namespace

QString Reader::ownerType(const WalkContext& context) const
{
    return context.owner.isEmpty() ? QString() : objectTypes.value(context.owner);
}

void Reader::applySrsName(const Node& element, CityGmlDocument& document)
{
    if (element.srsName.isEmpty())
        return;
    if (!document.srsName.isEmpty() && document.srsName != element.srsName)
        refuse("Mixed CityGML coordinate reference systems are unsupported");
    document.srsName = element.srsName;
}

const IdContext& Reader::linkTarget(const Node& node, const char* missingMessage) const
{
    const auto found = idContexts.constFind(node.href.mid(1));
    if (found == idContexts.constEnd())
        refuse(missingMessage);
    return found.value();
}

void Reader::walk(const Node& node, const WalkContext& inherited, CityGmlDocument& document)
{
    if (++visitCount > kMaximumVisits || depth >= kMaximumNesting)
        refuse("CityGML geometry traversal budget exceeded");
    ++depth;
    const qsizetype compositeDepth = compositeSurfaceIds.size();
    const qsizetype multiDepth = multiGeometryIds.size();
    poll();
    // Only a node's own srsDimension, features, boundary surfaces and LoD
    // properties change the context; any other node walks with its parent's.
    const bool linked = !node.href.isEmpty();
    const bool feature = !linked && isBuildingObject(node);
    const bool surface = !linked && !feature && isBoundarySurface(node);
    const bool property = !linked && !feature && !surface && isLodProperty(node);
    std::optional<WalkContext> own;
    if (feature || surface || property || !node.srsDimension.isEmpty()) {
        own.emplace(inherited);
        if (!node.srsDimension.isEmpty())
            own->srsDimension = node.srsDimension;
    }
    const WalkContext& context = own ? *own : inherited;
    applySrsName(node, document);
    if (linked) {
        followLink(node, context, document);
    } else {
        if (feature)
            object(node, *own, document);
        else if (surface)
            boundarySurface(node, *own);
        else if (property)
            lodProperty(node, *own, document);
        if (feature || surface || property || visit(node, context, document))
            childLoop(node, context, document);
    }
    compositeSurfaceIds.resize(compositeDepth);
    multiGeometryIds.resize(multiDepth);
    --depth;
}

void Reader::followLink(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    const IdContext& target = linkTarget(node, "Missing CityGML XLink target");
    const QString id = node.href.mid(1);
    const Node& targetNode = *target.node;
    const auto walkTarget = [&](const char* cycleMessage, const Node& what, const WalkContext& with) {
        if (activeLinks.contains(id))
            refuse(cycleMessage);
        activeLinks.insert(id);
        walk(what, with, document);
        activeLinks.remove(id);
    };
    WalkContext targetContext = context;
    targetContext.srsDimension = target.srsDimension;
    QString digit;
    QString suffix;
    if (lodName(node, {"MultiSurface", "Geometry"}, &digit, &suffix)) {
        const bool fits = suffix == QLatin1String("MultiSurface") ? isGml(targetNode, "MultiSurface")
                                                                   : isSurfaceGeometry(targetNode);
        if (!fits)
            refuse("CityGML LoD XLink target is incompatible with its property");
        if (target.owner != context.owner || target.lod != digit)
            refuse("CityGML LoD XLink must stay within the same object and LoD");
        walkTarget("Cyclic CityGML LoD XLink", linkedCopy(node, targetNode, target.srsDimension), context);
        return;
    }
    const bool sameObject = target.owner == context.owner && target.lod == context.lod;
    if (isGml(node, "geometryMember")) {
        if (context.property != QLatin1String("Geometry") || context.shellIndex != -1)
            refuse("CityGML geometryMember XLink requires installation/furniture geometry");
        if (!isMemberGeometry(targetNode))
            refuse("CityGML geometryMember XLink must target a supported surface or solid geometry");
        if (!sameObject)
            refuse("CityGML geometryMember XLink must stay within the same object and LoD");
        walkTarget("Cyclic CityGML geometryMember XLink", targetNode, targetContext);
        return;
    }
    if (isGml(node, "exterior") || isGml(node, "interior")) {
        if (context.shellIndex < 0
            || (context.property != QLatin1String("Solid") && context.property != QLatin1String("Geometry")))
            refuse("CityGML shell XLink requires a Solid boundary");
        if (!isGml(targetNode, "CompositeSurface"))
            refuse("CityGML shell XLink must target CompositeSurface");
        if (!sameObject)
            refuse("CityGML shell XLink must stay within the same object and LoD");
        walkTarget("Cyclic CityGML shell XLink", targetNode, targetContext);
        return;
    }
    const bool fits = isGml(node, "pointProperty") ? isGml(targetNode, "Point")
        : isGml(node, "solidMember")               ? isGml(targetNode, "Solid")
                                                   : isSurfaceGeometry(targetNode);
    if (!fits)
        refuse("CityGML XLink target type does not match its property");
    if (!sameObject)
        refuse("CityGML XLink must stay within the same object and LoD");
    walkTarget("Cyclic CityGML surface XLink", targetNode, targetContext);
}

bool Reader::visit(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    const QString& name = node.localName;
    if (node.namespaceUri == kAppearanceNamespace && oneOf(name, {"appearanceMember", "appearance"})) {
        readAppearance(node, document, context.owner);
        return false;
    }
    if (is(node, kReliefNamespace, "ReliefFeature")) {
        relief(node, context, document);
        return false;
    }
    if (node.namespaceUri == kCoreNamespace && oneOf(name, {"CityModel", "cityObjectMember"}))
        return true;
    if (node.namespaceUri == kBuildingNamespace
        && oneOf(name,
            {"interiorFurniture", "interiorBuildingInstallation", "roomInstallation", "interiorRoom", "opening",
                "outerBuildingInstallation", "boundedBy", "consistsOfBuildingPart"})) {
        featureProperty(node, context);
        return true;
    }
    if (node.namespaceUri == kGmlNamespace) {
        if (oneOf(name, {"Surface", "TriangulatedSurface", "PolyhedralSurface"})) {
            patches(node, context, document);
            return false;
        }
        if (name == QLatin1String("MultiGeometry")) {
            multiGeometry(node, context, document);
            return false;
        }
        if (name == QLatin1String("MultiSurface")) {
            multiSurface(node, context, document);
            return false;
        }
        if (name == QLatin1String("MultiSolid")) {
            multiSolid(node, context, document);
            return false;
        }
        if (name == QLatin1String("Solid")) {
            solid(node, context, document);
            return false;
        }
        if (name == QLatin1String("CompositeSurface")) {
            compositeSurface(node, context);
            return true;
        }
        if (name == QLatin1String("Polygon")) {
            polygon(node, context, document);
            return false;
        }
        if (isPlainGml(node))
            return true;
    }
    throw std::invalid_argument(
        (QStringLiteral("Unsupported CityGML element: {") + node.namespaceUri + QLatin1Char('}') + name).toStdString());
}

void Reader::object(const Node& node, WalkContext& context, CityGmlDocument& document)
{
    const QString& type = node.localName;
    if (node.gmlId.isEmpty())
        refuse("CityGML building requires gml:id");
    if (type != QLatin1String("Building") && context.owner.isEmpty())
        refuse("CityGML child feature requires an inline parent");
    const bool opening = type == QLatin1String("Window") || type == QLatin1String("Door");
    if (opening && context.semanticType.isEmpty())
        refuse("CityGML opening requires a boundary surface parent");
    CityGmlObject record;
    record.id = node.gmlId;
    record.type = type;
    record.parentId = context.owner;
    for (const Node& child : node.children) {
        if (isGml(child, "name"))
            record.name = child.text.trimmed();
    }
    record.attributes = objectAttributes(node);
    if (opening)
        record.parentSurfaceId = context.semanticId;
    document.objects.push_back(std::move(record));
    objectTypes.insert(node.gmlId, type);
    context = WalkContext {node.gmlId, {}, {}, context.srsDimension, {}, {}, -1, {}};
    if (opening) {
        context.semanticType = type;
        context.semanticId = node.gmlId;
    }
}

void Reader::boundarySurface(const Node& node, WalkContext& context)
{
    const QString owner = ownerType(context);
    if (owner == QLatin1String("BuildingFurniture"))
        refuse("BuildingFurniture boundary surfaces are unsupported");
    const bool interior = isInteriorSurface(node.localName);
    const bool roomOwner = owner == QLatin1String("Room") || owner == QLatin1String("IntBuildingInstallation");
    if (interior && !roomOwner)
        refuse("Interior surface requires a Room owner");
    if (roomOwner && !interior && node.localName != QLatin1String("ClosureSurface"))
        refuse("Unsupported Room boundary surface");
    context.semanticType = node.localName;
    context.semanticId = node.gmlId;
}

void Reader::featureProperty(const Node& node, const WalkContext& context)
{
    const QString& name = node.localName;
    if (oneOf(name, {"boundedBy", "consistsOfBuildingPart"}))
        return;
    const QString owner = ownerType(context);
    const bool oneChild = node.children.size() == 1 && node.children.front().namespaceUri == kBuildingNamespace;
    const QString child = oneChild ? node.children.front().localName : QString();
    const bool buildingOwner = owner == QLatin1String("Building") || owner == QLatin1String("BuildingPart");
    if (name == QLatin1String("interiorFurniture")) {
        if (!oneChild || owner != QLatin1String("Room") || child != QLatin1String("BuildingFurniture"))
            refuse("interiorFurniture requires one inline BuildingFurniture under Room");
    } else if (name == QLatin1String("interiorBuildingInstallation") || name == QLatin1String("roomInstallation")) {
        const bool ownerFits = name == QLatin1String("roomInstallation") ? owner == QLatin1String("Room") : buildingOwner;
        if (!oneChild || !ownerFits || child != QLatin1String("IntBuildingInstallation"))
            refuse("Interior installation requires one inline IntBuildingInstallation under the matching owner");
    } else if (name == QLatin1String("interiorRoom")) {
        if (!oneChild || !buildingOwner || child != QLatin1String("Room"))
            refuse("CityGML interiorRoom requires one inline Room under Building/BuildingPart");
    } else {
        if (context.owner.isEmpty() || !oneChild)
            refuse("Invalid CityGML child feature property");
        const bool fits = name == QLatin1String("opening")
            ? !context.semanticType.isEmpty() && (child == QLatin1String("Window") || child == QLatin1String("Door"))
            : child == QLatin1String("BuildingInstallation");
        if (!fits)
            refuse("Invalid CityGML opening/installation target");
    }
}

void Reader::lodProperty(const Node& node, WalkContext& context, const CityGmlDocument& document)
{
    QString digit;
    QString suffix;
    lodName(node, {"MultiSurface", "Solid", "Geometry"}, &digit, &suffix);
    context.lod = digit;
    context.property = suffix;
    const QString owner = ownerType(context);
    if (oneOf(owner, {"Room", "IntBuildingInstallation", "BuildingFurniture"}) && digit != QLatin1String("4"))
        refuse("CityGML Room geometry requires LoD4");
    if (owner == QLatin1String("IntBuildingInstallation") && context.semanticType.isEmpty()
        && suffix != QLatin1String("Geometry"))
        refuse("Interior installation requires lod4Geometry or semantic boundary surfaces");
    if (owner == QLatin1String("BuildingFurniture") && suffix != QLatin1String("Geometry"))
        refuse("BuildingFurniture requires lod4Geometry");
    if (suffix == QLatin1String("Geometry")) {
        const bool ownerFits = !document.objects.empty() && document.objects.back().id == context.owner
            && oneOf(document.objects.back().type, {"BuildingInstallation", "IntBuildingInstallation", "BuildingFurniture"});
        const bool childFits = node.children.size() == 1 && node.children.front().namespaceUri == kGmlNamespace
            && oneOf(node.children.front().localName,
                {"MultiSurface", "Solid", "CompositeSurface", "Polygon", "MultiSolid", "MultiGeometry", "Surface",
                    "TriangulatedSurface", "PolyhedralSurface"});
        if (!ownerFits || digit < QLatin1String("2") || !childFits)
            refuse("CityGML installation/furniture requires supported inline Polygon, MultiSurface, CompositeSurface, "
                   "Surface, Solid or MultiSolid geometry");
    }
    if (suffix == QLatin1String("Solid")
        && (context.owner.isEmpty() || !context.semanticType.isEmpty() || digit == QLatin1String("0")
            || node.children.size() != 1 || !isGml(node.children.front(), "Solid")))
        refuse("CityGML lod1-4Solid requires one inline building Solid");
}

void Reader::relief(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    if (!context.owner.isEmpty() || node.gmlId.isEmpty())
        refuse("ReliefFeature requires a top-level identity");
    const ReliefHeader header = readReliefHeader(node);
    document.objects.push_back(CityGmlObject {node.gmlId, QStringLiteral("ReliefFeature"), {}, header.name,
        QJsonObject {{QLatin1String("relief:lod"), header.lod.toInt()}}, {}});
    objectTypes.insert(node.gmlId, QStringLiteral("ReliefFeature"));
    int components = 0;
    for (const Node& component : node.children) {
        if (isGml(component, "name") || is(component, kReliefNamespace, "lod"))
            continue;
        if (!is(component, kReliefNamespace, "reliefComponent") || component.children.size() != 1 || ++components > 256)
            refuse("Unsupported relief component property");
        const Node& tinRelief = component.children.front();
        if (!is(tinRelief, kReliefNamespace, "TINRelief") || tinRelief.gmlId.isEmpty())
            refuse("Only inline TINRelief components are supported");
        const ReliefHeader tinHeader = readReliefHeader(tinRelief);
        if (tinHeader.lod != header.lod)
            refuse("Conflicting relief LoD");
        document.objects.push_back(CityGmlObject {tinRelief.gmlId, QStringLiteral("TINRelief"), node.gmlId,
            tinHeader.name, QJsonObject {{QLatin1String("relief:lod"), tinHeader.lod.toInt()}}, {}});
        objectTypes.insert(tinRelief.gmlId, QStringLiteral("TINRelief"));
        const Node* tin = nullptr;
        for (const Node& field : tinRelief.children) {
            if (isGml(field, "name") || is(field, kReliefNamespace, "lod"))
                continue;
            if (!is(field, kReliefNamespace, "tin") || tin != nullptr || field.children.size() != 1)
                refuse("Unsupported TINRelief field");
            tin = &field;
        }
        if (tin == nullptr || !isGml(tin->children.front(), "TriangulatedSurface"))
            refuse("TINRelief requires inline TriangulatedSurface");
        QString dimension = context.srsDimension;
        for (const Node* element : {&component, &tinRelief, tin}) {
            applySrsName(*element, document);
            if (!element->srsDimension.isEmpty())
                dimension = element->srsDimension;
        }
        walk(tin->children.front(),
            WalkContext {tinRelief.gmlId, {}, tinHeader.lod, dimension, {}, {}, -1, QStringLiteral("Geometry")},
            document);
    }
    if (components == 0)
        refuse("ReliefFeature requires a component");
}

void Reader::patches(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    const QString& container = node.localName;
    const char* listName = container == QLatin1String("Surface") ? "patches"
        : container == QLatin1String("TriangulatedSurface")      ? "trianglePatches"
                                                                 : "polygonPatches";
    if (context.owner.isEmpty() || context.lod.isEmpty() || node.children.size() != 1
        || !isGml(node.children.front(), listName))
        refuse("CityGML Surface requires patches; TriangulatedSurface requires trianglePatches; PolyhedralSurface "
               "requires polygonPatches");
    const Node& list = node.children.front();
    if (list.children.empty())
        refuse("CityGML Surface requires PolygonPatch or Triangle geometry");
    applySrsName(list, document);
    WalkContext patchContext = context;
    if (!list.srsDimension.isEmpty())
        patchContext.srsDimension = list.srsDimension;
    for (std::size_t k = 0; k < list.children.size(); ++k) {
        poll();
        const Node& patch = list.children[k];
        const QString& type = patch.localName;
        const bool allowed = container == QLatin1String("TriangulatedSurface") ? type == QLatin1String("Triangle")
            : container == QLatin1String("PolyhedralSurface")                 ? type == QLatin1String("PolygonPatch")
                                                                               : oneOf(type, {"PolygonPatch", "Triangle", "Rectangle"});
        if (patch.namespaceUri != kGmlNamespace || !allowed || !patch.gmlId.isEmpty())
            refuse("CityGML Surface requires anonymous patches of the type allowed by its container");
        const QString interpolation = patch.attributes.value(QLatin1String("{}interpolation")).toString();
        if (patch.attributes.contains(QLatin1String("{}interpolation")) && interpolation != QLatin1String("planar"))
            refuse("CityGML PolygonPatch requires planar interpolation");
        Node copy = patch;
        copy.localName = QStringLiteral("Polygon");
        const std::size_t before = document.surfaces.size();
        walk(copy, patchContext, document);
        if (document.surfaces.size() != before + 1)
            refuse("CityGML Surface requires PolygonPatch or Triangle geometry");
        CityGmlSurface& record = document.surfaces.back();
        if (type == QLatin1String("Triangle") && (record.rings.size() != 1 || record.rings.front().size() != 3))
            refuse("CityGML Triangle requires exactly three vertices and no interior rings");
        if (type == QLatin1String("Rectangle")) {
            if (record.rings.size() != 1 || record.rings.front().size() != 4)
                refuse("CityGML Rectangle requires exactly four vertices and no interior rings");
            const auto& p = record.rings.front();
            Vec3d e[4];
            double lengths[4];
            double longest = 0.0;
            for (int i = 0; i < 4; ++i) {
                const Vec3d& a = p[static_cast<std::size_t>(i)];
                const Vec3d& b = p[static_cast<std::size_t>((i + 1) % 4)];
                e[i] = Vec3d {b.x - a.x, b.y - a.y, b.z - a.z};
                lengths[i] = std::hypot(e[i].x, e[i].y, e[i].z);
                if (!std::isfinite(lengths[i]) || !(lengths[i] > 0.0))
                    refuse("CityGML Rectangle has a degenerate edge");
                longest = std::max(longest, lengths[i]);
            }
            const double t = 1e-8 * longest;
            const auto sumLength = [](const Vec3d& a, const Vec3d& b) { return std::hypot(a.x + b.x, a.y + b.y, a.z + b.z); };
            if (sumLength(e[0], e[2]) > t || sumLength(e[1], e[3]) > t)
                refuse("CityGML Rectangle requires opposite parallel edges");
            const double dot = (e[0].x * e[1].x + e[0].y * e[1].y + e[0].z * e[1].z) / (lengths[0] * lengths[1]);
            if (std::abs(dot) > 1e-8)
                refuse("CityGML Rectangle requires right angles");
        }
        record.surfaceId = node.gmlId;
        record.patchIndex = static_cast<int>(k);
        record.geometryType = container;
        record.patchType = type;
    }
}

void Reader::multiGeometry(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    if (!node.gmlId.isEmpty())
        multiGeometryIds.append(node.gmlId);
    if (context.property != QLatin1String("Geometry") || context.owner.isEmpty() || context.lod.isEmpty()
        || context.shellIndex != -1 || node.children.empty())
        refuse("CityGML MultiGeometry requires a nonempty installation/furniture LoD geometry");
    QSet<QString> walkedSolids;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        poll();
        const Node& member = node.children[i];
        const bool single = isGml(member, "geometryMember") && (!member.href.isEmpty() || member.children.size() == 1);
        const bool array = isGml(member, "geometryMembers") && member.href.isEmpty() && !member.children.empty()
            && i + 1 == node.children.size();
        if (!single && !array)
            refuse("CityGML MultiGeometry requires geometryMember entries followed by at most one nonempty inline "
                   "geometryMembers array");
        applySrsName(member, document);
        WalkContext memberContext = context;
        memberContext.solidId.clear();
        memberContext.shellIndex = -1;
        if (!member.href.isEmpty()) {
            const auto target = idContexts.constFind(member.href.mid(1));
            const bool solidTarget = target != idContexts.constEnd()
                && (isGml(*target->node, "Solid") || isGml(*target->node, "MultiSolid"));
            const QString id = member.href.mid(1);
            if (solidTarget && walkedSolids.contains(id))
                continue;
            walk(member, memberContext, document);
            if (solidTarget)
                walkedSolids.insert(id);
            continue;
        }
        if (!member.srsDimension.isEmpty())
            memberContext.srsDimension = member.srsDimension;
        for (const Node& geometry : member.children) {
            if (!isMemberGeometry(geometry))
                refuse("CityGML MultiGeometry requires a supported inline surface or solid geometry member");
            const bool solidKind = isGml(geometry, "Solid") || isGml(geometry, "MultiSolid");
            if (solidKind && !geometry.gmlId.isEmpty() && walkedSolids.contains(geometry.gmlId))
                continue;
            walk(geometry, memberContext, document);
            if (solidKind && !geometry.gmlId.isEmpty())
                walkedSolids.insert(geometry.gmlId);
        }
    }
}

void Reader::multiSurface(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    if (context.owner.isEmpty() || context.lod.isEmpty() || context.shellIndex != -1 || node.children.empty())
        refuse("CityGML MultiSurface requires a nonempty supported LoD");
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Node& member = node.children[i];
        const bool single = isGml(member, "surfaceMember");
        const bool array = isGml(member, "surfaceMembers") && i + 1 == node.children.size();
        if (!single && !array)
            refuse("CityGML MultiSurface requires surfaceMember entries followed by at most one surfaceMembers array");
        if ((single && member.href.isEmpty() && member.children.size() != 1)
            || (array && (!member.href.isEmpty() || member.children.empty())))
            refuse("CityGML surface member requires geometry");
        if (member.href.isEmpty()) {
            for (const Node& geometry : member.children) {
                if (!isSurfaceGeometry(geometry))
                    refuse("Unsupported CityGML MultiSurface member type");
            }
        }
    }
    for (const Node& member : node.children) {
        if (isGml(member, "surfaceMember")) {
            walk(member, context, document);
            continue;
        }
        applySrsName(member, document);
        WalkContext arrayContext = context;
        if (!member.srsDimension.isEmpty())
            arrayContext.srsDimension = member.srsDimension;
        for (const Node& geometry : member.children)
            walk(geometry, arrayContext, document);
    }
}

void Reader::multiSolid(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    if (context.property != QLatin1String("Geometry") || context.shellIndex != -1 || context.owner.isEmpty()
        || node.children.empty())
        refuse("CityGML MultiSolid requires a nonempty installation/furniture Geometry property");
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Node& member = node.children[i];
        const bool single = isGml(member, "solidMember") && (!member.href.isEmpty() || member.children.size() == 1);
        const bool array = isGml(member, "solidMembers") && member.href.isEmpty() && !member.children.empty()
            && i + 1 == node.children.size();
        if (!single && !array)
            refuse("CityGML MultiSolid requires solidMember entries followed by at most one nonempty solidMembers array");
        applySrsName(member, document);
    }
    QSet<QString> walked;
    WalkContext solidContext = context;
    solidContext.solidId.clear();
    solidContext.shellIndex = -1;
    for (const Node& member : node.children) {
        if (!member.href.isEmpty()) {
            const auto target = idContexts.constFind(member.href.mid(1));
            if (target == idContexts.constEnd() || !isGml(*target->node, "Solid"))
                refuse("Missing or invalid CityGML Solid XLink target");
            if (target->owner != context.owner || target->lod != context.lod)
                refuse("CityGML Solid XLink must stay within the same object and LoD");
            const QString id = member.href.mid(1);
            if (!walked.contains(id)) {
                walk(member, solidContext, document);
                walked.insert(id);
            }
            continue;
        }
        WalkContext memberContext = solidContext;
        if (!member.srsDimension.isEmpty())
            memberContext.srsDimension = member.srsDimension;
        for (const Node& geometry : member.children) {
            if (!isGml(geometry, "Solid"))
                refuse("CityGML solid member must contain Solid geometry");
            if (!geometry.gmlId.isEmpty() && walked.contains(geometry.gmlId))
                continue;
            walk(geometry, memberContext, document);
            if (!geometry.gmlId.isEmpty())
                walked.insert(geometry.gmlId);
        }
    }
}

void Reader::solid(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    const std::uint64_t savedOrdinal = solidOrdinal;
    const std::uint64_t savedTraversal = solidTraversal;
    solidOrdinal = node.ordinal;
    solidTraversal = ++solidCount;
    if ((context.property != QLatin1String("Solid") && context.property != QLatin1String("Geometry"))
        || context.owner.isEmpty() || context.shellIndex != -1 || node.children.empty())
        refuse("Invalid CityGML Solid context or missing exterior");
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const Node& boundary = node.children[i];
        const bool placed = i == 0 ? isGml(boundary, "exterior") : isGml(boundary, "interior");
        if (!placed || (boundary.href.isEmpty() && boundary.children.size() != 1))
            refuse("CityGML Solid requires one exterior followed by interiors");
        const Node* shell = nullptr;
        if (!boundary.href.isEmpty()) {
            const IdContext& target = linkTarget(boundary, "Missing CityGML shell XLink target");
            if (target.owner != context.owner || target.lod != context.lod)
                refuse("CityGML shell XLink must stay within the same object and LoD");
            shell = target.node;
        } else {
            shell = &boundary.children.front();
        }
        if (!isGml(*shell, "CompositeSurface") || shell->children.empty())
            refuse("CityGML Solid requires a nonempty CompositeSurface shell (inline or local XLink)");
        for (const Node& member : shell->children) {
            if (!isGml(member, "surfaceMember")
                || (member.href.isEmpty() && (member.children.size() != 1 || !isSurfaceGeometry(member.children.front()))))
                refuse("CityGML Solid shell requires Polygon or CompositeSurface members");
        }
        WalkContext shellContext = context;
        shellContext.solidId = node.gmlId;
        shellContext.shellIndex = static_cast<int>(i);
        walk(boundary, shellContext, document);
    }
    solidOrdinal = savedOrdinal;
    solidTraversal = savedTraversal;
}

void Reader::compositeSurface(const Node& node, const WalkContext& context)
{
    if (!node.gmlId.isEmpty() && !compositeSurfaceIds.contains(node.gmlId))
        compositeSurfaceIds.append(node.gmlId);
    if (context.shellIndex == -1 && context.property != QLatin1String("Geometry")
        && context.property != QLatin1String("MultiSurface"))
        refuse("CityGML CompositeSurface requires a supported surface or geometry context");
    if (node.children.empty())
        refuse("CityGML CompositeSurface requires surface members");
    for (const Node& member : node.children) {
        if (!isGml(member, "surfaceMember")
            || (member.href.isEmpty() && (member.children.size() != 1 || !isSurfaceGeometry(member.children.front()))))
            refuse("CityGML CompositeSurface requires Polygon or CompositeSurface members");
    }
}

void Reader::polygon(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    if (context.owner.isEmpty() || context.lod.isEmpty())
        refuse("CityGML polygon outside supported building LoD");
    if (document.surfaces.size() >= kMaximumRawPolygons)
        refuse("CityGML surface budget exceeded");
    // Polygons shared by XLink are usually reached twice (a solid and a
    // boundary surface); sizing the list once spares moving every record.
    if (document.surfaces.capacity() == 0)
        document.surfaces.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(2 * polygonElements, kMaximumRawPolygons)));
    CityGmlSurface record;
    record.objectId = context.owner;
    record.semanticType = context.semanticType;
    record.lod = context.lod;
    record.semanticId = context.semanticId;
    record.solidId = context.solidId;
    record.shellIndex = context.shellIndex;
    record.polygonId = node.gmlId;
    record.sourceOrdinal = node.ordinal;
    record.solidOrdinal = solidOrdinal;
    record.solidTraversal = solidTraversal;
    record.compositeSurfaceIds = compositeSurfaceIds;
    record.multiGeometryIds = multiGeometryIds;
    record.geometryType = QStringLiteral("Polygon");
    for (std::size_t k = 0; k < node.children.size(); ++k) {
        const Node& boundary = node.children[k];
        const bool placed = k == 0 ? isGml(boundary, "exterior") : isGml(boundary, "interior");
        if (!placed || (boundary.href.isEmpty() && boundary.children.size() != 1))
            refuse("Invalid CityGML polygon boundaries");
        QString dimension = boundary.srsDimension.isEmpty() ? context.srsDimension : boundary.srsDimension;
        Node linked;
        const Node* walked = &boundary;
        if (!boundary.href.isEmpty()) {
            const IdContext& target = linkTarget(boundary, "Missing CityGML ring XLink target");
            if (!isGml(*target.node, "LinearRing"))
                refuse("CityGML ring XLink must target LinearRing");
            if (target.owner != context.owner || target.lod != context.lod)
                refuse("CityGML ring XLink must stay within the same object and LoD");
            linked = linkedCopy(boundary, *target.node, target.srsDimension);
            dimension = target.srsDimension;
            walked = &linked;
        }
        const Node& ring = walked->children.front();
        record.ringIds.append(ring.gmlId);
        QString ringDimension = dimension;
        record.rings.push_back(readRing(ring, ringDimension, context.owner, context.lod));
        WalkContext boundaryContext = context;
        boundaryContext.srsDimension = dimension;
        walk(*walked, boundaryContext, document);
    }
    if (record.rings.empty())
        refuse("CityGML polygon requires exterior");
    document.surfaces.push_back(std::move(record));
}

void Reader::childLoop(const Node& node, const WalkContext& context, CityGmlDocument& document)
{
    for (const Node& child : node.children) {
        if (is(child, kReliefNamespace, "ReliefFeature") && !is(node, kCoreNamespace, "cityObjectMember"))
            refuse("ReliefFeature requires cityObjectMember");
        if (isGml(child, "pointProperty") && !isGml(node, "LinearRing"))
            refuse("CityGML pointProperty is supported only in LinearRing");
        if (isGml(child, "Point") && !isGml(node, "pointProperty"))
            refuse("CityGML Point requires a ring pointProperty");
        if (isGml(child, "MultiSolid") && !isGeometryProperty(node))
            refuse("CityGML MultiSolid requires a direct Geometry property");
        if (isGml(child, "CompositeSurface") && context.shellIndex == -1 && !isGeometryProperty(node)
            && !(isGml(node, "surfaceMember")
                && (context.property == QLatin1String("Geometry") || context.property == QLatin1String("MultiSurface"))))
            refuse("CityGML CompositeSurface requires a Geometry property or surface member");
        if (is(child, kBuildingNamespace, "BuildingFurniture") && !is(node, kBuildingNamespace, "interiorFurniture"))
            refuse("BuildingFurniture requires an interiorFurniture property");
        if (is(child, kBuildingNamespace, "IntBuildingInstallation")
            && !is(node, kBuildingNamespace, "interiorBuildingInstallation")
            && !is(node, kBuildingNamespace, "roomInstallation"))
            refuse("IntBuildingInstallation requires its matching property");
        if (is(child, kBuildingNamespace, "Room") && !is(node, kBuildingNamespace, "interiorRoom"))
            refuse("Room requires an interiorRoom property");

        if (isStandardField(child)) {
            const bool ownerFits = is(node, kCoreNamespace, "CityModel") || isBuildingObject(node) || isBoundarySurface(node);
            const bool buildingFieldFits = child.namespaceUri != kBuildingNamespace
                || (node.namespaceUri == kBuildingNamespace
                    && oneOf(node.localName,
                        {"Building", "BuildingPart", "BuildingInstallation", "IntBuildingInstallation",
                            "BuildingFurniture", "Room"}));
            if (!ownerFits || !buildingFieldFits)
                refuse("CityGML metadata outside supported owner");
            standardFieldValue(child);
            document.metadata.append(QJsonObject {{QLatin1String("ownerId"), node.gmlId},
                {QLatin1String("ownerType"), node.localName}, {QLatin1String("field"), nodeJson(child)}});
            continue;
        }
        if (isBuildingObject(node) && child.namespaceUri == kGenericsNamespace)
            continue;
        walk(child, context, document);
    }
}

std::vector<Vec3d> Reader::readRing(const Node& ring, QString& srsDimension, const QString& owner, const QString& lod)
{
    if (!ring.srsDimension.isEmpty())
        srsDimension = ring.srsDimension;
    if (!isGml(ring, "LinearRing") || ring.children.empty())
        refuse("CityGML requires LinearRing coordinates");
    // Views into the tree's texts, which outlive this call; the list is
    // reused from ring to ring.
    std::vector<QStringView>& parts = ringParts;
    parts.clear();
    if (ring.children.size() == 1 && isGml(ring.children.front(), "posList")) {
        const Node& posList = ring.children.front();
        const QString dimension = posList.srsDimension.isEmpty() ? srsDimension : posList.srsDimension;
        if (dimension != QLatin1String("3") || !posList.children.empty())
            refuse("CityGML requires explicit 3D posList");
        appendWhitespaceViews(posList.text, parts);
        if (posList.attributes.contains(QLatin1String("{}count"))) {
            if (posList.srsDimension != QLatin1String("3"))
                refuse("CityGML posList count requires explicit srsDimension=3");
            const QString count = posList.attributes.value(QLatin1String("{}count")).toString().trimmed();
            const QString digits = count.startsWith(QLatin1Char('+')) ? count.mid(1) : count;
            bool ok = !digits.isEmpty();
            for (QChar c : digits)
                ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            const qlonglong value = ok ? digits.toLongLong(&ok) : 0;
            if (!ok || value < 4 || value > 4097)
                refuse("CityGML posList count must be a positive ring position count within the limit");
            if (static_cast<qlonglong>(parts.size()) != 3 * value)
                refuse("CityGML posList count does not match its coordinate data");
        }
    } else {
        if (ring.children.size() < 4 || ring.children.size() > 4097)
            refuse("Invalid CityGML ring position count");
        for (const Node& entry : ring.children) {
            poll();
            QString dimension = srsDimension;
            const Node* pos = &entry;
            if (isGml(entry, "pointProperty")) {
                const Node* point = nullptr;
                if (!entry.href.isEmpty()) {
                    const IdContext& target = linkTarget(entry, "Missing CityGML Point XLink target");
                    if (target.owner != owner || target.lod != lod)
                        refuse("CityGML Point XLink must stay within the same object and LoD");
                    if (!isGml(*target.node, "Point"))
                        refuse("CityGML pointProperty XLink must target a Point");
                    dimension = target.srsDimension;
                    point = target.node;
                } else {
                    if (entry.children.size() != 1 || !isGml(entry.children.front(), "Point"))
                        refuse("CityGML ring pointProperty requires one inline Point");
                    point = &entry.children.front();
                }
                if (!entry.srsDimension.isEmpty())
                    dimension = entry.srsDimension;
                if (!point->srsDimension.isEmpty())
                    dimension = point->srsDimension;
                if (point->children.size() != 1 || !isGml(point->children.front(), "pos"))
                    refuse("CityGML ring Point requires one pos");
                pos = &point->children.front();
            }
            if (!pos->srsDimension.isEmpty())
                dimension = pos->srsDimension;
            if (!isGml(*pos, "pos") || !pos->children.empty() || dimension != QLatin1String("3"))
                refuse("CityGML LinearRing requires 3D pos/inline Point entries or one posList");
            const std::size_t before = parts.size();
            appendWhitespaceViews(pos->text, parts);
            if (parts.size() - before != 3)
                refuse("CityGML pos requires exactly three coordinates");
        }
    }
    if (parts.size() % 3 != 0 || parts.size() < 12 || parts.size() > 12291)
        refuse("Invalid CityGML ring coordinate count");
    std::vector<Vec3d> positions;
    positions.reserve(parts.size() / 3);
    for (std::size_t i = 0; i < parts.size(); i += 3) {
        poll();
        if (++positionCount > kMaximumPositions)
            refuse("CityGML coordinate budget exceeded");
        double c[3];
        for (int k = 0; k < 3; ++k) {
            if (!finiteNumber(parts[i + static_cast<std::size_t>(k)], c[k]))
                refuse("Invalid CityGML coordinate");
        }
        positions.push_back(Vec3d {c[0], c[1], c[2]});
    }
    const Vec3d& first = positions.front();
    const Vec3d& last = positions.back();
    if (first.x != last.x || first.y != last.y || first.z != last.z)
        refuse("CityGML LinearRing must be closed");
    positions.pop_back();
    return positions;
}

} // namespace Vantrel3D::citygml_detail
