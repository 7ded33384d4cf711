#pragma once

#include "viewer3d/city/CityGmlReader.h"

#include <QByteArray>

#include <memory>
#include <stdexcept>

namespace Vantrel3DTest {

inline const char* const kNamespaces = R"(xmlns="http://www.opengis.net/citygml/2.0" )"
                                       R"(xmlns:core="http://www.opengis.net/citygml/2.0" )"
                                       R"(xmlns:gml="http://www.opengis.net/gml" )"
                                       R"(xmlns:xlink="http://www.w3.org/1999/xlink" )"
                                       R"(xmlns:bldg="http://www.opengis.net/citygml/building/2.0" )"
                                       R"(xmlns:app="http://www.opengis.net/citygml/appearance/2.0" )"
                                       R"(xmlns:gen="http://www.opengis.net/citygml/generics/2.0" )"
                                       R"(xmlns:dem="http://www.opengis.net/citygml/relief/2.0" )"
                                       R"(xmlns:xAL="urn:oasis:names:tc:ciq:xsdschema:xAL:2.0")";

// A CityModel root with the CityGML 2.0 namespaces around `body`.
inline QByteArray cityModel(const QByteArray& body)
{
    return QByteArray("<core:CityModel ") + kNamespaces + ">" + body + "</core:CityModel>";
}

// A parse state with the tree of `bytes` read; tokens before the root are
// checked the way the document reader does it.
struct ParsedTree {
    std::unique_ptr<Vantrel3D::citygml_detail::Reader> reader
        = std::make_unique<Vantrel3D::citygml_detail::Reader>();
    Vantrel3D::citygml_detail::Node root;
};

inline ParsedTree parseTree(const QByteArray& bytes)
{
    ParsedTree tree;
    auto& xml = tree.reader->xml;
    xml.addData(bytes);
    for (;;) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            throw std::invalid_argument("CityGML DTD/entities are unsupported");
        if (token == QXmlStreamReader::StartElement)
            break;
        if (xml.atEnd())
            throw std::invalid_argument("Invalid CityGML XML");
    }
    tree.root = tree.reader->readNode(0);
    return tree;
}

} // namespace Vantrel3DTest
