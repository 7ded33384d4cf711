#include "viewer3d/imagery/CapabilitiesXmlTree.h"

#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QXmlStreamReader>

namespace Vantrel3D {

namespace {

constexpr qsizetype maxDocumentBytes = 2097152;
constexpr int maxDepth = 64;
constexpr int maxElements = 20000;

// Undeclared entities reach the resolver before the reader reports them as an
// error; remembering them tells an entity reference apart from other bad XML.
class EntityWatch : public QXmlStreamEntityResolver {
public:
    QString resolveUndeclaredEntity(const QString&) override
    {
        seen = true;
        return {};
    }
    bool seen = false;
};

CapabilitiesElement elementOf(const QXmlStreamReader& reader)
{
    CapabilitiesElement element;
    element.name = reader.name().toString();
    element.namespaceUri = reader.namespaceUri().toString();
    element.attributes = reader.attributes();
    return element;
}

} // namespace

CapabilitiesElement readCapabilitiesTree(const QByteArray& document, const CapabilitiesXmlMessages& messages)
{
    require(document.size() <= maxDocumentBytes, messages.tooLarge);
    QXmlStreamReader reader(document);
    EntityWatch entities;
    reader.setEntityResolver(&entities);
    auto failOnError = [&](const QString& entityMessage) {
        if (reader.hasError())
            throw std::runtime_error((entities.seen ? entityMessage : messages.invalidXml).toStdString());
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        require(token != QXmlStreamReader::DTD, messages.dtdBeforeRoot);
        if (token == QXmlStreamReader::StartElement)
            break;
    }
    failOnError(messages.dtdInside);
    require(reader.tokenType() == QXmlStreamReader::StartElement, messages.invalidXml);

    CapabilitiesElement root = elementOf(reader);
    // Open elements; each lives in its parent's list, which only grows at the back
    // while the child is the last open element, so the pointers stay valid.
    std::vector<CapabilitiesElement*> open{&root};
    int elements = 1;
    while (!open.empty() && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            require(int(open.size()) <= maxDepth && elements < maxElements, messages.treeLimit);
            ++elements;
            CapabilitiesElement& parent = *open.back();
            parent.children.push_back(elementOf(reader));
            open.push_back(&parent.children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            open.back()->text += reader.text();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            throw std::runtime_error(messages.dtdInside.toStdString());
        default:
            break;
        }
    }
    failOnError(messages.dtdInside);
    while (!reader.atEnd())
        reader.readNext();
    failOnError(messages.invalidXml);
    return root;
}

} // namespace Vantrel3D
