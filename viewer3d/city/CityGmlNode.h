#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace Vantrel3D::citygml_detail {

// One XML element of a CityGML document with the attributes the readers
// use; a missing attribute reads as empty. `text` is the character data
// directly inside the element, untrimmed.
struct Node {
    QString namespaceUri;
    QString localName;
    QString text;
    QString gmlId;
    QString srsName;
    QString srsDimension;
    QString href;
    QString nameAttribute;
    QString uriAttribute;
    QString ringAttribute;
    QJsonObject attributes;
    std::vector<Node> children;
    std::uint64_t ordinal = 0;
};

} // namespace Vantrel3D::citygml_detail
