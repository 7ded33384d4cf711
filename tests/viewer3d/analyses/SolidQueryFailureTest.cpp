#include "viewer3d/analyses/SolidQueryFailure.h"
#include "viewer3d/analyses/SolidSnapshot.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Vantrel3D::SolidQueryFailureKind;

QByteArray solidFailureSnapshot(double shift)
{
    return Vantrel3D::snapshotSolidGeometry3D(Vantrel3D::Geometry3D {Vantrel3D::Geometry3DKind::Solid,
                                                  {{shift, 0, 0}, {shift + 1, 0, 0}, {shift, 1, 0}, {shift, 0, 1}},
                                                  {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}},
        {});
}

QString solidFailureHash(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct SolidFailureInputs {
    QByteArray a = solidFailureSnapshot(0);
    QByteArray b = solidFailureSnapshot(5);
};

QJsonObject solidFailureReport(const QList<QByteArray>& inputs, const QJsonValue& kind, const QJsonValue& operand,
    const QString& reason = "duplicate-triangle")
{
    QJsonArray hashes;
    for (const QByteArray& input : inputs)
        hashes.append(solidFailureHash(input));
    QJsonObject report {{"schema", "vantrel.solid-query-failure/1"}, {"inputSha256", hashes}, {"kind", kind},
        {"reason", reason}};
    if (!operand.isUndefined())
        report.insert("operand", operand);
    return report;
}

QByteArray solidFailureBytes(const QJsonObject& report, qsizetype size = 0)
{
    QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Compact);
    if (size > bytes.size())
        bytes.insert(1, QByteArray(size - bytes.size(), ' '));
    return bytes;
}

// "none", or kind/operand/reason of the parsed record.
std::string solidFailureParsed(const QByteArray& report, const QList<QByteArray>& inputs)
{
    const auto failure = Vantrel3D::parseSolidQueryFailure(report, inputs);
    if (!failure)
        return "none";
    std::string text = failure->kind == SolidQueryFailureKind::Budget ? "budget" : "geometry";
    text += failure->operand ? " " + std::to_string(*failure->operand) : " -";
    return text + " " + failure->reason.toStdString();
}

} // namespace

