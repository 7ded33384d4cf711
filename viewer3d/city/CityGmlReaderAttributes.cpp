// Generic attributes, standard fields, addresses and relief headers of
// CityGML city objects.
#include "viewer3d/scene/CityGmlDate.h"
#include "viewer3d/city/CityGmlNamespaces.h"
#include "viewer3d/city/CityGmlText.h"
#include "viewer3d/city/CityGmlReader.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vantrel3D::citygml_detail {
namespace {

constexpr qsizetype kMaximumKeys = 256;
constexpr qsizetype kMaximumNameLength = 256;
constexpr qsizetype kMaximumText = 65536;
constexpr qsizetype kMaximumStoreyHeights = 1024;
constexpr qsizetype kMaximumAddressFields = 128;
constexpr int kMaximumAddressElements = 1024;
constexpr int kMaximumAddressDepth = 16;
constexpr std::uint64_t kMaximumAddressPoints = 256;

bool is(const Node& node, QLatin1String namespaceUri, const char* localName)
{
    return node.namespaceUri == namespaceUri && node.localName == QLatin1String(localName);
}

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

bool digitsOnly(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Digits after an optional sign out of `signs`.
bool signedDigits(const QString& text, QLatin1String signs)
{
    const bool sign = !text.isEmpty() && signs.contains(text.front());
    return digitsOnly(QStringView(text).mid(sign ? 1 : 0));
}

// The first of key, key[2], key[3], ... not yet in `object`.
QString freeKey(const QJsonObject& object, const QString& key)
{
    QString candidate = key;
    for (int n = 2; object.contains(candidate); ++n)
        candidate = key + QStringLiteral("[%1]").arg(n);
    return candidate;
}

const char* const kCoreFields[] = {"creationDate", "terminationDate", "externalReference"};
const char* const kBuildingFields[] = {"address", "class", "function", "usage", "roofType", "yearOfConstruction",
    "yearOfDemolition", "measuredHeight", "storeysAboveGround", "storeysBelowGround", "storeyHeightsAboveGround",
    "storeyHeightsBelowGround"};

} // namespace

bool Reader::isStandardField(const Node& element) const
{
    if (element.namespaceUri == kCoreNamespace) {
        for (const char* name : kCoreFields) {
            if (element.localName == QLatin1String(name))
                return true;
        }
    } else if (element.namespaceUri == kBuildingNamespace) {
        for (const char* name : kBuildingFields) {
            if (element.localName == QLatin1String(name))
                return true;
        }
    }
    return false;
}

QJsonObject Reader::objectAttributes(const Node& object)
{
    QJsonObject attributes;
    for (const Node& child : object.children) {
        poll();
        if (isStandardField(child)) {
            const QString& name = child.localName;
            const QString key
                = (child.namespaceUri == kCoreNamespace ? QStringLiteral("core:") : QStringLiteral("bldg:")) + name;
            const bool repeatable = name == QLatin1String("function") || name == QLatin1String("usage")
                || name == QLatin1String("externalReference") || name == QLatin1String("address");
            if (attributes.contains(key) && !repeatable)
                refuse("Duplicate CityGML standard field");
            const QString fieldKey = freeKey(attributes, key);
            if (attributes.size() >= kMaximumKeys)
                refuse("CityGML attribute budget exceeded");
            attributes.insert(fieldKey, standardFieldValue(child));
            if (name == QLatin1String("address")) {
                const QJsonObject fields = addressFields(child);
                for (auto it = fields.begin(); it != fields.end(); ++it) {
                    if (attributes.size() >= kMaximumKeys)
                        refuse("CityGML attribute budget exceeded");
                    attributes.insert(fieldKey + QLatin1Char('.') + it.key(), it.value());
                }
            }
            for (const char* unqualified : {"codeSpace", "uom"}) {
                const QString attributeKey = QStringLiteral("{}") + QLatin1String(unqualified);
                if (child.attributes.contains(attributeKey))
                    attributes.insert(fieldKey + QLatin1Char('.') + QLatin1String(unqualified),
                        child.attributes.value(attributeKey).toString());
            }
        } else if (child.namespaceUri == kGenericsNamespace) {
            genericAttribute(child, attributes);
        }
    }
    return attributes;
}

void Reader::genericAttribute(const Node& element, QJsonObject& attributes)
{
    const QString& type = element.localName;
    if (type != QLatin1String("stringAttribute") && type != QLatin1String("intAttribute")
        && type != QLatin1String("doubleAttribute") && type != QLatin1String("dateAttribute"))
        refuse("Unsupported CityGML generic attribute type");
    const QString& name = element.nameAttribute;
    if (blank(name) || name.size() > kMaximumNameLength || name == QLatin1String("name")
        || name.startsWith(QLatin1String("core:")) || name.startsWith(QLatin1String("bldg:"))
        || name.startsWith(QLatin1String("gml:")) || attributes.contains(name) || attributes.size() >= kMaximumKeys)
        refuse("Invalid, duplicate or reserved CityGML attribute name");
    if (!blank(element.text) || element.children.size() != 1)
        refuse("CityGML attribute requires one scalar value");
    const Node& value = element.children.front();
    poll();
    if (!is(value, kGenericsNamespace, "value") || !value.children.empty())
        refuse("CityGML attribute requires one scalar value");
    if (value.text.size() > kMaximumText)
        refuse("CityGML attribute value exceeds limit");
    const QString trimmed = value.text.trimmed();
    if (type == QLatin1String("stringAttribute")) {
        attributes.insert(name, value.text);
    } else if (type == QLatin1String("intAttribute")) {
        bool ok = false;
        const qlonglong number = trimmed.toLongLong(&ok, 10);
        if (!signedDigits(trimmed, QLatin1String("+-")) || !ok || number < std::numeric_limits<qint32>::min()
            || number > std::numeric_limits<qint32>::max())
            refuse("Invalid CityGML int attribute");
        attributes.insert(name, number);
    } else if (type == QLatin1String("doubleAttribute")) {
        double number = 0.0;
        if (!finiteNumber(trimmed, number))
            refuse("Invalid CityGML double attribute");
        attributes.insert(name, number);
    } else {
        if (!parseDate(trimmed).isValid())
            refuse("CityGML date attribute requires a valid YYYY-MM-DD date with optional Z or UTC offset");
        attributes.insert(name, trimmed);
    }
}

QJsonValue Reader::standardFieldValue(const Node& element)
{
    const QString& name = element.localName;
    if (name == QLatin1String("externalReference"))
        return externalReference(element);
    if (name == QLatin1String("address")) {
        addressFields(element);
        return nodeJson(element);
    }
    if (!element.children.empty() || blank(element.text))
        refuse("CityGML standard field requires scalar value");
    const QString text = element.text.trimmed();
    if (name == QLatin1String("creationDate") || name == QLatin1String("terminationDate")) {
        if (!parseDate(text).isValid())
            refuse("CityGML metadata date requires YYYY-MM-DD with optional Z or UTC offset");
        return text;
    }
    if (name == QLatin1String("yearOfConstruction") || name == QLatin1String("yearOfDemolition")) {
        if (text.size() != 4 || !digitsOnly(text) || text.toInt() < 1)
            refuse("CityGML year requires four digits");
        return text;
    }
    if (name == QLatin1String("measuredHeight")) {
        double height = 0.0;
        if (!finiteNumber(text, height) || height < 0.0
            || element.attributes.value(QLatin1String("{}uom")).toString().isEmpty())
            refuse("CityGML measuredHeight requires nonnegative number and unit");
        return height;
    }
    if (name == QLatin1String("storeysAboveGround") || name == QLatin1String("storeysBelowGround")) {
        bool ok = false;
        const int storeys = text.toInt(&ok, 10);
        if (!ok || !signedDigits(text, QLatin1String("+")) || storeys < 0)
            refuse("Invalid CityGML storey count");
        return storeys;
    }
    if (name == QLatin1String("storeyHeightsAboveGround") || name == QLatin1String("storeyHeightsBelowGround")) {
        if (element.attributes.value(QLatin1String("{}uom")).toString().trimmed().isEmpty())
            refuse("CityGML storey heights require a unit");
        if (text.size() > kMaximumText)
            refuse("CityGML storey height text budget exceeded");
        const QStringList values = whitespaceParts(text);
        if (values.isEmpty() || values.size() > kMaximumStoreyHeights)
            refuse("CityGML storey height count exceeds limit");
        QJsonArray heights;
        for (const QString& value : values) {
            poll();
            double height = 0.0;
            if (!finiteNumber(value, height) || height < 0.0)
                refuse("CityGML storey heights require finite nonnegative numbers");
            heights.append(height);
        }
        return heights;
    }
    // class, function, usage, roofType
    return text;
}

QJsonValue Reader::externalReference(const Node& element)
{
    if (!blank(element.text) || element.children.empty() || element.children.size() > 2)
        refuse("Invalid CityGML externalReference");
    bool informationSystem = false;
    bool externalObject = false;
    for (const Node& child : element.children) {
        poll();
        if (child.namespaceUri != kCoreNamespace)
            refuse("Invalid CityGML externalReference namespace");
        if (child.localName == QLatin1String("informationSystem")) {
            if (informationSystem || !child.children.empty())
                refuse("Invalid CityGML informationSystem");
            informationSystem = true;
            continue;
        }
        if (child.localName != QLatin1String("externalObject") || externalObject || child.children.size() != 1)
            refuse("Invalid CityGML externalObject");
        externalObject = true;
        const Node& target = child.children.front();
        poll();
        if (!(is(target, kCoreNamespace, "name") || is(target, kCoreNamespace, "uri")) || !target.children.empty()
            || blank(target.text))
            refuse("Invalid CityGML externalObject target");
    }
    if (!externalObject)
        refuse("Missing CityGML externalObject");
    return nodeJson(element);
}

QJsonObject Reader::addressFields(const Node& addressProperty)
{
    if (addressProperty.children.size() != 1 || !is(addressProperty.children.front(), kCoreNamespace, "Address"))
        refuse("CityGML address requires one inline Address");
    const Node& address = addressProperty.children.front();
    bool multiPoint = false;
    const Node* xalAddress = nullptr;
    for (const Node& child : address.children) {
        poll();
        if (is(child, kGmlNamespace, "name") || is(child, kGmlNamespace, "description")) {
            if (!child.children.empty())
                refuse("Invalid address label");
        } else if (is(child, kCoreNamespace, "multiPoint")) {
            if (multiPoint)
                refuse("Duplicate address multiPoint");
            multiPoint = true;
            checkAddressMultiPoint(
                child, address.srsDimension.isEmpty() ? addressProperty.srsDimension : address.srsDimension);
        } else if (is(child, kCoreNamespace, "xalAddress") && xalAddress == nullptr) {
            xalAddress = &child;
        } else {
            refuse("Unsupported CityGML Address child");
        }
    }
    if (xalAddress == nullptr || xalAddress->children.size() != 1
        || !is(xalAddress->children.front(), kXalNamespace, "AddressDetails"))
        refuse("CityGML address requires xAL 2.0 AddressDetails");
    QJsonObject fields;
    int count = 0;
    collectAddressFields(xalAddress->children.front(), 0, count, fields);
    return fields;
}

void Reader::collectAddressFields(const Node& element, int level, int& count, QJsonObject& fields)
{
    poll();
    if (level > kMaximumAddressDepth || ++count > kMaximumAddressElements)
        refuse("CityGML address structure budget exceeded");
    if (element.namespaceUri != kXalNamespace)
        refuse("Unsupported namespace in xAL address");
    if (element.text.size() > kMaximumText)
        refuse("CityGML address text budget exceeded");
    if (element.children.empty() && !blank(element.text)) {
        const QString key = freeKey(fields, element.localName);
        if (fields.size() >= kMaximumAddressFields)
            refuse("CityGML address value budget exceeded");
        fields.insert(key, element.text.trimmed());
    }
    for (const Node& child : element.children)
        collectAddressFields(child, level + 1, count, fields);
}

void Reader::checkAddressMultiPoint(const Node& multiPointProperty, QString srsDimension)
{
    if (!blank(multiPointProperty.text) || multiPointProperty.children.size() != 1)
        refuse("Address multiPoint requires one MultiPoint");
    const Node& multiPoint = multiPointProperty.children.front();
    if (!is(multiPoint, kGmlNamespace, "MultiPoint") || !blank(multiPoint.text))
        refuse("Address multiPoint requires gml:MultiPoint");
    if (!multiPoint.srsDimension.isEmpty())
        srsDimension = multiPoint.srsDimension;
    else if (!multiPointProperty.srsDimension.isEmpty())
        srsDimension = multiPointProperty.srsDimension;
    addressPointCount = 0;
    for (const Node& member : multiPoint.children) {
        poll();
        if (member.namespaceUri != kGmlNamespace || !blank(member.text))
            refuse("Invalid address point member");
        const QString memberDimension = member.srsDimension.isEmpty() ? srsDimension : member.srsDimension;
        if (member.localName == QLatin1String("pointMember")) {
            if (member.children.size() != 1)
                refuse("Address pointMember requires one Point");
        } else if (member.localName != QLatin1String("pointMembers") || member.children.empty()) {
            refuse("Unsupported address MultiPoint member");
        }
        for (const Node& point : member.children)
            checkAddressPoint(point, memberDimension);
    }
    if (addressPointCount == 0)
        refuse("Address MultiPoint must not be empty");
}

void Reader::checkAddressPoint(const Node& point, QString srsDimension)
{
    poll();
    if (++addressPointCount > kMaximumAddressPoints)
        refuse("CityGML address point budget exceeded");
    if (!is(point, kGmlNamespace, "Point") || !blank(point.text) || point.children.size() != 1)
        refuse("Address point member requires one inline Point");
    const Node& pos = point.children.front();
    if (!pos.srsDimension.isEmpty())
        srsDimension = pos.srsDimension;
    else if (!point.srsDimension.isEmpty())
        srsDimension = point.srsDimension;
    if (!is(pos, kGmlNamespace, "pos") || !pos.children.empty() || srsDimension != QLatin1String("3"))
        refuse("Address Point requires a 3D pos");
    const QStringList coordinates = whitespaceParts(pos.text);
    if (coordinates.size() != 3)
        refuse("Address pos requires three coordinates");
    for (const QString& coordinate : coordinates) {
        double value = 0.0;
        if (!finiteNumber(coordinate, value))
            refuse("Invalid address coordinate");
    }
}

ReliefHeader Reader::readReliefHeader(const Node& reliefFeature)
{
    ReliefHeader header;
    bool named = false;
    for (const Node& child : reliefFeature.children) {
        poll();
        if (is(child, kGmlNamespace, "name")) {
            if (named || !child.children.empty())
                refuse("Invalid relief name");
            named = true;
            header.name = child.text.trimmed();
        } else if (is(child, kReliefNamespace, "lod")) {
            if (!header.lod.isEmpty() || !child.children.empty() || child.text.trimmed().size() != 1
                || child.text.trimmed().front() < QLatin1Char('0') || child.text.trimmed().front() > QLatin1Char('4'))
                refuse("Invalid relief LoD");
            header.lod = child.text.trimmed();
        }
    }
    if (header.lod.isEmpty())
        refuse("Relief requires explicit LoD");
    return header;
}

} // namespace Vantrel3D::citygml_detail
