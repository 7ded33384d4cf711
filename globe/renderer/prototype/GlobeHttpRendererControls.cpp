// Camera operations and visual switches of the prototype renderer.

#include "globe/renderer/prototype/GlobeHttpRenderer.h"

#include "globe/vector/SphereGeometry.h"
#include "globe/renderer/GlobeStatusLine.h"
#include "globe/renderer/RuntimeBasemaps.h"
#include "globe/tiles/HttpTileSource.h"
#include "globe/tiles/PrototypeLog.h"

#include <QVulkanWindow>

#include <algorithm>
#include <cmath>

namespace {

using Vantrel3D::GlobeRuntime::Vec3;
using Vantrel3D::GlobeRuntime::localEast;
using Vantrel3D::GlobeRuntime::localNorth;
using Vantrel3D::GlobeRuntime::normalized;

constexpr double kTwoPi = 6.283185307179586;
// 0.35 degrees of heading or pitch per pixel dragged.
constexpr double kTiltPerPixel = 0.006108652381980153;
// The eye never comes closer to the centre than this (about 19 m up).
constexpr double kMinimumEyeRadius = 1.000003;

Vec3 plus(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 times(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotOf(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 crossOf(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double lengthOf(const Vec3& v) { return std::sqrt(dotOf(v, v)); }
Vec3 normalizedAbove(const Vec3& v, double limit, const Vec3& otherwise)
{
    const double length = lengthOf(v);
    return length > limit ? times(v, 1.0 / length) : otherwise;
}

Vec3 toVec3(const std::array<double, 3>& v) { return {v[0], v[1], v[2]}; }
std::array<double, 3> toArray(const Vec3& v) { return {v.x, v.y, v.z}; }

// Heading direction at the target: north turned towards east.
Vec3 headingDirection(const Vec3& up0, double heading)
{
    return plus(times(localNorth(up0), std::cos(heading)), times(localEast(up0), std::sin(heading)));
}

// Keeps the target on the sphere, about 5 degrees from either pole.
void limitTarget(std::array<double, 3>& target)
{
    Vec3 t = toVec3(target);
    Vantrel3D::GlobeRuntime::limitPolarDirection(t);
    target = toArray(t);
}

} // namespace

GlobeHttpRenderer::Pose GlobeHttpRenderer::pose() const
{
    const Vec3 target = toVec3(m_camera.target);
    const Vec3 up0 = normalized(target);
    const Vec3 north = localNorth(up0);
    const Vec3 east = localEast(up0);
    const Vec3 dir = headingDirection(up0, m_camera.heading);
    Pose result;
    const Vec3 forward = minus(times(dir, std::sin(m_camera.pitch)), times(up0, std::cos(m_camera.pitch)));
    result.forward = normalizedAbove(forward, 1e-12, forward);
    result.right = normalizedAbove(crossOf(dir, up0), 1e-9, east);
    result.up = normalizedAbove(crossOf(result.right, result.forward), 1e-9, north);
    result.eye = minus(target, times(result.forward, m_camera.distance));
    const double eyeRadius = lengthOf(result.eye);
    if (eyeRadius < kMinimumEyeRadius && eyeRadius > 1e-12)
        result.eye = times(result.eye, kMinimumEyeRadius / eyeRadius);
    return result;
}

void GlobeHttpRenderer::setCamera(const SurfaceCamera& camera)
{
    m_camera = camera;
    m_window->requestUpdate();
}

void GlobeHttpRenderer::pan(float dx, float dy)
{
    const double scale = 2.0 * m_camera.distance * m_tanHalfFov / m_viewportHeight;
    const Vec3 up0 = normalized(toVec3(m_camera.target));
    const Vec3 dir = headingDirection(up0, m_camera.heading);
    const Vec3 right = normalizedAbove(crossOf(dir, up0), 1e-9, localEast(up0));
    const Vec3 moved = plus(toVec3(m_camera.target), plus(times(right, -dx * scale), times(dir, dy * scale)));
    m_camera.target = toArray(moved);
    limitTarget(m_camera.target);
    m_redrawFrames = 6;
    m_window->requestUpdate();
}

void GlobeHttpRenderer::tilt(float dx, float dy)
{
    m_camera.heading += dx * kTiltPerPixel;
    if (m_camera.heading > kTwoPi)
        m_camera.heading -= kTwoPi;
    else if (m_camera.heading < -kTwoPi)
        m_camera.heading += kTwoPi;
    m_camera.pitch = std::clamp(m_camera.pitch - dy * kTiltPerPixel, 0.0, 1.4);
    m_redrawFrames = 6;
    m_window->requestUpdate();
}

void GlobeHttpRenderer::zoomAt(float factor, float x, float y, float width, float height)
{
    m_selectionSseLimit = 20.0f;
    const Pose view = pose();
    const double nx = 2.0 * x / width - 1.0;
    const double ny = 1.0 - 2.0 * y / height;
    const Vec3 ray = normalized(plus(view.forward,
        plus(times(view.right, nx * width / height * m_tanHalfFov), times(view.up, ny * m_tanHalfFov))));
    const double a = dotOf(ray, ray);
    const double b = 2.0 * dotOf(view.eye, ray);
    const double c = dotOf(view.eye, view.eye) - 1.0;
    const double disc = b * b - 4.0 * a * c;
    if (disc >= 0.0 && a > 1e-18) {
        const double s = (-b - std::sqrt(disc)) / (2.0 * a);
        if (s > 0.0) {
            // Zooming in pulls the target towards the point under the cursor.
            const Vec3 hit = plus(view.eye, times(ray, s));
            const double k = std::clamp(1.0 - double(factor), 0.0, 0.9) * std::cos(m_camera.pitch);
            const Vec3 target = toVec3(m_camera.target);
            m_camera.target = toArray(plus(target, times(minus(hit, target), k)));
            limitTarget(m_camera.target);
        }
    }
    m_camera.distance = std::clamp(double(factor) * m_camera.distance, 1e-5, 9.0);
    m_redrawFrames = 6;
    m_window->requestUpdate();
}

void GlobeHttpRenderer::resetTilt()
{
    m_selectionSseLimit = 20.0f;
    m_camera.pitch = 0.0;
    m_camera.heading = 0.0;
    m_redrawFrames = 6;
    m_window->requestUpdate();
}

void GlobeHttpRenderer::updateSun()
{
    const double x = std::cos(m_sunAngle);
    const double y = std::sin(m_sunAngle);
    const double length = std::sqrt(x * x + y * y + 0.36 * 0.36);
    m_sunDirection = {float(x / length), float(y / length), float(0.36 / length)};
}

void GlobeHttpRenderer::switched(int frames)
{
    m_redrawFrames = frames;
    m_window->setTitle(statusText());
    m_window->requestUpdate();
}

QString GlobeHttpRenderer::statusText() const
{
    Vantrel3D::GlobeRuntime::GlobeStatusFields fields;
    fields.basemap = QString::fromLatin1(Vantrel3D::GlobeRuntime::runtimeBasemaps[std::size_t(m_tileSourceIndex)].name);
    fields.distance = m_camera.distance;
    fields.pitch = m_camera.pitch;
    fields.viewportHeight = m_viewportHeight;
    fields.tanHalfFov = m_tanHalfFov;
    fields.drawn = std::uint64_t(m_drawnCount);
    fields.cached = m_tiles.size();
    fields.httpDone = m_colourSource->doneCount();
    fields.httpFailed = m_colourSource->failedCount();
    fields.httpInflight = m_colourSource->inflightCount();
    fields.waitingUploads = m_pendingColour.size() + m_pendingElevation.size();
    fields.logDepth = m_logDepth;
    fields.atmosphere = m_atmosphereEnabled;
    fields.sunAuto = m_sunAuto;
    fields.sunAngle = m_sunAngle;
    fields.terrainEnabled = m_terrainEnabled;
    fields.exaggeration = m_terrainExaggeration;
    fields.wireframe = m_wireframe;
    return Vantrel3D::GlobeRuntime::globeStatusLine(QStringLiteral("GlobeHttp"), fields);
}

void GlobeHttpRenderer::toggleLogDepth()
{
    m_logDepth = !m_logDepth;
    switched(4);
}

void GlobeHttpRenderer::toggleAtmosphere()
{
    m_atmosphereEnabled = !m_atmosphereEnabled;
    switched(4);
}

void GlobeHttpRenderer::toggleSun()
{
    m_sunAuto = !m_sunAuto;
    m_sunTimer.restart();
    switched(4);
}

void GlobeHttpRenderer::stepSun(float delta)
{
    m_sunAngle += delta;
    updateSun();
    switched(4);
}

void GlobeHttpRenderer::adjustAtmosphere(float factor)
{
    m_atmosphereFalloff = std::clamp(factor * m_atmosphereFalloff, 0.5f, 200.0f);
    switched(4);
}

void GlobeHttpRenderer::toggleTerrain()
{
    m_terrainEnabled = !m_terrainEnabled;
    switched(6);
}

void GlobeHttpRenderer::adjustTerrain(float factor)
{
    m_terrainExaggeration = std::clamp(factor * m_terrainExaggeration, 0.3f, 4.0f);
    switched(6);
}

void GlobeHttpRenderer::toggleWireframe()
{
    if (!m_wireframeSupported) {
        prototypeLog(prototypeLogFile(),
                     QStringLiteral("[WIREFRAME] fillModeNonSolid not supported by this GPU/driver - ignoring toggle"));
        return;
    }
    m_wireframe = !m_wireframe;
    switched(6);
}

void GlobeHttpRenderer::setVectorVisibility(bool first, bool second)
{
    m_options.vectorFirstRangeVisible = first;
    m_options.vectorSecondRangeVisible = second;
    m_window->requestUpdate();
}
