#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamAttributes>

#include <vector>

namespace Vantrel3D {

// One element of a service capabilities document: local name, namespace URI,
// the character data directly inside it, its attributes and its children.
struct CapabilitiesElement {
    QString name;
    QString namespaceUri;
    QString text;
    QXmlStreamAttributes attributes;
    std::vector<CapabilitiesElement> children;

    bool is(QStringView ns, QStringView local) const { return namespaceUri == ns && name == local; }
    QString attribute(QStringView local) const { return attributes.value(QString(), local.toString()).toString(); }
    bool hasAttribute(QStringView local) const { return attributes.hasAttribute(QString(), local.toString()); }
};

// The failure texts of one service kind.
struct CapabilitiesXmlMessages {
    QString tooLarge;       // body above 2 MiB
    QString dtdBeforeRoot;  // a DTD before the root element
    QString treeLimit;      // deeper than 64 below the root or more than 20,000 elements
    QString dtdInside;      // a DTD or entity reference after the root started
    QString invalidXml;     // any other XML error
};

// Reads a capabilities document into a bounded tree: at most 2 MiB, depth 64
// below the root, 20,000 elements, and no DTD or entity reference at all, so
// that nothing in the document can make the reader expand text.
VANTREL_VIEWER3D_EXPORT CapabilitiesElement readCapabilitiesTree(const QByteArray& document,
                                                                 const CapabilitiesXmlMessages& messages);

} // namespace Vantrel3D
