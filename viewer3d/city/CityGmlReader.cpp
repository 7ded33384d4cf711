#include "viewer3d/city/CityGmlReader.h"

#include "viewer3d/city/CityGmlNamespaces.h"
#include "viewer3d/city/CityGmlText.h"

#include <QJsonArray>

#include <iterator>
#include <stdexcept>

namespace Vantrel3D::citygml_detail {
namespace {

constexpr int kMaximumDepth = 64;
constexpr std::uint64_t kMaximumElements = 200000;

bool isLocalReference(const QString& href)
{
    return href.size() >= 2 && href.startsWith(QLatin1Char('#')) && !href.mid(1).contains(QLatin1Char('#'));
}

// "lod[0-4]" followed by one of the given suffixes; the digit, or 0.
QChar lodDigit(const QString& name, std::initializer_list<QLatin1String> suffixes)
{
    if (name.size() < 4 || !name.startsWith(QLatin1String("lod")) || name.at(3) < QLatin1Char('0')
        || name.at(3) > QLatin1Char('4'))
        return QChar();
    const QStringView rest = QStringView(name).mid(4);
    for (const QLatin1String& suffix : suffixes) {
        if (rest == suffix)
            return name.at(3);
    }
    return QChar();
}

bool isXLinkProperty(const QString& namespaceUri, const QString& localName)
{
    if (namespaceUri == kGmlNamespace)
        return localName == QLatin1String("surfaceMember") || localName == QLatin1String("solidMember")
            || localName == QLatin1String("geometryMember") || localName == QLatin1String("pointProperty")
            || localName == QLatin1String("exterior") || localName == QLatin1String("interior");
    return namespaceUri == kBuildingNamespace
        && !lodDigit(localName, {QLatin1String("MultiSurface"), QLatin1String("Geometry")}).isNull();
}

bool isBuildingOwner(const Node& node)
{
    if (node.namespaceUri != kBuildingNamespace)
        return false;
    const QString& n = node.localName;
    return n == QLatin1String("Building") || n == QLatin1String("BuildingPart")
        || n == QLatin1String("BuildingInstallation") || n == QLatin1String("IntBuildingInstallation")
        || n == QLatin1String("BuildingFurniture") || n == QLatin1String("Room") || n == QLatin1String("Window")
        || n == QLatin1String("Door");
}

} // namespace

Node Reader::readNode(int level)
{
    if (level > kMaximumDepth)
        refuse("CityGML XML structure budget exceeded");
    if (++elementCount > kMaximumElements)
        refuse("CityGML XML structure budget exceeded");
    Node node;
    node.ordinal = elementCount;
    node.namespaceUri = names.intern(xml.namespaceUri());
    node.localName = names.intern(xml.name());
    if (node.namespaceUri == kGmlNamespace && node.localName == QLatin1String("Polygon"))
        ++polygonElements;
    const QXmlStreamAttributes attributes = xml.attributes();
    node.attributes.reserve(static_cast<std::size_t>(attributes.size()));
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QString value = attribute.value().toString();
        // Keys repeat across elements: built in one buffer and shared.
        attributeKeyBuffer.clear();
        attributeKeyBuffer.append(QLatin1Char('{')).append(attribute.namespaceUri()).append(QLatin1Char('}'));
        attributeKeyBuffer.append(attribute.name());
        node.attributes.set(names.intern(attributeKeyBuffer), value);
        const QStringView qualified = attribute.qualifiedName();
        if (qualified == QLatin1String("uri"))
            node.uriAttribute = value;
        else if (qualified == QLatin1String("ring"))
            node.ringAttribute = value;
        else if (qualified == QLatin1String("name"))
            node.nameAttribute = value;
        else if (qualified == QLatin1String("srsName"))
            node.srsName = value;
        else if (qualified == QLatin1String("srsDimension"))
            node.srsDimension = value;
        if (attribute.namespaceUri() == kGmlNamespace && attribute.name() == QLatin1String("id"))
            node.gmlId = value;
        else if (attribute.namespaceUri() == kXLinkNamespace && attribute.name() == QLatin1String("href"))
            node.href = value;
    }
    if (!node.href.isEmpty()
        && (!isXLinkProperty(node.namespaceUri, node.localName) || !isLocalReference(node.href)))
        refuse("Unsupported CityGML XLink property or nonlocal reference");
    if (!node.gmlId.isEmpty()) {
        const qsizetype known = ids.size();
        ids.insert(node.gmlId);
        if (ids.size() == known)
            refuse("Duplicate CityGML gml:id");
    }
    if (childLists.size() <= static_cast<std::size_t>(kMaximumDepth))
        childLists.resize(static_cast<std::size_t>(kMaximumDepth) + 1);
    // Indexed, never held across the recursion: a refused read may leave
    // entries behind, so this element's children start at `first`.
    const auto list = static_cast<std::size_t>(level);
    const std::size_t first = childLists[list].size();
    for (;;) {
        if (xml.atEnd())
            refuse("Incomplete CityGML XML");
        poll();
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            refuse("CityGML DTD/entities are unsupported");
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token == QXmlStreamReader::StartElement) {
            // Read first: the reference to this level's list is taken after.
            Node child = readNode(level + 1);
            childLists[list].push_back(std::move(child));
        } else if (token == QXmlStreamReader::Characters) {
            node.text += xml.text();
        }
    }
    std::vector<Node>& children = childLists[list];
    const auto begin = children.begin() + static_cast<std::ptrdiff_t>(first);
    node.children.reserve(static_cast<std::size_t>(children.end() - begin));
    node.children.insert(node.children.end(), std::make_move_iterator(begin), std::make_move_iterator(children.end()));
    children.erase(begin, children.end());
    if (!node.href.isEmpty() && (!node.children.empty() || !node.text.trimmed().isEmpty()))
        refuse("CityGML XLink cannot also contain inline content");
    return node;
}

QJsonObject Reader::nodeJson(const Node& node)
{
    poll();
    QJsonArray children;
    for (const Node& child : node.children)
        children.append(nodeJson(child));
    return QJsonObject {{QLatin1String("namespace"), node.namespaceUri}, {QLatin1String("element"), node.localName},
        {QLatin1String("attributes"), node.attributes.toJson()}, {QLatin1String("text"), node.text},
        {QLatin1String("children"), children}};
}

void Reader::indexIdContexts(
    const Node& node, const QString& parentOwner, const QString& parentLod, const QString& parentDimension)
{
    // The context is passed down by reference and only replaced where a
    // node changes it.
    static const QString noLod;
    poll();
    const QString& srsDimension = node.srsDimension.isEmpty() ? parentDimension : node.srsDimension;
    const bool ownerNode = isBuildingOwner(node);
    const QString& owner = ownerNode ? node.gmlId : parentOwner;
    const QString* lod = ownerNode ? &noLod : &parentLod;
    QString digitText;
    if (node.namespaceUri == kBuildingNamespace) {
        const QChar digit = lodDigit(
            node.localName, {QLatin1String("MultiSurface"), QLatin1String("Solid"), QLatin1String("Geometry")});
        if (!digit.isNull()) {
            digitText = lodDigitText(digit);
            lod = &digitText;
        }
    }
    if (!node.gmlId.isEmpty())
        idContexts.insert(node.gmlId, IdContext {&node, owner, *lod, srsDimension});
    for (const Node& child : node.children)
        indexIdContexts(child, owner, *lod, srsDimension);
}

} // namespace Vantrel3D::citygml_detail
