#pragma once

// Helpers of the globe C-function tests on real windows: quiet options,
// cameras, polled events and a fixture holding one globe handle.

#include "globe/interop/VantrelGlobe.h"
#include "globe/renderer/RuntimeWindow.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantrel3D::GlobeRuntime::Interop::Testing {

using Vantrel3D::GlobeRuntime::RuntimeWindow;

inline std::string lastError()
{
    char buffer[256] = {};
    std::uint32_t required = 0;
    if (VantrelGlobe_GetLastError(buffer, sizeof buffer, &required) != 0)
        return "<unreadable>";
    return buffer;
}

// Options that contact no tile or terrain server.
inline VantrelGlobeOptions quietOptions()
{
    VantrelGlobeOptions options{};
    options.structSize = sizeof options;
    options.abiVersion = 1;
    EXPECT_EQ(VantrelGlobe_DefaultOptions(&options), 0);
    options.networkEnabled = 0;
    return options;
}

inline VantrelGlobeCamera cameraAt(double lon, double lat, double distance)
{
    VantrelGlobeCamera camera{};
    camera.structSize = sizeof camera;
    camera.abiVersion = 1;
    EXPECT_EQ(VantrelGlobe_DefaultCamera(&camera), 0);
    camera.longitude = lon;
    camera.latitude = lat;
    camera.distanceMetres = distance;
    return camera;
}

struct Event {
    int status = 0;
    std::string type;
    std::string sequence;
    QJsonObject data;
};

inline Event poll(std::uint64_t handle)
{
    std::vector<char> buffer(4096);
    std::uint32_t required = 0;
    Event event;
    event.status = VantrelGlobe_PollEvent(handle, buffer.data(), std::uint32_t(buffer.size()), &required);
    if (event.status == 0) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray(buffer.data())).object();
        event.type = object.value(QStringLiteral("type")).toString().toStdString();
        event.sequence = object.value(QStringLiteral("sequence")).toString().toStdString();
        event.data = object.value(QStringLiteral("data")).toObject();
    }
    return event;
}

inline std::vector<Event> drain(std::uint64_t handle)
{
    std::vector<Event> events;
    for (Event e = poll(handle); e.status == 0; e = poll(handle))
        events.push_back(e);
    return events;
}

class GlobeHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(VantrelGlobe_Initialize(), 0);
        const VantrelGlobeOptions options = quietOptions();
        ASSERT_EQ(VantrelGlobe_Create(0, &options, nullptr, &handle), 0) << lastError();
    }
    void TearDown() override
    {
        if (handle)
            VantrelGlobe_Destroy(handle);
    }

    RuntimeWindow& window() const
    {
        std::uint64_t id = 0;
        EXPECT_EQ(VantrelGlobe_GetNativeHandle(handle, &id), 0);
        for (QWindow* w : QGuiApplication::allWindows()) {
            if (w->handle() && std::uint64_t(w->winId()) == id)
                return *dynamic_cast<RuntimeWindow*>(w);
        }
        throw std::runtime_error("globe window not found");
    }

    VantrelGlobeOptions options() const
    {
        VantrelGlobeOptions current{};
        current.structSize = sizeof current;
        current.abiVersion = 1;
        EXPECT_EQ(VantrelGlobe_GetOptions(handle, &current), 0);
        return current;
    }

    std::uint64_t handle = 0;
};

} // namespace Vantrel3D::GlobeRuntime::Interop::Testing
