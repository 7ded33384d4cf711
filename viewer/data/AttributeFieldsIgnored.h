#pragma once

#include <QByteArrayList>
#include <QSet>
#include <QString>

#include <functional>

class GDALDataset;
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
    // For passes that need feature ids only: ignores the geometry and every
    // attribute field. A layer of `dataset` that OGR reads through SQL and
    // numbers without a FID column keeps one of them, its first field or else
    // its geometry: with none, OGR's statement would select nothing.
    struct IdsOnly {
        GDALDataset* dataset = nullptr;
    };
    AttributeFieldsIgnored(OGRLayer* layer, IdsOnly);
    AttributeFieldsIgnored(const AttributeFieldsIgnored&) = delete;
    AttributeFieldsIgnored& operator=(const AttributeFieldsIgnored&) = delete;
    ~AttributeFieldsIgnored();

private:
    // Ignores the fields `ignoreField` names (and the geometry when asked)
    // beside the layer's own set.
    void ignore(OGRLayer* layer, const std::function<bool(const QString&)>& ignoreField, bool geometry);

    OGRLayer* m_layer = nullptr;
    QByteArrayList m_previous;
};

} // namespace Vantrel::Viewer::FeatureSources
