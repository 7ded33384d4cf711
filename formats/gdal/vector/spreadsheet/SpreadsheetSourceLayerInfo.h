#pragma once

#include <QString>

namespace Vantrel::Formats::Vector::Spreadsheet {

// One sheet that became a layer of a workbook's virtual dataset.
struct SpreadsheetSourceLayerInfo {
    int index = 0; // position among the kept sheets, also the layer index in the VRT
    QString name;  // unique (ignoring case) layer name in the VRT
};

} // namespace Vantrel::Formats::Vector::Spreadsheet
