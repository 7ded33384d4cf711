#pragma once

// The fixture of the runtime renderer device tests: windows on a lavapipe device,
// frames drawn and waited for, the runtime log captured, pixels read back
// as the swap chain stores them.

#include "globe/vector/SphereGeometry.h"
#include "globe/tiles/RuntimeLog.h"
#include "globe/renderer/RuntimeWindow.h"
#include "globe/renderer/VulkanRuntimeRenderer.h"

#include "tests/viewer3d/viewport/ViewportTestSupport.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Vantrel3D::GlobeRuntime::Testing {

using Vantrel3D::Testing::waitFor;
using Renderer = VulkanRuntimeRenderer;
using Key = Vantrel3D::GlobeRuntime::TileKey;

inline constexpr double kR = 6378137.0;

struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        setRuntimeLogSink([this](const QString& line) { lines.append(line); });
    }
    ~LogCapture() { setRuntimeLogSink({}); }
    int count(const QString& prefix) const { return int(starting(prefix).size()); }
    QStringList starting(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : lines) {
            if (line.startsWith(prefix)) {
                found.append(line);
            }
        }
        return found;
    }
};

inline std::vector<std::uint8_t> colourTexture(const std::function<QColor(int, int)>& colour)
{
    std::vector<std::uint8_t> pixels(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QColor c = colour(x, y);
            std::uint8_t* p = pixels.data() + (std::size_t(y) * 256 + std::size_t(x)) * 4;
            p[0] = std::uint8_t(c.red());
            p[1] = std::uint8_t(c.green());
            p[2] = std::uint8_t(c.blue());
            p[3] = 255;
        }
    }
    return pixels;
}

class RuntimeFrameTest : public Vantrel3D::Testing::VulkanWindowTest {
protected:
    static RuntimeOptions offline()
    {
        RuntimeOptions options;
        options.networkEnabled = false;
        return options;
    }
    // Offline, flat and without atmosphere or space background.
    static RuntimeOptions bareGlobe()
    {
        RuntimeOptions options = offline();
        options.atmosphereEnabled = false;
        options.spaceBackgroundEnabled = false;
        options.terrainEnabled = false;
        return options;
    }
    static SurfaceCamera lookingAt(double longitude, double latitude, double distance, double pitch = 0.0)
    {
        SurfaceCamera camera;
        camera.target = unitVector(longitude, latitude);
        camera.distance = distance;
        camera.pitch = pitch;
        return camera;
    }

    struct Shown {
        RuntimeWindow* window = nullptr;
        Renderer* renderer = nullptr;
    };
    Shown show(const RuntimeOptions& options, int width = 160, int height = 120)
    {
        RuntimeWindow& window = makeWindow<RuntimeWindow>(options);
        if (!showAndWaitForDevice(window, width, height) || !drawFrames(window, 2)) {
            return {&window, nullptr};
        }
        return {&window, dynamic_cast<Renderer*>(window.runtimeRenderer())};
    }

    // Asks for frames until `count` more were drawn.
    static bool drawMore(RuntimeWindow& window, std::uint64_t count)
    {
        return drawFrames(window, window.frameCount() + count);
    }
    static bool drawFrames(RuntimeWindow& window, std::uint64_t count)
    {
        return waitFor([&window, count] {
            if (window.frameCount() >= count) {
                return true;
            }
            window.requestUpdate();
            return false;
        });
    }
    // Waits until no frame came for `quietMs`; the frame count then.
    static std::uint64_t settle(RuntimeWindow& window, int quietMs = 400)
    {
        std::uint64_t last = window.frameCount();
        QElapsedTimer quiet;
        quiet.start();
        waitFor(
            [&] {
                if (window.frameCount() != last) {
                    last = window.frameCount();
                    quiet.restart();
                }
                return quiet.elapsed() >= quietMs;
            },
            15000);
        return window.frameCount();
    }
    static QImage grab(RuntimeWindow& window) { return window.grab().rgbSwapped(); }
};

// ---- Pixels ----

inline QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

inline bool nearColour(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// What a linear colour becomes in the window's swap chain (sRGB or UNORM).
inline QColor displayed(const QVulkanWindow& window, double r, double g, double b)
{
    const VkFormat format = window.colorFormat();
    const bool srgb = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_R8G8B8A8_SRGB;
    const auto encode = [srgb](double c) {
        if (srgb) {
            c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
        }
        return int(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
    };
    return QColor(encode(r), encode(g), encode(b));
}

inline QColor clearColour(const QVulkanWindow& window)
{
    return displayed(window, 0.01, 0.01, 0.03);
}

} // namespace Vantrel3D::GlobeRuntime::Testing
