#pragma once

#include <QString>

#include <vector>

// GeoTIFFs of one compressed strip over 1 MB (every row in one stream, as
// many older tools and downloads have them) in DEFLATE, LZW, JPEG and a
// DEFLATE BigTIFF, whole and damaged as users' copies are: garbage at the
// strip's start, zeros from its middle to the end of the file (a download
// that stopped in a file written out to its length first), a strip offset
// pointing into the header, the third band's strip overwritten at its start,
// and garbage part way through a strip read whole. Made with GDAL (seeded
// noise, which compresses badly) and byte edits, for every host's tests.
namespace Vantrel::Formats::Tests {

struct DamagedStrip {
    QString name;
    QString file;
    // Refused at load (nothing of it reads) or loaded.
    bool loads = true;
    // The start of what the library says, once; empty for a whole file.
    QString words;
    // Said at load; otherwise at the first draw that reads the damage.
    bool saidAtLoad = true;
    // Its first rows read and show.
    bool topReads = true;
};

// Writes the table's files into `folder`; a test failure when GDAL cannot.
std::vector<DamagedStrip> writeDamagedStrips(const QString& folder);

} // namespace Vantrel::Formats::Tests
