#include "viewer3d/city/CityGmlNamespaces.h"
#include "viewer3d/city/CityGmlReader.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace Vantrel3D;
using namespace Vantrel3D::citygml_detail;

namespace {

// Hands every appearance property of the tree to the appearance reader.
void readAppearances(Reader& reader, const Node& node, CityGmlDocument& document)
{
    for (const Node& child : node.children) {
        if (child.namespaceUri == kAppearanceNamespace
            && (child.localName == QLatin1String("appearanceMember") || child.localName == QLatin1String("appearance"))) {
            try {
                reader.readAppearance(child, document, node.gmlId);
            } catch (const std::invalid_argument&) {
            }
        } else {
            readAppearances(reader, child, document);
        }
    }
}

} // namespace

// Refusals are std::invalid_argument; anything else escaping is a fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader reader;
    reader.xml.addData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    try {
        while (!reader.xml.atEnd()) {
            const auto token = reader.xml.readNext();
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                return 0;
            if (token == QXmlStreamReader::StartElement)
                break;
        }
        if (reader.xml.atEnd())
            return 0;
        const Node root = reader.readNode(0);
        reader.indexIdContexts(root, {}, {}, {});
        CityGmlDocument document;
        (void)reader.nodeJson(root);
        readAppearances(reader, root, document);
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
