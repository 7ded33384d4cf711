#include "viewer3d/scene/AnalysisResults.h"

#include "ProjectErrorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char* const kAnalysisRefused = "Invalid or oversized saved analysis result.";

QJsonObject analysisData(const char* kind)
{
    QJsonObject data{{"points", QJsonArray{QJsonArray{8.5, 47.3, 420.0}, QJsonArray{8.6, 47.4, 430.0}}},
                     {"closed", false}};
    const QString k = QString::fromLatin1(kind);
    if (k == "los") {
        data.insert("status", "Blocked by sampled DEM terrain");
        data.insert("minimumClearance", -3.5);
    } else if (k == "cutfill") {
        data.insert("cut", 12.0);
        data.insert("fill", 0.0);
        data.insert("referenceHeight", -20.0);
        data.insert("planArea", 100.0);
        data.insert("coveredArea", 100.0);
    } else if (k == "profile") {
        data.insert("samples", QJsonArray{QJsonArray{0.0, 410.0}, QJsonArray{5.0, QJsonValue::Null}});
    } else if (k == "viewshed") {
        data.insert("width", 9);
        data.insert("radius", 500.0);
        QJsonArray cells;
        for (int i = 0; i < 81; ++i)
            cells.append(i % 5 == 1 ? 0 : 2 + i % 3);
        data.insert("cells", cells);
    }
    return data;
}

QJsonObject analysisRecord(const char* kind, const QString& id = QStringLiteral("a1"))
{
    return QJsonObject{{"id", id},
                       {"title", "Ridge"},
                       {"kind", kind},
                       {"report", "Visible cells: 40"},
                       {"sourceIdentity", "dem.tif|1200|2024"},
                       {"createdUtc", "2024-05-01T10:00:00Z"},
                       {"visible", true},
                       {"data", analysisData(kind)}};
}

// One record of the given kind with one change applied.
QJsonArray analysisOne(const char* kind, const std::function<void(QJsonObject& record, QJsonObject& data)>& change)
{
    QJsonObject record = analysisRecord(kind);
    QJsonObject data = record.value("data").toObject();
    change(record, data);
    if (!record.contains("data") || record.value("data").isObject())
        record.insert("data", data);
    return QJsonArray{QJsonValue(record)};
}

std::string analysisError(const QJsonArray& results)
{
    return projectErrorText([&] { Vantrel3D::validateAnalysisResults(results); });
}

} // namespace

