#include "viewer3d/analyses/SolidPairWorker.h"
#include "viewer3d/analyses/SolidSnapshot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::SolidPairRelationResult;
using Vantrel3D::SolidPairRequest;
using Vantrel3D::SolidPairWorker;

SolidPairRequest solidPairRequest()
{
    SolidPairRequest request;
    for (int n = 0; n < 2; ++n) {
        const double s = n * 0.5;
        request.inputs[static_cast<std::size_t>(n)] = Vantrel3D::snapshotSolidGeometry3D(
            Vantrel3D::Geometry3D {Vantrel3D::Geometry3DKind::Solid,
                {{s, 0, 0}, {s + 1, 0, 0}, {s, 1, 0}, {s, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}},
            {});
    }
    return request;
}

QString solidPairHash(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Two solids whose interiors overlap.
QJsonObject solidPairOverlapping(const SolidPairRequest& request)
{
    return QJsonObject {{"schema", "vantrel.solid-pair-relation/1"},
        {"inputSha256", QJsonArray {solidPairHash(request.inputs[0]), solidPairHash(request.inputs[1])}},
        {"status", "resolved-convex-boundaries"}, {"contains", false}, {"within", false}, {"touches", false},
        {"overlaps", true}, {"disjoint", false}, {"equals", false}, {"intersects", true},
        {"intersectionDimension", 3},
        {"boundary", QJsonObject {{"schema", "vantrel.solid-boundary-relation/1"},
                         {"validation", QJsonArray {QJsonObject {{"status", "oriented-solid-boundary"}},
                                            QJsonObject {{"status", "oriented-solid-boundary"}}}},
                         {"boundaryIntersects", true},
                         {"coordinatePolicy", "exact-rational-of-binary64; shared Cartesian frame"},
                         {"boundaryIntersectionDimension", 2}}}};
}

QJsonObject solidPairWith(QJsonObject object, std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    for (const auto& member : members) {
        if (member.second.isUndefined())
            object.remove(member.first);
        else
            object.insert(member.first, member.second);
    }
    return object;
}

QJsonObject solidPairBoundary(QJsonObject object, std::initializer_list<std::pair<const char*, QJsonValue>> members)
{
    object.insert("boundary", solidPairWith(object.value("boundary").toObject(), members));
    return object;
}

QByteArray solidPairBytes(const QJsonObject& object, qsizetype size = 0)
{
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (size > bytes.size())
        bytes.insert(1, QByteArray(size - bytes.size(), ' '));
    return bytes;
}

std::string solidPairVerdict(const QByteArray& bytes, const SolidPairRequest& request)
{
    try {
        SolidPairWorker::readResult(bytes, request);
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) != "Invalid or mismatched solid relation result.")
            return std::string("wrong message: ") + error.what();
        return "refused";
    }
    return "accepted";
}

} // namespace

