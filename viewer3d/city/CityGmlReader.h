#pragma once

#include "viewer3d/city/CityGmlDocument.h"
#include "viewer3d/city/CityGmlIdContext.h"
#include "viewer3d/city/CityGmlNode.h"
#include "viewer3d/city/CityGmlReliefHeader.h"
#include "viewer3d/city/CityGmlWalkContext.h"
#include "viewer3d/geometry/Vec3d.h"

#include <QJsonObject>
#include <QHash>
#include <QJsonValue>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace Vantrel3D::citygml_detail {

// Element names and namespaces seen by one parse, looked up by view so
// that a repeated name shares one string instead of allocating per element.
class NameTable {
public:
    QString intern(QStringView name)
    {
        const auto found = m_names.find(name);
        return found != m_names.end() ? *found : *m_names.insert(name.toString()).first;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(QStringView name) const { return qHash(name); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    std::unordered_set<QString, Hash, Equal> m_names;
};

// The state of one CityGML parse, on the stack of the reading call. The
// document is read into a bounded element tree first and walked after.
struct Reader {
    QXmlStreamReader xml;
    std::function<void()> cancel;
    std::uint64_t elementCount = 0;
    std::uint64_t positionCount = 0;
    QSet<QString> ids;
    QHash<QString, IdContext> idContexts;
    QMap<QString, QString> objectTypes;
    QSet<QString> activeLinks;
    QStringList compositeSurfaceIds;
    QStringList multiGeometryIds;
    std::uint64_t visitCount = 0;
    std::uint64_t solidCount = 0;
    std::uint64_t solidOrdinal = 0;
    std::uint64_t solidTraversal = 0;
    int depth = 0;
    std::uint64_t textureTargetCount = 0;
    std::uint64_t uvCount = 0;
    std::uint64_t materialTargetCount = 0;
    NameTable names;
    // gml:Polygon elements in the tree, to size the surface list once.
    std::uint64_t polygonElements = 0;

    // Reads the element whose start tag was just read, with its subtree.
    Node readNode(int level);
    QJsonObject nodeJson(const Node& node);
    void indexIdContexts(const Node& node, const QString& owner, const QString& lod, const QString& srsDimension);

    void readTexture(const Node& texture, CityGmlDocument& document, const QString& owner, const QString& theme);
    void readAppearance(const Node& appearanceProperty, CityGmlDocument& document, const QString& owner);

    // Generic attributes, standard fields and addresses of one city object
    // as one flat JSON object.
    QJsonObject objectAttributes(const Node& object);
    bool isStandardField(const Node& element) const;
    QJsonValue standardFieldValue(const Node& element);
    QJsonObject addressFields(const Node& addressProperty);
    void checkAddressMultiPoint(const Node& multiPointProperty, QString srsDimension);
    void checkAddressPoint(const Node& point, QString srsDimension);
    ReliefHeader readReliefHeader(const Node& reliefFeature);

    // The whole parse of a reader whose stream stands before the first token.
    CityGmlDocument parseDocument();
    // Visits a node of the tree and, by its kind, its subtree. The node is
    // taken by reference: the tree outlives the walk, and the copies the
    // walk makes for XLinks live on its own stack.
    void walk(const Node& node, const WalkContext& context, CityGmlDocument& document);
    std::vector<Vec3d> readRing(const Node& ring, QString& srsDimension, const QString& owner, const QString& lod);

    void poll() const
    {
        if (cancel)
            cancel();
    }

private:
    // Children being read, one list per tree level, reused across elements
    // so that each element's children are stored with one allocation.
    std::vector<std::vector<Node>> childLists;
    // The coordinate texts of the ring being read.
    std::vector<QStringView> ringParts;
    // The "{namespace}name" key of the attribute being read.
    QString attributeKeyBuffer;
    // Points of the address multiPoint being checked.
    std::uint64_t addressPointCount = 0;

    void genericAttribute(const Node& element, QJsonObject& attributes);
    QJsonValue externalReference(const Node& element);
    void collectAddressFields(const Node& element, int level, int& count, QJsonObject& fields);

    void applySrsName(const Node& element, CityGmlDocument& document);
    void followLink(const Node& node, const WalkContext& context, CityGmlDocument& document);
    // Features, boundary surfaces and LoD properties, which change the
    // context, are the walk's own; every other node is visited here.
    bool visit(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void childLoop(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void object(const Node& node, WalkContext& context, CityGmlDocument& document);
    void boundarySurface(const Node& node, WalkContext& context);
    void featureProperty(const Node& node, const WalkContext& context);
    void lodProperty(const Node& node, WalkContext& context, const CityGmlDocument& document);
    void relief(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void patches(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void multiGeometry(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void multiSurface(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void multiSolid(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void solid(const Node& node, const WalkContext& context, CityGmlDocument& document);
    void compositeSurface(const Node& node, const WalkContext& context);
    void polygon(const Node& node, const WalkContext& context, CityGmlDocument& document);
    QString ownerType(const WalkContext& context) const;
    const IdContext& linkTarget(const Node& node, const char* missingMessage) const;
    void mergeSurfaces(CityGmlDocument& document);
    void checkTargets(CityGmlDocument& document);
    CityGmlTextureTarget readTextureTarget(const Node& target);
    void readMaterial(const Node& material, CityGmlDocument& document, const QString& owner, const QString& theme);
};

} // namespace Vantrel3D::citygml_detail
