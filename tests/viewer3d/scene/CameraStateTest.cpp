#include "viewer3d/scene/CameraState.h"

#include "ProjectErrorText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <random>

using Vantrel3D::CameraState;

namespace {

QJsonObject cameraStateValid()
{
    return QJsonObject{{"yaw", 30.0}, {"pitch", -40.0}, {"distance", 2.5}, {"x", 0.1}, {"y", -0.2}, {"z", 0.3}};
}

QJsonObject cameraStateWith(const QString& key, const QJsonValue& value)
{
    QJsonObject object = cameraStateValid();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

TEST(CameraState, ReadTable)
{
    const char* numeric = "Invalid or missing numeric project setting.";
    const char* invalid = "Invalid camera state.";
    QJsonObject missingZ = cameraStateWith("z", QJsonValue::Undefined);
    missingZ.insert("pitch", 120.0);
    missingZ.insert("distance", 0.0);

    const struct {
        const char* what;
        QJsonValue value;
        const char* error;
    } rows[] = {
        {"valid", cameraStateValid(), ""},
        {"pitch 85", cameraStateWith("pitch", 85.0), ""},
        {"pitch -85", cameraStateWith("pitch", -85.0), ""},
        {"distance 0.005", cameraStateWith("distance", 0.005), ""},
        {"distance 20", cameraStateWith("distance", 20), ""},
        {"yaw beyond a turn", cameraStateWith("yaw", 1000.0), ""},
        {"pitch 85.0001", cameraStateWith("pitch", 85.0001), invalid},
        {"pitch -85.0001", cameraStateWith("pitch", -85.0001), invalid},
        {"distance 0", cameraStateWith("distance", 0.0), invalid},
        {"distance 0.0049", cameraStateWith("distance", 0.0049), invalid},
        {"distance 20.5", cameraStateWith("distance", 20.5), invalid},
        {"yaw 1e39", cameraStateWith("yaw", 1e39), invalid},
        {"x -1e39", cameraStateWith("x", -1e39), invalid},
        {"z 1e300", cameraStateWith("z", 1e300), invalid},
        {"missing z before the bounds", missingZ, numeric},
        {"yaw as text", cameraStateWith("yaw", "30"), numeric},
        {"pitch null", cameraStateWith("pitch", QJsonValue::Null), numeric},
        {"not an object", QJsonValue(3.0), numeric},
        {"empty", QJsonObject{}, numeric},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(projectErrorText([&] { Vantrel3D::readCameraStateJson(row.value); }), row.error);
    }
}

TEST(CameraState, ReadsFloats)
{
    const CameraState state = Vantrel3D::readCameraStateJson(cameraStateValid());
    EXPECT_EQ(state.yaw, 30.0f);
    EXPECT_EQ(state.pitch, -40.0f);
    EXPECT_EQ(state.distance, 2.5f);
    EXPECT_EQ(state.x, 0.1f);
    EXPECT_EQ(state.y, -0.2f);
    EXPECT_EQ(state.z, 0.3f);
}

TEST(CameraState, WriterWidensWithoutChecks)
{
    CameraState state;
    state.pitch = 90.0f;
    state.x = 0.1f;
    const QJsonObject json = Vantrel3D::cameraStateJson(state);
    EXPECT_EQ(json.keys(), QStringList({"distance", "pitch", "x", "y", "yaw", "z"}));
    EXPECT_EQ(json.value("pitch").toDouble(), 90.0);
    EXPECT_EQ(json.value("x").toDouble(), double(0.1f));
    EXPECT_EQ(json.value("distance").toDouble(), 0.0);
}

TEST(CameraState, RoundTrip)
{
    std::mt19937 random(1514);
    std::uniform_real_distribution<float> any(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> pitch(-85.0f, 85.0f);
    std::uniform_real_distribution<float> distance(0.005f, 20.0f);
    for (int i = 0; i < 200; ++i) {
        CameraState state;
        state.yaw = any(random);
        state.pitch = pitch(random);
        state.distance = distance(random);
        state.x = any(random);
        state.y = any(random);
        state.z = any(random);
        const QJsonObject written = Vantrel3D::cameraStateJson(state);
        const QJsonObject reread =
            QJsonDocument::fromJson(QJsonDocument(written).toJson(QJsonDocument::Compact)).object();
        EXPECT_EQ(Vantrel3D::cameraStateJson(Vantrel3D::readCameraStateJson(reread)), written);
    }
}