TEST(SolidQueryFailure, ReportTable)
{
    const SolidFailureInputs in;
    const QList<QByteArray> two {in.a, in.b};
    const QList<QByteArray> one {in.a};
    QJsonObject upper = solidFailureReport(two, "geometry", 1);
    upper.insert("inputSha256", QJsonArray {solidFailureHash(in.a).toUpper(), solidFailureHash(in.b)});
    QJsonObject swapped = solidFailureReport(two, "geometry", 1);
    swapped.insert("inputSha256", QJsonArray {solidFailureHash(in.b), solidFailureHash(in.a)});
    QJsonObject wrongSchema = solidFailureReport(two, "geometry", 1);
    wrongSchema.insert("schema", "vantrel.solid-query-failure/2");
    QJsonObject extraKeys = solidFailureReport(two, "geometry", 0, "invalid-index");
    extraKeys.insert("detail", "ignored");
    const struct {
        const char* name;
        QByteArray report;
        QList<QByteArray> inputs;
        const char* parsed;
    } rows[] = {
        {"geometry 1", solidFailureBytes(solidFailureReport(two, "geometry", 1)), two, "geometry 1 duplicate-triangle"},
        {"geometry 1.0", "{\"inputSha256\":[\"" + solidFailureHash(in.a).toLatin1() + "\",\""
                + solidFailureHash(in.b).toLatin1()
                + "\"],\"kind\":\"geometry\",\"operand\":1.0,\"reason\":\"duplicate-triangle\","
                  "\"schema\":\"vantrel.solid-query-failure/1\"}",
            two, "geometry 1 duplicate-triangle"},
        {"extra keys", solidFailureBytes(extraKeys), two, "geometry 0 invalid-index"},
        {"budget null", solidFailureBytes(solidFailureReport(two, "budget", QJsonValue::Null)), two, "budget - "},
        {"budget without operand", solidFailureBytes(solidFailureReport(two, "budget", QJsonValue::Undefined)), two,
            "none"},
        {"budget operand 0", solidFailureBytes(solidFailureReport(two, "budget", 0)), two, "none"},
        {"operand 1.5", solidFailureBytes(solidFailureReport(two, "geometry", 1.5)), two, "none"},
        {"operand 2 of two", solidFailureBytes(solidFailureReport(two, "geometry", 2)), two, "none"},
        {"operand -1", solidFailureBytes(solidFailureReport(two, "geometry", -1)), two, "none"},
        {"operand \"0\"", solidFailureBytes(solidFailureReport(two, "geometry", "0")), two, "none"},
        {"operand null", solidFailureBytes(solidFailureReport(two, "geometry", QJsonValue::Null)), two, "none"},
        {"kind Geometry", solidFailureBytes(solidFailureReport(two, "Geometry", 0)), two, "none"},
        {"unknown reason", solidFailureBytes(solidFailureReport(two, "geometry", 0, "self-intersection")), two, "none"},
        {"upper-case reason", solidFailureBytes(solidFailureReport(two, "geometry", 0, "DUPLICATE-TRIANGLE")), two,
            "none"},
        {"upper-case hash", solidFailureBytes(upper), two, "none"},
        {"swapped hashes", solidFailureBytes(swapped), two, "none"},
        {"two hashes, one input", solidFailureBytes(solidFailureReport(two, "geometry", 0)), one, "none"},
        {"three inputs", solidFailureBytes(solidFailureReport({in.a, in.b, in.a}, "geometry", 0)), {in.a, in.b, in.a},
            "none"},
        {"no inputs", solidFailureBytes(solidFailureReport({}, "budget", QJsonValue::Null)), {}, "none"},
        {"other schema", solidFailureBytes(wrongSchema), two, "none"},
        {"65536 bytes", solidFailureBytes(solidFailureReport(two, "geometry", 1), 65536), two,
            "geometry 1 duplicate-triangle"},
        {"65537 bytes", solidFailureBytes(solidFailureReport(two, "geometry", 1), 65537), two, "none"},
        {"array", "[1]", two, "none"},
        {"broken", "{\"schema\":", two, "none"},
        {"empty", "", two, "none"},
        {"one input, operand 0", solidFailureBytes(solidFailureReport(one, "geometry", 0)), one,
            "geometry 0 duplicate-triangle"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(solidFailureParsed(row.report, row.inputs), row.parsed) << row.name;
}

TEST(SolidQueryFailure, Messages)
{
    const SolidFailureInputs in;
    const QList<QByteArray> two {in.a, in.b};
    const QList<QByteArray> one {in.b};
    using Vantrel3D::solid_detail::solidQueryFailureText;
    EXPECT_EQ(solidQueryFailureText(solidFailureBytes(solidFailureReport(two, "geometry", 1)), two).toStdString(),
        "Cannot classify solid B. The surface contains a repeated triangle. No result was produced. The source was "
        "not changed.");
    EXPECT_EQ(solidQueryFailureText(solidFailureBytes(solidFailureReport(one, "geometry", 0)), one).toStdString(),
        "Cannot classify this solid. The surface contains a repeated triangle. No result was produced. The source "
        "was not changed.");
    EXPECT_EQ(solidQueryFailureText(solidFailureBytes(solidFailureReport(two, "budget", QJsonValue::Null)), two)
                  .toStdString(),
        "Calculation budget exceeded. Geometry validity or the requested relation could not be established. No "
        "result was produced.");
    EXPECT_EQ(solidQueryFailureText("{}", two), QString());

    const struct {
        const char* reason;
        const char* explanation;
    } reasons[] = {
        {"not-edge-closed-manifold", "The surface has open edges or edges shared by more than two faces."},
        {"extra-triangle-contact", "Surface triangles intersect beyond their shared vertices or edges."},
        {"inconsistent-winding", "Adjacent surface triangles have inconsistent directions."},
        {"shell-orientation-mismatch", "Shell directions do not match the solid's outer surfaces and cavities."},
        {"nonmanifold-vertex", "The faces around a vertex do not form a single closed surface."},
        {"degenerate-triangle", "The surface contains a zero-area triangle."},
        {"duplicate-triangle", "The surface contains a repeated triangle."},
        {"invalid-index", "A triangle refers to a missing vertex."},
        {"nonfinite-coordinate", "The geometry contains a non-finite coordinate."},
        {"empty-or-missing-geometry", "The geometry is empty or incomplete."},
    };
    for (const auto& row : reasons) {
        EXPECT_EQ(
            solidQueryFailureText(solidFailureBytes(solidFailureReport(two, "geometry", 0, row.reason)), two)
                .toStdString(),
            std::string("Cannot classify solid A. ") + row.explanation
                + " No result was produced. The source was not changed.")
            << row.reason;
    }
}

TEST(SolidQueryFailure, ReportFileIsReadOnlyWhenRegular)
{
    const SolidFailureInputs in;
    const QList<QByteArray> two {in.a, in.b};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray report = solidFailureBytes(solidFailureReport(two, "geometry", 1));
    const auto write = [&folder](const char* name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("failure.json", report);
    write("big.json", solidFailureBytes(solidFailureReport(two, "geometry", 1), 65537));
    write("limit.json", solidFailureBytes(solidFailureReport(two, "geometry", 1), 65536));
    ASSERT_EQ(::mkfifo(folder.filePath("fifo.json").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(::symlink(folder.filePath("failure.json").toLocal8Bit().constData(),
                  folder.filePath("link.json").toLocal8Bit().constData()),
        0);
    const std::string expected = "Cannot classify solid B. The surface contains a repeated triangle. No result was "
                                 "produced. The source was not changed.";
    using Vantrel3D::solid_detail::readSolidQueryFailureText;
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"failure.json", expected},
        {"limit.json", expected},
        {"big.json", ""},
        {"fifo.json", ""},
        {"link.json", ""},
        {"missing.json", ""},
    };
    for (const auto& row : rows) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(readSolidQueryFailureText(folder.filePath(row.name), two).toStdString(), row.text) << row.name;
        EXPECT_LT(clock.elapsed(), 5000) << row.name << " never blocks";
    }
    EXPECT_EQ(readSolidQueryFailureText(folder.path(), two), QString()) << "a folder";
}
