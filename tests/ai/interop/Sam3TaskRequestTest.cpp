#include "ai/interop/Sam3TaskRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const char* const kSam3TextError = "SAM3 text requires a nonempty text prompt (up to 4096 characters).";
const char* const kSam3TextPrompts = "Text mode uses window for a raster ROI; point/box prompts require sam3-tracker.";
const char* const kSam3Threshold = "Invalid SAM3 score threshold.";
const char* const kSam3Space = "SAM3 coordinateSpace must be pixel or source-crs.";
const char* const kSam3TrackerThreshold = "Tracker mask selection uses model quality scores, not text scoreThreshold.";
const char* const kSam3PointsArray = "SAM3 points must be an array.";
const char* const kSam3PointObject = "SAM3 point must be an object.";
const char* const kSam3Point = "Invalid SAM3 point.";
const char* const kSam3BoxShape = "SAM3 box must be [minimumX,minimumY,maximumX,maximumY].";
const char* const kSam3BoxCoordinate = "Invalid SAM3 box coordinate.";
const char* const kSam3BoxSize = "SAM3 box must have positive width and height.";
const char* const kSam3Tokens = "SAM3 accepts at most 64 prompt tokens.";
const char* const kSam3NegativeOnly =
    "SAM3 tracker requires a positive point or a box; negative-only prompts are ambiguous.";

std::string sam3RequestError(const QJsonObject& request)
{
    try {
        Vantrel::AI::validateSam3Request(request);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

std::string sam3JsonError(const char* json)
{
    QJsonParseError parse;
    const QJsonObject request = QJsonDocument::fromJson(json, &parse).object();
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << json;
    return sam3RequestError(request);
}

QJsonObject sam3Tracker(int positivePoints, int negativePoints, bool box)
{
    QJsonArray points;
    for (int i = 0; i < positivePoints + negativePoints; ++i)
        points.append(QJsonObject{{QStringLiteral("x"), i}, {QStringLiteral("y"), 1}, {QStringLiteral("positive"), i < positivePoints}});
    QJsonObject request{{QStringLiteral("task"), QStringLiteral("sam3-tracker")}, {QStringLiteral("points"), points}};
    if (box)
        request.insert(QStringLiteral("box"), QJsonArray{0, 0, 10, 10});
    return request;
}

} // namespace

TEST(Sam3TaskRequest, TextRules)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"task":"sam3-text","text":"building"})", ""},
        {R"({"task":"sam3-text"})", kSam3TextError},
        {R"({"task":"sam3-text","text":5})", kSam3TextError},
        {R"({"task":"sam3-text","text":""})", kSam3TextError},
        {R"({"task":"sam3-text","text":"  \t\n "})", kSam3TextError},
        {R"({"task":"sam3-text","text":"roof","points":[]})", kSam3TextPrompts},
        {R"({"task":"sam3-text","text":"roof","box":null})", kSam3TextPrompts},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":0})", ""},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":1})", ""},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":0.35})", ""},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":1.01})", kSam3Threshold},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":-0.01})", kSam3Threshold},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":null})", kSam3Threshold},
        {R"({"task":"sam3-text","text":"roof","scoreThreshold":"0.5"})", kSam3Threshold},
        // The text rule comes first, the prompt keys second, the threshold last.
        {R"({"task":"sam3-text","text":" ","points":[],"scoreThreshold":5})", kSam3TextError},
        {R"({"task":"sam3-text","text":"roof","box":[],"scoreThreshold":5})", kSam3TextPrompts},
        // Tracker keys other than points and box do not matter to the text check.
        {R"({"task":"sam3-text","text":"roof","coordinateSpace":"map"})", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sam3JsonError(c.json), c.error) << c.json;
}

