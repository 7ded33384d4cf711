#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class OGRLayer;

// Library-internal: the source-layer listing shared by the format layers'
// static sourceLayers functions.
namespace Vantrel::Formats::Vector {

struct VectorSourceLayerEntry {
    int index = 0;
    QString name;
};

class VectorSourceLayers {
public:
    VectorSourceLayers() = delete;

    // A layer passes when it has a geometry type and `keep` (when set) accepts
    // it. The index is GDAL's (skipped layers leave gaps); a nameless layer is
    // "Layer <index + 1>". Empty when GDAL cannot open the path. Registers no
    // driver: the caller does, as its format needs.
    static QList<VectorSourceLayerEntry> list(const QString& path, const char* const* allowedDrivers = nullptr,
                                              const std::function<bool(OGRLayer&)>& keep = {});

    // Whether the layer holds a feature with a non-empty geometry, asking the
    // cheap count first and reading features only when the driver cannot tell.
    static bool hasFeatureWithGeometry(OGRLayer& layer);

    // The records of one format's type, in the same order.
    template <typename Record>
    static QList<Record> toRecords(const QList<VectorSourceLayerEntry>& entries)
    {
        QList<Record> records;
        records.reserve(entries.size());
        for (const VectorSourceLayerEntry& entry : entries) {
            Record record;
            record.index = entry.index;
            record.name = entry.name;
            records.append(std::move(record));
        }
        return records;
    }

    template <typename Record>
    static QList<QString> namesOf(const QList<Record>& records)
    {
        QList<QString> names;
        names.reserve(records.size());
        for (const Record& record : records)
            names.append(record.name);
        return names;
    }
};

} // namespace Vantrel::Formats::Vector
