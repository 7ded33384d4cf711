#pragma once

#include "core/foundation/shapes/GisExtent.h"

#include <QString>

#include <functional>

namespace Vantrel::Viewer::FeatureSources {

// The box of every record of a local Shapefile, from the .shp record
// headers (a point's own coordinates) at the offsets of its .shx, with no
// feature or geometry built: an OGR read decoded every geometry only for
// its envelope. A file that is anything but plain (a record deleted in the
// .dbf, counts that disagree, a record that is damaged, of an unknown type
// or without points, a box that is not finite) is left to OGR, which reads
// it as it always has and says what is wrong with it. Library-internal.
class ShapefileRecordBoxes {
public:
    // One record in file order: its FID (its position), the OGR type of its
    // geometry (the flat point, line string, polygon or multipoint type) and
    // its box, both empty for a null shape, and whether anything of it can
    // be drawn (a point, a line part of two vertices, a ring of three).
    // False stops the pass.
    using Record = std::function<bool(qint64 fid, int ogrType, const Core::Shapes::GisExtent& box, bool drawable)>;

    // One pass over `shpPath` and its .shx and .dbf. False, after any number
    // of records, where OGR must read the file instead or `record` stopped.
    static bool read(const QString& shpPath, const Record& record);

    // The side file GDAL would open: the same base name, its suffix in the
    // case of the .shp's suffix.
    static QString sideFile(const QString& shpPath, const char* lower, const char* upper);
};

} // namespace Vantrel::Viewer::FeatureSources
