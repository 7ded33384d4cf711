#include "ai/interop/Sam3TaskRequest.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <cmath>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

bool isFiniteNumber(const QJsonValue& value)
{
    return value.isDouble() && std::isfinite(value.toDouble());
}

void validateText(const QJsonObject& request)
{
    const QJsonValue text = request.value(QLatin1StringView("text"));
    if (!text.isString() || text.toString().trimmed().isEmpty() || text.toString().size() > kSam3MaximumTextLength)
        throw std::runtime_error("SAM3 text requires a nonempty text prompt (up to 4096 characters).");
    if (request.contains(QLatin1StringView("points")) || request.contains(QLatin1StringView("box")))
        throw std::runtime_error("Text mode uses window for a raster ROI; point/box prompts require sam3-tracker.");
    const QLatin1StringView thresholdKey("scoreThreshold");
    if (request.contains(thresholdKey)) {
        const QJsonValue threshold = request.value(thresholdKey);
        if (!isFiniteNumber(threshold) || threshold.toDouble() < 0.0 || threshold.toDouble() > 1.0)
            throw std::runtime_error("Invalid SAM3 score threshold.");
    }
}

void validateTracker(const QJsonObject& request)
{
    const QJsonValue space = request.value(QLatin1StringView("coordinateSpace"));
    if (space.isString() && space.toString() != QLatin1StringView("pixel")
        && space.toString() != QLatin1StringView("source-crs"))
        throw std::runtime_error("SAM3 coordinateSpace must be pixel or source-crs.");
    if (request.contains(QLatin1StringView("scoreThreshold")))
        throw std::runtime_error("Tracker mask selection uses model quality scores, not text scoreThreshold.");

    qsizetype pointCount = 0;
    bool positivePoint = false;
    const QLatin1StringView pointsKey("points");
    if (request.contains(pointsKey)) {
        const QJsonValue points = request.value(pointsKey);
        if (!points.isArray())
            throw std::runtime_error("SAM3 points must be an array.");
        const QJsonArray array = points.toArray();
        for (const QJsonValue& element : array) {
            if (!element.isObject())
                throw std::runtime_error("SAM3 point must be an object.");
            const QJsonObject point = element.toObject();
            const QLatin1StringView positiveKey("positive");
            const bool hasPositive = point.contains(positiveKey);
            const QJsonValue positive = point.value(positiveKey);
            if (!isFiniteNumber(point.value(QLatin1StringView("x")))
                || !isFiniteNumber(point.value(QLatin1StringView("y")))
                || (hasPositive && !positive.isBool()))
                throw std::runtime_error("Invalid SAM3 point.");
            if (!hasPositive || positive.toBool())
                positivePoint = true;
        }
        pointCount = array.size();
    }

    const QLatin1StringView boxKey("box");
    const bool hasBox = request.contains(boxKey);
    if (hasBox) {
        const QJsonValue box = request.value(boxKey);
        if (!box.isArray() || box.toArray().size() != 4)
            throw std::runtime_error("SAM3 box must be [minimumX,minimumY,maximumX,maximumY].");
        const QJsonArray corners = box.toArray();
        for (const QJsonValue& corner : corners) {
            if (!isFiniteNumber(corner))
                throw std::runtime_error("Invalid SAM3 box coordinate.");
        }
        const bool positiveSize = corners.at(2).toDouble() > corners.at(0).toDouble()
                                  && corners.at(3).toDouble() > corners.at(1).toDouble();
        if (!positiveSize)
            throw std::runtime_error("SAM3 box must have positive width and height.");
    }

    if (pointCount + (hasBox ? 2 : 0) > kSam3MaximumPromptTokens)
        throw std::runtime_error("SAM3 accepts at most 64 prompt tokens.");
    if (!positivePoint && !hasBox)
        throw std::runtime_error("SAM3 tracker requires a positive point or a box; negative-only prompts are ambiguous.");
}

} // namespace

void validateSam3Request(const QJsonObject& request)
{
    if (request.value(QLatin1StringView("task")).toString() == QLatin1StringView("sam3-text"))
        validateText(request);
    else
        validateTracker(request);
}

} // namespace Vantrel::AI