TEST(AnalysisResults, RecordTable)
{
    using R = QJsonObject;
    const struct {
        const char* what;
        QJsonArray results;
        bool valid;
    } rows[] = {
        {"empty array", QJsonArray{}, true},
        {"one of each kind",
         QJsonArray{analysisRecord("profile", "p"), analysisRecord("viewshed", "v"), analysisRecord("los", "l"),
                    analysisRecord("cutfill", "c")},
         true},
        {"ids differing by case", QJsonArray{analysisRecord("los", "Ab"), analysisRecord("los", "ab")}, true},
        {"duplicate id", QJsonArray{analysisRecord("los", "ab"), analysisRecord("cutfill", "ab")}, false},
        {"a record that is not an object", QJsonArray{analysisRecord("los"), 5}, false},
        {"empty createdUtc", analysisOne("los", [](R& r, R&) { r.insert("createdUtc", ""); }), false},
        {"createdUtc that is no date", analysisOne("los", [](R& r, R&) { r.insert("createdUtc", "yesterday"); }),
         true},
        {"id missing", analysisOne("los", [](R& r, R&) { r.remove("id"); }), false},
        {"title a number", analysisOne("los", [](R& r, R&) { r.insert("title", 3); }), false},
        {"id of 100", analysisOne("los", [](R& r, R&) { r.insert("id", QString(100, 'i')); }), true},
        {"id of 101", analysisOne("los", [](R& r, R&) { r.insert("id", QString(101, 'i')); }), false},
        {"title of 200 code units",
         analysisOne("los", [](R& r, R&) { r.insert("title", QString(100, QChar(0xd83d)) + QString(100, 'x')); }),
         true},
        {"title of 201 code units", analysisOne("los", [](R& r, R&) { r.insert("title", QString(201, QChar(0xe9))); }),
         false},
        {"report of 32768", analysisOne("los", [](R& r, R&) { r.insert("report", QString(32768, 'r')); }), true},
        {"report of 32769", analysisOne("los", [](R& r, R&) { r.insert("report", QString(32769, 'r')); }), false},
        {"sourceIdentity of 4097",
         analysisOne("los", [](R& r, R&) { r.insert("sourceIdentity", QString(4097, 's')); }), false},
        {"visible missing", analysisOne("los", [](R& r, R&) { r.remove("visible"); }), true},
        {"visible as text", analysisOne("los", [](R& r, R&) { r.insert("visible", "true"); }), false},
        {"other keys ignored", analysisOne("los", [](R& r, R&) { r.insert("colour", QJsonArray{1, 2}); }), true},
        {"LOS in capitals", analysisOne("los", [](R& r, R&) { r.insert("kind", "LOS"); }), false},
        {"unknown kind", analysisOne("los", [](R& r, R&) { r.insert("kind", "slope"); }), false},
        {"data not an object", analysisOne("los", [](R& r, R&) { r.insert("data", 1); }), false},
        {"points missing", analysisOne("los", [](R&, R& d) { d.remove("points"); }), false},
        {"points empty", analysisOne("los", [](R&, R& d) { d.insert("points", QJsonArray{}); }), true},
        {"64 points",
         analysisOne("los",
                     [](R&, R& d) {
                         QJsonArray points;
                         for (int i = 0; i < 64; ++i)
                             points.append(QJsonArray{0, 0, 0});
                         d.insert("points", points);
                     }),
         true},
        {"65 points",
         analysisOne("los",
                     [](R&, R& d) {
                         QJsonArray points;
                         for (int i = 0; i < 65; ++i)
                             points.append(QJsonArray{0, 0, 0});
                         d.insert("points", points);
                     }),
         false},
        {"closed missing", analysisOne("los", [](R&, R& d) { d.remove("closed"); }), false},
        {"closed as number", analysisOne("los", [](R&, R& d) { d.insert("closed", 0); }), false},
        {"point [181, 0, 0]",
         analysisOne("los", [](R&, R& d) { d.insert("points", QJsonArray{QJsonValue(QJsonArray{181, 0, 0})}); }), false},
        {"point [180, -90, 10000000]",
         analysisOne("los", [](R&, R& d) { d.insert("points", QJsonArray{QJsonValue(QJsonArray{180, -90, 10000000})}); }),
         true},
        {"point height -10000001",
         analysisOne("los", [](R&, R& d) { d.insert("points", QJsonArray{QJsonValue(QJsonArray{0, 0, -10000001})}); }), false},
        {"point of two numbers",
         analysisOne("los", [](R&, R& d) { d.insert("points", QJsonArray{QJsonValue(QJsonArray{0, 0})}); }), false},
        {"point with a text number",
         analysisOne("los", [](R&, R& d) { d.insert("points", QJsonArray{QJsonValue(QJsonArray{"1", 0, 0})}); }), false},
        {"los without minimumClearance", analysisOne("los", [](R&, R& d) { d.remove("minimumClearance"); }), true},
        {"los with null minimumClearance",
         analysisOne("los", [](R&, R& d) { d.insert("minimumClearance", QJsonValue::Null); }), false},
        {"los status other text",
         analysisOne("los", [](R&, R& d) { d.insert("status", "clear at sampled positions"); }), false},
        {"los unknown status",
         analysisOne("los", [](R&, R& d) { d.insert("status", "Unknown: missing DEM samples"); }), true},
        {"cutfill covered 100.01", analysisOne("cutfill", [](R&, R& d) { d.insert("coveredArea", 100.01); }), true},
        {"cutfill covered 100.02", analysisOne("cutfill", [](R&, R& d) { d.insert("coveredArea", 100.02); }),
         false},
        {"cutfill large area tolerance",
         analysisOne("cutfill",
                     [](R&, R& d) {
                         d.insert("planArea", 1e8);
                         d.insert("coveredArea", 1e8 + 99.0);
                     }),
         true},
        {"cutfill planArea 0", analysisOne("cutfill", [](R&, R& d) { d.insert("planArea", 0); }), false},
        {"cutfill negative cut", analysisOne("cutfill", [](R&, R& d) { d.insert("cut", -0.5); }), false},
        {"cutfill negative covered", analysisOne("cutfill", [](R&, R& d) { d.insert("coveredArea", -1); }), false},
        {"cutfill referenceHeight missing", analysisOne("cutfill", [](R&, R& d) { d.remove("referenceHeight"); }),
         false},
        {"cutfill fill as text", analysisOne("cutfill", [](R&, R& d) { d.insert("fill", "1"); }), false},
        {"profile equal distances with a null height",
         analysisOne("profile",
                     [](R&, R& d) {
                         d.insert("samples", QJsonArray{QJsonArray{0, 10}, QJsonArray{0, QJsonValue::Null},
                                                        QJsonArray{5, 12}});
                     }),
         true},
        {"profile going back",
         analysisOne("profile",
                     [](R&, R& d) { d.insert("samples", QJsonArray{QJsonArray{5, 1}, QJsonArray{4, 1}}); }),
         false},
        {"profile empty samples", analysisOne("profile", [](R&, R& d) { d.insert("samples", QJsonArray{}); }),
         false},
        {"profile of one sample",
         analysisOne("profile", [](R&, R& d) { d.insert("samples", QJsonArray{QJsonValue(QJsonArray{0, 1})}); }), true},
        {"profile negative distance",
         analysisOne("profile", [](R&, R& d) { d.insert("samples", QJsonArray{QJsonValue(QJsonArray{-1, 1})}); }), false},
        {"profile sample of three",
         analysisOne("profile", [](R&, R& d) { d.insert("samples", QJsonArray{QJsonValue(QJsonArray{0, 1, 2})}); }), false},
        {"profile height as text",
         analysisOne("profile", [](R&, R& d) { d.insert("samples", QJsonArray{QJsonValue(QJsonArray{0, "1"})}); }), false},
        {"profile 1024 samples",
         analysisOne("profile",
                     [](R&, R& d) {
                         QJsonArray samples;
                         for (int i = 0; i < 1024; ++i)
                             samples.append(QJsonArray{i, 1});
                         d.insert("samples", samples);
                     }),
         true},
        {"profile 1025 samples",
         analysisOne("profile",
                     [](R&, R& d) {
                         QJsonArray samples;
                         for (int i = 0; i < 1025; ++i)
                             samples.append(QJsonArray{i, 1});
                         d.insert("samples", samples);
                     }),
         false},
        {"viewshed width 10", analysisOne("viewshed", [](R&, R& d) { d.insert("width", 10); }), false},
        {"viewshed width 9.5", analysisOne("viewshed", [](R&, R& d) { d.insert("width", 9.5); }), false},
        {"viewshed width 67",
         analysisOne("viewshed",
                     [](R&, R& d) {
                         d.insert("width", 67);
                         QJsonArray cells;
                         for (int i = 0; i < 67 * 67; ++i)
                             cells.append(0);
                         d.insert("cells", cells);
                     }),
         false},
        {"viewshed width 65",
         analysisOne("viewshed",
                     [](R&, R& d) {
                         d.insert("width", 65);
                         QJsonArray cells;
                         for (int i = 0; i < 65 * 65; ++i)
                             cells.append(4);
                         d.insert("cells", cells);
                     }),
         true},
        {"viewshed 80 cells",
         analysisOne("viewshed",
                     [](R&, R& d) {
                         QJsonArray cells = d.value("cells").toArray();
                         cells.removeLast();
                         d.insert("cells", cells);
                     }),
         false},
        {"viewshed cell 1",
         analysisOne("viewshed",
                     [](R&, R& d) {
                         QJsonArray cells = d.value("cells").toArray();
                         cells[40] = 1;
                         d.insert("cells", cells);
                     }),
         false},
        {"viewshed cell as text",
         analysisOne("viewshed",
                     [](R&, R& d) {
                         QJsonArray cells = d.value("cells").toArray();
                         cells[0] = "0";
                         d.insert("cells", cells);
                     }),
         false},
        {"viewshed radius 10000", analysisOne("viewshed", [](R&, R& d) { d.insert("radius", 10000); }), true},
        {"viewshed radius 10000.5", analysisOne("viewshed", [](R&, R& d) { d.insert("radius", 10000.5); }), false},
        {"viewshed radius 0", analysisOne("viewshed", [](R&, R& d) { d.insert("radius", 0); }), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(analysisError(row.results), row.valid ? "" : kAnalysisRefused);
    }
}

TEST(AnalysisResults, RecordCount)
{
    QJsonArray results;
    for (int i = 0; i < 32; ++i)
        results.append(analysisRecord("cutfill", QStringLiteral("r%1").arg(i)));
    EXPECT_EQ(analysisError(results), "");
    results.append(analysisRecord("cutfill", QStringLiteral("r32")));
    EXPECT_EQ(analysisError(results), kAnalysisRefused);
}

TEST(AnalysisResults, CompactSizeLimit)
{
    // Valid records whose compact text grows just past 4 MiB through an
    // ignored key; indentation never counts.
    QJsonArray results;
    for (int i = 0; i < 4; ++i) {
        QJsonObject record = analysisRecord("los", QStringLiteral("r%1").arg(i));
        record.insert("notes", QString(1000000, 'n'));
        results.append(record);
    }
    const qsizetype compact = QJsonDocument(results).toJson(QJsonDocument::Compact).size();
    ASSERT_LT(compact, 4194304);
    QJsonObject last = results.last().toObject();
    last.insert("notes", QString(1000000 + (4194304 - compact), 'n'));
    results.replace(results.size() - 1, last);
    EXPECT_EQ(QJsonDocument(results).toJson(QJsonDocument::Compact).size(), 4194304);
    EXPECT_EQ(analysisError(results), "");
    last.insert("notes", QString(1000000 + (4194304 - compact) + 1, 'n'));
    results.replace(results.size() - 1, last);
    EXPECT_EQ(analysisError(results), kAnalysisRefused);
}
