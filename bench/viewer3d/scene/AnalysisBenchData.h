#pragma once

// 32 maximal saved analysis records, 4 MiB of compact JSON: longest texts in
// three-byte UTF-8, 64 points, 65 x 65 viewsheds, 1024-sample profiles.
// Shared by the benchmarks that read saved analysis results.
#include "viewer3d/scene/AnalysisResults.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <random>
#include <stdexcept>

namespace AnalysisBench {

inline constexpr qsizetype kAnalysisBenchBytes = 4194304;

inline QString analysisBenchText(std::mt19937& random, int length)
{
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = QChar(char16_t(0x4e00 + random() % 0x5000));
    return text;
}

inline QJsonObject analysisBenchData(std::mt19937& random, int record)
{
    QJsonArray points;
    for (int i = 0; i < 64; ++i)
        points.append(QJsonArray{double(random() % 3600000) / 10000.0 - 180.0,
                                 double(random() % 1800000) / 10000.0 - 90.0, double(random() % 300000) / 100.0});
    QJsonObject data{{QStringLiteral("points"), points}, {QStringLiteral("closed"), record % 2 == 0}};
    switch (record % 4) {
    case 0: {
        QJsonArray cells;
        for (int i = 0; i < 65 * 65; ++i) {
            const int pick = int(random() % 4);
            cells.append(pick == 1 ? 0 : pick);
        }
        data.insert(QStringLiteral("width"), 65);
        data.insert(QStringLiteral("radius"), 9999.5);
        data.insert(QStringLiteral("cells"), cells);
        break;
    }
    case 1: {
        QJsonArray samples;
        for (int i = 0; i < 1024; ++i)
            samples.append(QJsonArray{i * 2.5, i % 17 == 0 ? QJsonValue() : QJsonValue(400.0 + double(random() % 1000) / 10.0)});
        data.insert(QStringLiteral("samples"), samples);
        break;
    }
    case 2:
        data.insert(QStringLiteral("status"), QStringLiteral("Blocked by sampled DEM terrain"));
        data.insert(QStringLiteral("minimumClearance"), -12.25);
        break;
    default:
        data.insert(QStringLiteral("cut"), 1234.5);
        data.insert(QStringLiteral("fill"), 87.25);
        data.insert(QStringLiteral("referenceHeight"), 410.0);
        data.insert(QStringLiteral("planArea"), 25000.0);
        data.insert(QStringLiteral("coveredArea"), 24999.0);
        break;
    }
    return data;
}

// The records as compact JSON of exactly kAnalysisBenchBytes; built once.
inline const QByteArray& analysisBenchBytes()
{
    static const QByteArray bytes = [] {
        static const char* const kinds[] = {"viewshed", "profile", "los", "cutfill"};
        std::mt19937 random(152);
        QJsonArray results;
        for (int i = 0; i < 32; ++i) {
            results.append(QJsonObject{
                {QStringLiteral("id"), QStringLiteral("result-%1-").arg(i) + QString(88, QLatin1Char('x'))},
                {QStringLiteral("title"), analysisBenchText(random, 200)},
                {QStringLiteral("kind"), QString::fromLatin1(kinds[i % 4])},
                {QStringLiteral("report"), analysisBenchText(random, 32768)},
                {QStringLiteral("sourceIdentity"), analysisBenchText(random, 4096)},
                {QStringLiteral("createdUtc"), QStringLiteral("2024-05-01T10:00:00Z")},
                {QStringLiteral("visible"), true},
                {QStringLiteral("data"), analysisBenchData(random, i)}});
        }
        // Fill up to the limit with an ignored key.
        const qsizetype size = QJsonDocument(results).toJson(QJsonDocument::Compact).size();
        if (size > kAnalysisBenchBytes - 16)
            throw std::logic_error("analysis benchmark data too large");
        QJsonObject last = results.last().toObject();
        last.insert(QStringLiteral("notes"), QString(int(kAnalysisBenchBytes - size - 11), QLatin1Char('n')));
        results.replace(results.size() - 1, last);
        QByteArray compact = QJsonDocument(results).toJson(QJsonDocument::Compact);
        if (compact.size() != kAnalysisBenchBytes)
            throw std::logic_error("analysis benchmark data not at the limit");
        Vantrel3D::validateAnalysisResults(results);
        return compact;
    }();
    return bytes;
}

} // namespace AnalysisBench
