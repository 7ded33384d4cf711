// Options, camera, navigation, terrain, basemap and DEM colouring of the
// globe C functions. Every check runs before the first change to the globe.

#include "globe/interop/VantrelGlobe.h"

#include "globe/interop/GlobeHost.h"
#include "globe/interop/GlobeInteropBoundary.h"
#include "globe/interop/GlobeInteropText.h"
#include "globe/interop/GlobeRecords.h"
#include "globe/renderer/RuntimeWindow.h"

#include <QUrl>

#include <cmath>
#include <cstring>

using namespace Vantrel3D::GlobeRuntime;
using namespace Vantrel3D::GlobeRuntime::Interop;

namespace {

std::int32_t navigate(std::uint64_t handle, std::int32_t action)
{
    GlobeHost& host = hostFor(handle);
    if (action < 0 || action > 8)
        throw GlobeInteropFailure(-1, "Invalid navigation action.");
    host.window->navigate(static_cast<NavigationActions::Action>(action));
    syncHost(host);
    return 0;
}

// A URL far longer than any tile server takes would be copied into the
// options report of every sync step.
constexpr std::size_t kMaximumTerrainUrlBytes = 8192;

// The terrain URL is checked as a URL, within a bound that fits one.
QString terrainUrlInput(const char* text)
{
    if (!text || *text == '\0')
        throw GlobeInteropFailure(-1, "Missing terrain URL.");
    // memchr stops at the first NUL, so a short URL is never read past its end.
    const void* end = std::memchr(text, 0, kMaximumTerrainUrlBytes + 1);
    if (!end)
        throw GlobeInteropFailure(-1, "Terrain URL exceeds 8 KiB.");
    const QByteArray bytes = QByteArray::fromRawData(text, static_cast<const char*>(end) - text);
    const QString decoded = QString::fromUtf8(bytes);
    const QUrl url(decoded, QUrl::TolerantMode);
    const QString scheme = url.scheme();
    if (decoded.toUtf8() != bytes || !url.isValid()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || url.host(QUrl::FullyDecoded).isEmpty())
        throw GlobeInteropFailure(-1, "Terrain requires a valid UTF-8 HTTP(S) URL.");
    return decoded;
}

} // namespace

extern "C" {

VantrelGlobeStatus VantrelGlobe_DefaultOptions(VantrelGlobeOptions* options)
{
    return globeBoundary([&] {
        checkOptionsHeader(options);
        writeOptions(defaultOptions(), options);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_DefaultCamera(VantrelGlobeCamera* camera)
{
    return globeBoundary([&] {
        checkCameraHeader(camera);
        writeCamera(defaultCamera(), camera);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetOptions(uint64_t handle, VantrelGlobeOptions* options)
{
    return globeBoundary([&] {
        const VantrelGlobeOptions current = currentOptions(hostFor(handle));
        checkOptionsHeader(options);
        writeOptions(current, options);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetOptions(uint64_t handle, const VantrelGlobeOptions* options)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        validateOptions(options);
        if ((options->networkEnabled == 1) != host.networkEnabled)
            throw GlobeInteropFailure(-5, "Network policy is fixed at Create.");
        RuntimeWindow& window = *host.window;
        window.setTileSource(options->basemap, false);
        window.configureTerrain(window.terrainUrl(), options->terrainMaxZoom,
                                static_cast<float>(options->terrainExaggeration), options->terrainLerc == 1);
        if ((options->terrainEnabled == 1) != window.terrainEnabled())
            window.toggleTerrain();
        if ((options->atmosphereEnabled == 1) != window.atmosphereEnabled())
            window.toggleAtmosphere();
        if ((options->spaceBackgroundEnabled == 1) != window.spaceBackgroundEnabled())
            window.toggleSpaceBackground();
        window.setSunlight(options->sunlightEnabled == 1);
        syncHost(host);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_GetCamera(uint64_t handle, VantrelGlobeCamera* camera)
{
    return globeBoundary([&] {
        const VantrelGlobeCamera current = fromSurfaceCamera(hostFor(handle).window->camera());
        checkCameraHeader(camera);
        writeCamera(current, camera);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetCamera(uint64_t handle, const VantrelGlobeCamera* camera)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.window->setCamera(toSurfaceCamera(camera));
        syncHost(host);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetHomeCamera(uint64_t handle, const VantrelGlobeCamera* camera)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        host.window->setHomeCamera(toSurfaceCamera(camera));
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_Navigate(uint64_t handle, int32_t action)
{
    return globeBoundary([&] { return navigate(handle, action); });
}

VantrelGlobeStatus VantrelGlobe_ResetCamera(uint64_t handle)
{
    return globeBoundary([&] { return navigate(handle, NavigationActions::Home); });
}

VantrelGlobeStatus VantrelGlobe_ConfigureTerrain(uint64_t handle, const char* terrainUrl, int32_t maxZoom,
                                                 double exaggeration, int32_t lerc)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        validateTerrain(maxZoom, exaggeration, lerc);
        const QString url = terrainUrlInput(terrainUrl);
        host.window->configureTerrain(url, maxZoom, static_cast<float>(exaggeration), lerc == 1);
        syncHost(host);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetBasemap(uint64_t handle, int32_t basemap)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        validateBasemap(basemap);
        host.window->setTileSource(basemap, false);
        syncHost(host);
        return 0;
    });
}

VantrelGlobeStatus VantrelGlobe_SetDemStyle(uint64_t handle, int32_t enabled, double minimumMetres,
                                            double maximumMetres)
{
    return globeBoundary([&] {
        GlobeHost& host = hostFor(handle);
        const bool on = booleanInput(enabled);
        if (!std::isfinite(minimumMetres) || !std::isfinite(maximumMetres) || !(minimumMetres < maximumMetres)
            || minimumMetres < -100000.0 || maximumMetres > 100000.0)
            throw GlobeInteropFailure(-1, "Invalid DEM color range.");
        host.window->setDemStyle(on, static_cast<float>(minimumMetres), static_cast<float>(maximumMetres));
        return 0;
    });
}

} // extern "C"
