#pragma once

// Replaces the import a cell stream's page job runs, for tests only: a test
// can hold a job, fail it with a budget refusal or hand back a page that does
// not advance.

#include "globe/cells/VectorCellStream.h"

#include "vantrel.globe_export.h"

#include <functional>

namespace Vantrel3D::GlobeRuntime {

class VANTREL_GLOBE_EXPORT VectorCellStreamTestSeam {
public:
    // Gets the job's request and the built-in page read; returns the page.
    using PageImport = std::function<VectorImportResult(
        const VectorCellStream::CellRequest&, const std::function<VectorImportResult()>& builtIn)>;

    // An empty function restores the built-in read.
    static void setPageImport(PageImport import);
    // What jobs run now (empty when built-in); read by the job on its thread.
    static PageImport pageImport();
};

} // namespace Vantrel3D::GlobeRuntime
