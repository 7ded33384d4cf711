#pragma once

#include <QByteArray>
#include <QString>

class GDALDataset;

namespace Vantrel::Formats::Common::Gdal {

// Display reads leave every file as they found it. GDAL keeps statistics it
// computes as auxiliary metadata and writes that back when a dataset closes:
// into an ".aux.xml" beside the file, or by rewriting a ".vrt" in place.
//
// While a scope lives, datasets GDAL opens on this thread on the reader's
// behalf (the sources of a VRT, nested VRTs, external overviews and masks)
// keep no auxiliary metadata, and VRTs opened read-only are never rewritten.
// The statistics themselves are computed exactly as before; they only stay
// in memory.
class GdalReadOnlyScope {
public:
    GdalReadOnlyScope();
    ~GdalReadOnlyScope();
    GdalReadOnlyScope(const GdalReadOnlyScope&) = delete;
    GdalReadOnlyScope& operator=(const GdalReadOnlyScope&) = delete;

    // Opens `path` read-only (in the local 8-bit encoding) for display. Its
    // own auxiliary metadata (georeferencing, stored statistics) is read now
    // and never written back. Null when GDAL cannot open it.
    static GDALDataset* open(const QString& path);

    // Lets the VRT driver mark the VRTs it opens inside a scope unwritten.
    // Called once drivers are registered, before any reader thread opens.
    static void wrapVrtDriver();

private:
    QByteArray m_previousPam;
    bool m_hadPreviousPam = false;
};

} // namespace Vantrel::Formats::Common::Gdal
