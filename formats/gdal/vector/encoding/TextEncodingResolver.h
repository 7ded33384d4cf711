#pragma once

#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common {

// Turns code-page names (as found in a Shapefile's ".cpg") into one name Qt's
// text codecs accept: "UTF-8", "System", "ISO-8859-1" or a Windows code page.
class VANTREL_FORMATS_EXPORT TextEncodingResolver {
public:
    TextEncodingResolver() = delete;

    // The normalised name from the ".cpg" beside the Shapefile (any of its
    // files); empty when there is no readable ".cpg".
    static QString resolveForShapefile(const QString& path);

    static QString normalizeEncodingName(const QString& name);

private:
    static QString cpgPathForShapefile(const QString& path);
};

} // namespace Vantrel::Formats::Common
