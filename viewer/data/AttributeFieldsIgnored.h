#pragma once

#include <QByteArrayList>
#include <QSet>
#include <QString>

class OGRLayer;

namespace Vantrel::Viewer::FeatureSources {

// Ignores every attribute field of a layer for as long as it lives, then puts
// the layer's previous ignored-field set back. Does nothing when `ignore` is
// false or the driver cannot ignore fields.
class AttributeFieldsIgnored {
public:
    AttributeFieldsIgnored(OGRLayer* layer, bool ignore);
    // For reads of rows only: ignores the geometry and every attribute field
    // not named in `kept` (none when `kept` is empty), beside what the layer
    // ignored already.
    AttributeFieldsIgnored(OGRLayer* layer, const QSet<QString>& kept);
    AttributeFieldsIgnored(const AttributeFieldsIgnored&) = delete;
    AttributeFieldsIgnored& operator=(const AttributeFieldsIgnored&) = delete;
    ~AttributeFieldsIgnored();

private:
    OGRLayer* m_layer = nullptr;
    QByteArrayList m_previous;
};

} // namespace Vantrel::Viewer::FeatureSources
