#pragma once

#include <QString>

// Library-internal: the folder that holds the workbooks' VRT files.
namespace Vantrel::Formats::Vector::Spreadsheet {

class SpreadsheetVrtFolder {
public:
    SpreadsheetVrtFolder() = delete;

    // "vantrel-spreadsheet-vrt" in the user's cache location. A VRT can point
    // GDAL at any file, so the folder must be one nobody else can write to:
    // it is created with mode 0700 and used only when it is a real folder
    // (no link) owned by this user with no group or other access. Empty when
    // that cannot be ensured.
    static QString ensure();

    // Deletes the VRT files that no open has rewritten for a day: every open
    // rewrites its file, so these belong to workbooks changed or gone since.
    static void removeStaleFiles(const QString& folder);

    // Where the folder is (whether or not it exists yet).
    static QString location();
};

} // namespace Vantrel::Formats::Vector::Spreadsheet