TEST(SolidPairRelationResult, VerificationTable)
{
    const SolidPairRequest request = solidPairRequest();
    const QJsonObject base = solidPairOverlapping(request);
    const QJsonValue none = QJsonValue::Undefined;
    const QJsonValue null = QJsonValue::Null;
    // Solids meeting in a face.
    const QJsonObject touching = solidPairWith(base,
        {{"touches", true}, {"overlaps", false}, {"intersectionDimension", 2}});
    const QJsonObject unresolved = solidPairWith(base,
        {{"status", "unresolved-boundary-intersection"}, {"contains", null}, {"within", null}, {"touches", null},
            {"overlaps", null}, {"disjoint", null}, {"equals", null}, {"intersectionDimension", none}});
    const QJsonObject nested = solidPairBoundary(
        solidPairWith(base, {{"status", "resolved-disjoint-boundaries"}, {"contains", true}, {"overlaps", false},
                                {"intersectionDimension", none}}),
        {{"boundaryIntersects", false}, {"boundaryIntersectionDimension", -1}});
    const QJsonObject apart = solidPairBoundary(
        solidPairWith(base, {{"status", "resolved-disjoint-boundaries"}, {"overlaps", false}, {"disjoint", true},
                                {"intersects", false}, {"intersectionDimension", none}}),
        {{"boundaryIntersects", false}, {"boundaryIntersectionDimension", -1}});
    const QJsonObject separated = solidPairWith(touching, {{"status", "resolved-separated-boundaries"}});
    const QJsonObject equal = solidPairWith(base, {{"contains", true}, {"within", true}, {"equals", true},
                                                      {"overlaps", false}});
    const auto validation = [&base](QJsonArray entries) { return solidPairBoundary(base, {{"validation", entries}}); };
    const QJsonObject good {{"status", "oriented-solid-boundary"}};

    const struct {
        const char* name;
        QByteArray bytes;
        const char* verdict;
    } rows[] = {
        {"overlapping", solidPairBytes(base), "accepted"},
        {"exactly 1 MiB", solidPairBytes(base, 1048576), "accepted"},
        {"1 MiB + 1", solidPairBytes(base, 1048577), "refused"},
        {"not JSON", "{\"schema\"", "refused"},
        {"array", "[]", "refused"},
        {"other schema", solidPairBytes(solidPairWith(base, {{"schema", "vantrel.solid-pair-relation/2"}})), "refused"},
        {"swapped hashes",
            solidPairBytes(solidPairWith(base, {{"inputSha256", QJsonArray {solidPairHash(request.inputs[1]),
                                                                    solidPairHash(request.inputs[0])}}})),
            "refused"},
        {"upper-case hash",
            solidPairBytes(solidPairWith(base, {{"inputSha256", QJsonArray {solidPairHash(request.inputs[0]).toUpper(),
                                                                    solidPairHash(request.inputs[1])}}})),
            "refused"},
        {"three hashes",
            solidPairBytes(solidPairWith(base, {{"inputSha256", QJsonArray {solidPairHash(request.inputs[0]),
                                                                    solidPairHash(request.inputs[1]), "x"}}})),
            "refused"},
        {"touching, dimension 2.0", solidPairBytes(solidPairWith(touching, {{"intersectionDimension", 2.0}})),
            "accepted"},
        {"dimension 2.5", solidPairBytes(solidPairWith(touching, {{"intersectionDimension", 2.5}})), "refused"},
        {"dimension 4", solidPairBytes(solidPairWith(base, {{"intersectionDimension", 4}})), "refused"},
        {"dimension missing", solidPairBytes(solidPairWith(base, {{"intersectionDimension", none}})), "refused"},
        {"touches with dimension 3", solidPairBytes(solidPairWith(touching, {{"intersectionDimension", 3}})),
            "refused"},
        {"overlapping below dimension 3", solidPairBytes(solidPairWith(base, {{"intersectionDimension", 2}})),
            "refused"},
        {"unresolved", solidPairBytes(unresolved), "accepted"},
        {"unresolved contains false", solidPairBytes(solidPairWith(unresolved, {{"contains", false}})), "refused"},
        {"unresolved without equals", solidPairBytes(solidPairWith(unresolved, {{"equals", none}})), "refused"},
        {"unresolved intersects null", solidPairBytes(solidPairWith(unresolved, {{"intersects", null}})), "refused"},
        {"unresolved, boundaries apart",
            solidPairBytes(solidPairBoundary(
                unresolved, {{"boundaryIntersects", false}, {"boundaryIntersectionDimension", -1}})),
            "refused"},
        {"disjoint and intersects", solidPairBytes(solidPairWith(base, {{"disjoint", true}})), "refused"},
        {"contains and within, not equal", solidPairBytes(solidPairWith(equal, {{"equals", false}})), "refused"},
        {"equal", solidPairBytes(equal), "accepted"},
        {"touches and contains",
            solidPairBytes(solidPairWith(touching, {{"contains", true}})), "refused"},
        {"contains without intersects",
            solidPairBytes(solidPairWith(apart, {{"contains", true}})), "refused"},
        {"flag as text", solidPairBytes(solidPairWith(base, {{"within", "false"}})), "refused"},
        {"nested, boundaries apart", solidPairBytes(nested), "accepted"},
        {"apart", solidPairBytes(apart), "accepted"},
        {"disjoint boundaries meeting",
            solidPairBytes(solidPairBoundary(nested, {{"boundaryIntersects", true}, {"boundaryIntersectionDimension", 0}})),
            "refused"},
        {"disjoint boundaries that touch", solidPairBytes(solidPairWith(apart, {{"touches", true}, {"intersects", true},
                                                                      {"disjoint", false}})),
            "refused"},
        {"boundary false with dimension 0",
            solidPairBytes(solidPairBoundary(base, {{"boundaryIntersects", false}})), "refused"},
        {"boundary true with -1", solidPairBytes(solidPairBoundary(base, {{"boundaryIntersectionDimension", -1}})),
            "refused"},
        {"boundary dimension 3", solidPairBytes(solidPairBoundary(base, {{"boundaryIntersectionDimension", 3}})),
            "refused"},
        {"boundary dimension 1.5", solidPairBytes(solidPairBoundary(base, {{"boundaryIntersectionDimension", 1.5}})),
            "refused"},
        {"boundary flag missing", solidPairBytes(solidPairBoundary(base, {{"boundaryIntersects", none}})), "refused"},
        {"other policy",
            solidPairBytes(solidPairBoundary(base, {{"coordinatePolicy", "exact-rational-of-binary64"}})), "refused"},
        {"other boundary schema",
            solidPairBytes(solidPairBoundary(base, {{"schema", "vantrel.solid-boundary-relation/2"}})), "refused"},
        {"validation of one", solidPairBytes(validation(QJsonArray {good})), "refused"},
        {"validation of three", solidPairBytes(validation(QJsonArray {good, good, good})), "refused"},
        {"validation status", solidPairBytes(validation(QJsonArray {good, QJsonObject {{"status", "open-surface"}}})),
            "refused"},
        {"validation entry not an object", solidPairBytes(validation(QJsonArray {good, "oriented-solid-boundary"})),
            "refused"},
        {"separated", solidPairBytes(separated), "accepted"},
        {"separated, other dimension",
            solidPairBytes(solidPairWith(separated, {{"intersectionDimension", 1}})), "refused"},
        {"projected overlapping", solidPairBytes(solidPairWith(base, {{"status", "resolved-projected-boundaries"}})),
            "refused"},
        {"unknown status", solidPairBytes(solidPairWith(base, {{"status", "resolved"}})), "refused"},
        {"extra keys", solidPairBytes(solidPairBoundary(solidPairWith(base, {{"note", "x"}}), {{"note", 1}})),
            "accepted"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(solidPairVerdict(row.bytes, request), row.verdict) << row.name;
}

TEST(SolidPairRelationResult, TypedReading)
{
    const SolidPairRequest request = solidPairRequest();
    const QJsonObject base = solidPairOverlapping(request);
    const QJsonValue null = QJsonValue::Null;
    const QJsonObject unresolved = solidPairWith(base,
        {{"status", "unresolved-boundary-intersection"}, {"contains", null}, {"within", null}, {"touches", null},
            {"overlaps", null}, {"disjoint", null}, {"equals", null}, {"intersectionDimension", 2}});
    const SolidPairRelationResult open = SolidPairWorker::readTypedResult(solidPairBytes(unresolved), request);
    EXPECT_EQ(open.intersects, std::optional<bool>(true));
    EXPECT_FALSE(open.contains || open.within || open.equals || open.disjoint || open.touches || open.overlaps);
    EXPECT_FALSE(open.intersectionDimension.has_value());

    const SolidPairRelationResult overlapping = SolidPairWorker::readTypedResult(solidPairBytes(base), request);
    EXPECT_EQ(overlapping.overlaps, std::optional<bool>(true));
    EXPECT_EQ(overlapping.contains, std::optional<bool>(false));
    EXPECT_EQ(overlapping.disjoint, std::optional<bool>(false));
    EXPECT_EQ(overlapping.intersectionDimension, std::optional<int>(3));

    const QJsonObject touching = solidPairWith(
        base, {{"touches", true}, {"overlaps", false}, {"intersectionDimension", 2.0}});
    EXPECT_EQ(SolidPairWorker::readTypedResult(solidPairBytes(touching), request).intersectionDimension,
        std::optional<int>(2));

    QJsonObject nested = solidPairWith(base, {{"status", "resolved-disjoint-boundaries"}, {"contains", true},
                                                 {"overlaps", false}, {"intersectionDimension", 3}});
    nested = solidPairBoundary(nested, {{"boundaryIntersects", false}, {"boundaryIntersectionDimension", -1}});
    const SolidPairRelationResult inside = SolidPairWorker::readTypedResult(solidPairBytes(nested), request);
    EXPECT_EQ(inside.contains, std::optional<bool>(true));
    EXPECT_EQ(inside.within, std::optional<bool>(false));
    EXPECT_FALSE(inside.intersectionDimension.has_value()) << "not read for disjoint boundaries";

    const QByteArray bytes = solidPairBytes(base);
    EXPECT_EQ(SolidPairWorker::readResult(bytes, request), QJsonDocument::fromJson(bytes).object()) << "unchanged";
}

TEST(SolidPairRelationResult, FuzzSeedsAreValidResults)
{
    // The seeds answer the fuzz target's fixed inputs.
    SolidPairRequest request;
    request.inputs = {QByteArray("solid-pair-fuzz-a"), QByteArray("solid-pair-fuzz-b")};
    const QDir corpus(VANTREL_SOLID_PAIR_CORPUS);
    const QStringList seeds = corpus.entryList(QDir::Files);
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(solidPairVerdict(file.readAll(), request), "accepted") << seed.toStdString();
    }
}