TEST(Sam3TaskRequest, TextLength)
{
    QJsonObject request{{QStringLiteral("task"), QStringLiteral("sam3-text")}};
    request.insert(QStringLiteral("text"), QString(4096, QLatin1Char('a')));
    EXPECT_EQ(sam3RequestError(request), "");
    request.insert(QStringLiteral("text"), QString(4097, QLatin1Char('a')));
    EXPECT_EQ(sam3RequestError(request), kSam3TextError);
    // Length counts UTF-16 units: 2048 characters outside the BMP fill the 4096.
    QString wide;
    for (int i = 0; i < 2048; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    request.insert(QStringLiteral("text"), wide);
    EXPECT_EQ(sam3RequestError(request), "");
    request.insert(QStringLiteral("text"), wide + QLatin1Char('a'));
    EXPECT_EQ(sam3RequestError(request), kSam3TextError);
}

TEST(Sam3TaskRequest, TrackerRules)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    const Case cases[] = {
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2}]})", ""},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2,"positive":true}]})", ""},
        {R"({"task":"sam3-tracker","box":[0,0,1,1]})", ""},
        {R"({"task":"sam3-tracker","coordinateSpace":"pixel","box":[0,0,1,1]})", ""},
        {R"({"task":"sam3-tracker","coordinateSpace":"source-crs","box":[0,0,1,1]})", ""},
        // A missing or non-string space counts as source-crs.
        {R"({"task":"sam3-tracker","coordinateSpace":5,"box":[0,0,1,1]})", ""},
        {R"({"task":"sam3-tracker","coordinateSpace":"Pixel","box":[0,0,1,1]})", kSam3Space},
        {R"({"task":"sam3-tracker","coordinateSpace":"map","box":[0,0,1,1]})", kSam3Space},
        {R"({"task":"sam3-tracker","scoreThreshold":0.5,"box":[0,0,1,1]})", kSam3TrackerThreshold},
        {R"({"task":"sam3-tracker","scoreThreshold":null,"box":[0,0,1,1]})", kSam3TrackerThreshold},
        {R"({"task":"sam3-tracker","points":{"x":1,"y":2}})", kSam3PointsArray},
        {R"({"task":"sam3-tracker","points":null})", kSam3PointsArray},
        {R"({"task":"sam3-tracker","points":[[1,2]]})", kSam3PointObject},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2},3]})", kSam3PointObject},
        {R"({"task":"sam3-tracker","points":[{"x":1}]})", kSam3Point},
        {R"({"task":"sam3-tracker","points":[{"x":"1","y":2}]})", kSam3Point},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":null}]})", kSam3Point},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2,"positive":1}]})", kSam3Point},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2,"positive":null}]})", kSam3Point},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2}],"box":[0,0,1]})", kSam3BoxShape},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2}],"box":[0,0,1,1,1]})", kSam3BoxShape},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2}],"box":{"a":1}})", kSam3BoxShape},
        {R"({"task":"sam3-tracker","box":[0,"0",1,1]})", kSam3BoxCoordinate},
        {R"({"task":"sam3-tracker","box":[0,0,1,null]})", kSam3BoxCoordinate},
        {R"({"task":"sam3-tracker","box":[10,10,10,20]})", kSam3BoxSize},
        {R"({"task":"sam3-tracker","box":[10,10,20,10]})", kSam3BoxSize},
        {R"({"task":"sam3-tracker","box":[10,10,5,20]})", kSam3BoxSize},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2,"positive":false}]})", kSam3NegativeOnly},
        {R"({"task":"sam3-tracker","points":[]})", kSam3NegativeOnly},
        {R"({"task":"sam3-tracker"})", kSam3NegativeOnly},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":2,"positive":false}],"box":[0,0,1,1]})", ""},
        // Rule order: space, threshold, points, point by point, box, tokens, positives.
        {R"({"task":"sam3-tracker","coordinateSpace":"x","scoreThreshold":1,"points":5})", kSam3Space},
        {R"({"task":"sam3-tracker","scoreThreshold":1,"points":5})", kSam3TrackerThreshold},
        {R"({"task":"sam3-tracker","points":5,"box":[1]})", kSam3PointsArray},
        {R"({"task":"sam3-tracker","points":[{"x":1}, 5]})", kSam3Point},
        {R"({"task":"sam3-tracker","points":[{"x":1,"y":1,"positive":false}],"box":[1]})", kSam3BoxShape},
        {R"({"task":"sam3-tracker","box":["a",5,1,1]})", kSam3BoxCoordinate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sam3JsonError(c.json), c.error) << c.json;
}

TEST(Sam3TaskRequest, TokenLimit)
{
    EXPECT_EQ(sam3RequestError(sam3Tracker(64, 0, false)), "");
    EXPECT_EQ(sam3RequestError(sam3Tracker(65, 0, false)), kSam3Tokens);
    EXPECT_EQ(sam3RequestError(sam3Tracker(62, 0, true)), "");
    EXPECT_EQ(sam3RequestError(sam3Tracker(63, 0, true)), kSam3Tokens);
    EXPECT_EQ(sam3RequestError(sam3Tracker(1, 61, true)), "");
    // The token count is checked before the positive rule.
    EXPECT_EQ(sam3RequestError(sam3Tracker(0, 65, false)), kSam3Tokens);
    EXPECT_EQ(sam3RequestError(sam3Tracker(0, 62, true)), "");
}

TEST(Sam3TaskRequest, NonFiniteNumbersAreRefused)
{
    // JSON text cannot hold them, but a request built in code can.
    const double infinity = std::numeric_limits<double>::infinity();
    QJsonObject text{{QStringLiteral("task"), QStringLiteral("sam3-text")}, {QStringLiteral("text"), QStringLiteral("a")},
                     {QStringLiteral("scoreThreshold"), std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_EQ(sam3RequestError(text), kSam3Threshold);
    QJsonObject point{{QStringLiteral("task"), QStringLiteral("sam3-tracker")},
                      {QStringLiteral("points"), QJsonArray{QJsonObject{{QStringLiteral("x"), infinity}, {QStringLiteral("y"), 1}}}}};
    EXPECT_EQ(sam3RequestError(point), kSam3Point);
    QJsonObject box{{QStringLiteral("task"), QStringLiteral("sam3-tracker")},
                    {QStringLiteral("box"), QJsonArray{0, 0, infinity, 1}}};
    EXPECT_EQ(sam3RequestError(box), kSam3BoxCoordinate);
}
