#include "viewer3d/city/CityGmlReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace Vantrel3D::citygml_detail;

// Arbitrary XML under a Building element with the CityGML 2.0 namespaces:
// refusals are std::invalid_argument, anything else escaping is a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Reader reader;
    reader.xml.addData(QByteArray(
        R"(<bldg:Building xmlns:core="http://www.opengis.net/citygml/2.0" xmlns:gml="http://www.opengis.net/gml" )"
        R"(xmlns:bldg="http://www.opengis.net/citygml/building/2.0" xmlns:gen="http://www.opengis.net/citygml/generics/2.0" )"
        R"(xmlns:dem="http://www.opengis.net/citygml/relief/2.0" xmlns:xAL="urn:oasis:names:tc:ciq:xsdschema:xAL:2.0">)")
        + body + "</bldg:Building>");
    try {
        if (reader.xml.readNext() == QXmlStreamReader::StartDocument)
            reader.xml.readNext();
        if (!reader.xml.isStartElement())
            return 0;
        const Node building = reader.readNode(0);
        (void)reader.objectAttributes(building);
        (void)reader.readReliefHeader(building);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
