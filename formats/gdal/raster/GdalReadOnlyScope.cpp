#include "formats/gdal/raster/GdalReadOnlyScope.h"

#include "formats/gdal/raster/GdalOpenReadOnly.h"

#include <cpl_conv.h>
#include <gdal_pam.h>
#include <gdal_priv.h>
#include <vrtdataset.h>

#include <atomic>
#include <mutex>

namespace Vantrel::Formats::Common::Gdal {

namespace {

constexpr const char* pamKey = "GDAL_PAM_ENABLED";

thread_local int t_scopeDepth = 0;
// Raised while open() reads a dataset, before any scope may exist.
thread_local int t_openDepth = 0;

using OpenFunction = GDALDataset* (*)(GDALOpenInfo*);
std::atomic<OpenFunction> g_vrtOpen{nullptr};

void keepVrtUnwritten(GDALDataset* dataset)
{
    if (auto* vrt = dynamic_cast<VRTDataset*>(dataset))
        vrt->SetWritable(FALSE);
}

// A VRT source that is itself a VRT is opened by GDAL, out of our reach; the
// driver's open is wrapped so those opened inside a scope stay unwritten.
GDALDataset* openVrtFromScope(GDALOpenInfo* info)
{
    const OpenFunction open = g_vrtOpen.load();
    GDALDataset* dataset = open != nullptr ? open(info) : nullptr;
    if (dataset != nullptr && (t_scopeDepth > 0 || t_openDepth > 0) && info->eAccess == GA_ReadOnly)
        keepVrtUnwritten(dataset);
    return dataset;
}

struct OpenDepth {
    OpenDepth() { ++t_openDepth; }
    ~OpenDepth() { --t_openDepth; }
    OpenDepth(const OpenDepth&) = delete;
    OpenDepth& operator=(const OpenDepth&) = delete;
};

} // namespace

void GdalReadOnlyScope::wrapVrtDriver()
{
    // The driver's open is a plain field GDALOpen reads on every thread:
    // patched once, when drivers are registered, before any reader runs.
    static std::once_flag once;
    std::call_once(once, [] {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("VRT");
        if (driver == nullptr || driver->pfnOpen == nullptr || driver->pfnOpen == &openVrtFromScope)
            return;
        g_vrtOpen.store(driver->pfnOpen);
        driver->pfnOpen = &openVrtFromScope;
    });
}

GdalReadOnlyScope::GdalReadOnlyScope()
{
    if (const char* previous = CPLGetThreadLocalConfigOption(pamKey, nullptr)) {
        m_previousPam = previous;
        m_hadPreviousPam = true;
    }
    CPLSetThreadLocalConfigOption(pamKey, "NO");
    ++t_scopeDepth;
}

GdalReadOnlyScope::~GdalReadOnlyScope()
{
    --t_scopeDepth;
    CPLSetThreadLocalConfigOption(pamKey, m_hadPreviousPam ? m_previousPam.constData() : nullptr);
}

GDALDataset* GdalReadOnlyScope::open(const QString& path)
{
    GDALDataset* dataset = nullptr;
    {
        // Nested VRTs GDAL opens while the dataset opens and reads its
        // metadata stay unwritten too.
        const OpenDepth depth;
        dataset = RasterSupport::openReadOnly(path);
        if (dataset == nullptr)
            return nullptr;
        // Some drivers (GeoTIFF) load the ".aux.xml" on first use: load it
        // now, before a scope turns auxiliary metadata off for this thread.
        double transform[6] = {};
        dataset->GetGeoTransform(transform);
        dataset->GetMetadata();
    }
    if (auto* pam = dynamic_cast<GDALPamDataset*>(dataset))
        pam->SetPamFlags(pam->GetPamFlags() | GPF_NOSAVE);
    keepVrtUnwritten(dataset);
    return dataset;
}

} // namespace Vantrel::Formats::Common::Gdal
