#include "globe/renderer/GlobeStatusLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using Vantrel3D::GlobeRuntime::GlobeStatusFields;
using Vantrel3D::GlobeRuntime::globeStatusLine;

// The z~ field of a line.
int zoomField(const QString& line)
{
    const qsizetype at = line.indexOf(QStringLiteral("z~")) + 2;
    return line.mid(at, line.indexOf(QLatin1Char(' '), at) - at).toInt();
}

// The viewport height whose q is exactly `q` at distance 1 and tan 1.
float heightForQ(double q)
{
    return float(q * 40.0 / (std::numbers::pi / 8.0));
}

TEST(GlobeStatusLineTest, WholeLineOfAKnownState)
{
    GlobeStatusFields fields;
    fields.basemap = QStringLiteral("OSM");
    fields.distance = 2.5;
    fields.pitch = 0.3;
    fields.drawn = 4;
    fields.cached = 21;
    fields.httpDone = 7;
    fields.httpFailed = 1;
    fields.httpInflight = 3;
    fields.waitingUploads = 5;
    fields.sunAngle = 0.34;
    fields.exaggeration = 1.8f;
    EXPECT_EQ(globeStatusLine(QStringLiteral("GlobeHttp"), fields),
        QStringLiteral("GlobeHttp [OSM]  |  z~0  alt ~1.59e+07 m  tilt 17\u00B0  |  4 drawn, 21 cached  |  "
                       "http: 7 ok / 1 fail / 3 inflight  |  gpu: 5 waiting  |  log-depth on  atmo on  sun 19\u00B0  "
                       "terr 1.8\u00D7  wire off  |  L-drag  R-drag  wheel  T D R A [ ] S , . E - = W"));
}

TEST(GlobeStatusLineTest, ZoomFieldIsZeroUpToQOfOneAndAtMostEighteen)
{
    struct Case {
        double q;
        int zoom;
    };
    const Case cases[] = {{0.5, 0}, {1.0, 0}, {1.3, 0}, {1.5, 1}, {8.0, 3}, {1e5, 17}, {3e5, 18}, {1e9, 18}};
    for (const Case& c : cases) {
        GlobeStatusFields fields;
        fields.distance = 1.0;
        fields.viewportHeight = heightForQ(c.q);
        EXPECT_EQ(zoomField(globeStatusLine(QStringLiteral("T"), fields)), c.zoom) << "q " << c.q;
    }
}

TEST(GlobeStatusLineTest, SunTiltTerrainAndSwitchFields)
{
    struct Case {
        double sunAngle;
        bool sunAuto;
        const char* text;
    };
    const Case cases[] = {{-0.12, false, "sun 353\u00B0  "}, {0.0, false, "sun 0\u00B0  "},
        {2.0 * std::numbers::pi + 0.01, false, "sun 1\u00B0  "}, {-7.0, false, "sun 319\u00B0  "},
        {1.0, true, "sun auto  "}};
    for (const Case& c : cases) {
        GlobeStatusFields fields;
        fields.sunAngle = c.sunAngle;
        fields.sunAuto = c.sunAuto;
        const QString line = globeStatusLine(QStringLiteral("T"), fields);
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.text))) << line.toStdString();
    }

    GlobeStatusFields fields;
    fields.pitch = 1.4;
    fields.terrainEnabled = false;
    fields.logDepth = false;
    fields.atmosphere = false;
    fields.wireframe = true;
    fields.distance = 1e-5;
    const QString line = globeStatusLine(QStringLiteral("T"), fields);
    EXPECT_TRUE(line.contains(QStringLiteral("tilt 80\u00B0  |"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("alt ~63.8 m"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("log-depth off  atmo off  "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("terr off  wire on  |"))) << line.toStdString();
}

} // namespace
