#include "support/viewer3d/analyses/BooleanResultFixtures.h"

#include "core/foundation/serialization/JsonText.h"
#include "viewer3d/analyses/BooleanProjectRecord.h"
#include "viewer3d/analyses/CityBooleanAnalyses.h"
#include "viewer3d/analyses/CityBooleanRenderModel.h"
#include "viewer3d/analyses/CityBooleanSnapshot.h"
#include "viewer3d/geometry/SceneReference.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/project/Project.h"
#include "viewer3d/project/ProjectFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Vantrel3D::CityBooleanAnalysisLayer;
using Vantrel3D::SceneReference;
using Vantrel3DTest::BooleanMesh;

const char* const kProjectRecordRefusal = "Invalid or incompatible saved Boolean result";
const QString kProjectRecordScene = QStringLiteral("scene-1");

std::shared_ptr<const SceneReference> projectRecordReference()
{
    return std::make_shared<const SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 100.0});
}

double projectRecordVolume(const BooleanMesh& mesh)
{
    double sum = 0.0;
    for (const auto& t : mesh.triangles) {
        const Vantrel3D::Vec3d& a = mesh.positions[t[0]];
        const Vantrel3D::Vec3d& b = mesh.positions[t[1]];
        const Vantrel3D::Vec3d& c = mesh.positions[t[2]];
        sum += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6.0;
    }
    return sum;
}

// A layer committed for a cube whose first six triangles come from A and the
// other six from B; snapshot face t of operand i is ((i + 1) * 100 + t, t).
std::shared_ptr<const CityBooleanAnalysisLayer> projectRecordLayer(
    const std::shared_ptr<const SceneReference>& reference, bool features)
{
    BooleanMesh cube;
    cube.cube({-1.0, -1.0, -1.0}, 2.0);
    Vantrel3D::CityBooleanSubmission submission;
    submission.sceneId = kProjectRecordScene;
    submission.revision = 41;
    submission.expectation = Vantrel3DTest::booleanExpectation(QStringLiteral("union"), 6, 6, features);
    // Near the scene origin, so that the result can be drawn.
    submission.expectation.origin = {1.5, -2.25, 3.0};
    for (std::size_t i = 0; i < 2; ++i) {
        submission.snapshots[i].sha256 = submission.expectation.sources[i].sha256;
        submission.snapshots[i].triangleCount = 6;
        submission.snapshots[i].features = submission.expectation.sources[i].features;
        submission.snapshots[i].reference = reference;
        for (std::uint64_t t = 0; t < 6; ++t)
            submission.snapshots[i].faces.emplace_back((i + 1) * 100 + t, t);
    }
    const QByteArray bytes = Vantrel3DTest::booleanResultBytes(
        Vantrel3DTest::booleanResultObject(cube, submission.expectation, projectRecordVolume(cube)));
    Vantrel3D::CityBooleanAnalyses analyses;
    analyses.commit(submission, bytes,
        [] { return std::pair<QString, std::uint64_t>(kProjectRecordScene, 41); }, {});
    return analyses.layers().front();
}

// The record with its payload replaced and sealed again.
QJsonObject projectRecordSealed(const QJsonObject& record, const QJsonObject& payload)
{
    QJsonObject sealed = record;
    sealed.insert(QStringLiteral("payload"), payload);
    sealed.insert(QStringLiteral("sha256"), Vantrel3D::booleanDigest(payload));
    return sealed;
}

std::string projectRecordRestore(const QJsonObject& record, const std::shared_ptr<const SceneReference>& reference,
    const QString& sceneId = kProjectRecordScene)
{
    try {
        Vantrel3D::restoreBooleanProject(record, sceneId, reference, {});
    } catch (const std::exception& error) {
        return error.what();
    }
    return "restored";
}

} // namespace

TEST(BooleanProjectRecord, SaveThenRestoreGivesTheSameResult)
{
    const auto reference = projectRecordReference();
    const auto layer = projectRecordLayer(reference, true);
    const auto expectedModel = Vantrel3D::cityBooleanRenderModel(*layer, {});
    ASSERT_TRUE(expectedModel);

    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        const QJsonObject record = Vantrel3D::saveBooleanProject(*layer, visible, kProjectRecordScene, reference);
        EXPECT_EQ(record.keys(), (QStringList{QStringLiteral("payload"), QStringLiteral("schema"), QStringLiteral("sha256")}));
        EXPECT_EQ(record.value(QStringLiteral("schema")), QJsonValue(1));
        const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
        EXPECT_EQ(payload.keys(),
            (QStringList{QStringLiteral("context"), QStringLiteral("faces"), QStringLiteral("frame"), QStringLiteral("id"),
                QStringLiteral("result"), QStringLiteral("revision"), QStringLiteral("sceneId"), QStringLiteral("visible")}));
        EXPECT_EQ(payload.value(QStringLiteral("revision")), QJsonValue(QStringLiteral("41")));
        EXPECT_EQ(payload.value(QStringLiteral("frame")).toArray(), Vantrel3D::booleanFrame(*reference));
        EXPECT_EQ(payload.value(QStringLiteral("faces")).toArray().first(), QJsonValue(QJsonArray{100, 0}));
        const QJsonObject contextB = payload.value(QStringLiteral("context")).toArray().at(1).toObject();
        EXPECT_EQ(contextB.value(QStringLiteral("count")), QJsonValue(6));
        EXPECT_EQ(contextB.value(QStringLiteral("sha256")), QJsonValue(layer->sourceSha256[1]));
        EXPECT_EQ(contextB.value(QStringLiteral("features")).toArray().first(),
            QJsonValue(QJsonArray{QStringLiteral("layer-b"), QStringLiteral("B")}));
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(Vantrel::Core::Serialization::JsonText::write(QJsonDocument(payload), QJsonDocument::Compact),
                QCryptographicHash::Sha256)
                .toHex());
        EXPECT_EQ(record.value(QStringLiteral("sha256")).toString(), digest);

        int calls = 0;
        const Vantrel3D::RestoredBoolean restored =
            Vantrel3D::restoreBooleanProject(record, kProjectRecordScene, reference, [&calls] { ++calls; });
        EXPECT_GT(calls, 12);
        ASSERT_TRUE(restored.layer);
        EXPECT_EQ(restored.layer->id, layer->id);
        EXPECT_EQ(restored.layer->revision, 41u);
        EXPECT_EQ(restored.layer->sceneId, kProjectRecordScene);
        EXPECT_EQ(restored.layer->operation, QStringLiteral("union"));
        EXPECT_EQ(restored.layer->reference, reference);
        EXPECT_EQ(restored.layer->resultBytes,
            Vantrel::Core::Serialization::JsonText::write(
                QJsonDocument(payload.value(QStringLiteral("result")).toObject()), QJsonDocument::Compact));
        EXPECT_EQ(restored.layer->faces, layer->faces);
        EXPECT_EQ(restored.layer->sourceSha256, layer->sourceSha256);
        EXPECT_EQ(restored.layer->expectation.sources[0].features, layer->expectation.sources[0].features);
        EXPECT_EQ(restored.layer->result.geometry.triangles, layer->result.geometry.triangles);
        ASSERT_TRUE(restored.renderModel);
        EXPECT_EQ(restored.renderModel->vertices.size(), expectedModel->vertices.size());
        EXPECT_EQ(restored.visible, visible);
    }
}

TEST(BooleanProjectRecord, ReindentedRecordRestores)
{
    const auto reference = projectRecordReference();
    const QJsonObject record =
        Vantrel3D::saveBooleanProject(*projectRecordLayer(reference, true), true, kProjectRecordScene, reference);
    const QByteArray indented = QJsonDocument(record).toJson(QJsonDocument::Indented);
    const QJsonObject reread = Vantrel::Core::Serialization::JsonText::parse(indented).object();
    EXPECT_EQ(projectRecordRestore(reread, reference), "restored");
}

TEST(BooleanProjectRecord, SaveRefusesALayerOfAnotherScene)
{
    const auto reference = projectRecordReference();
    const auto layer = projectRecordLayer(reference, false);
    const auto saveMessage = [&layer](const QString& sceneId, const std::shared_ptr<const SceneReference>& given) {
        try {
            Vantrel3D::saveBooleanProject(*layer, true, sceneId, given);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("saved");
    };
    const std::string refusal = "Boolean result does not belong to this project scene";
    // An equal frame is not enough: it must be the scene's own reference object.
    EXPECT_EQ(saveMessage(kProjectRecordScene, std::make_shared<const SceneReference>(*reference)), refusal);
    EXPECT_EQ(saveMessage(kProjectRecordScene, nullptr), refusal);
    EXPECT_EQ(saveMessage(QStringLiteral("scene-2"), reference), refusal);
    CityBooleanAnalysisLayer noBytes = *layer;
    noBytes.resultBytes.clear();
    EXPECT_THROW(Vantrel3D::saveBooleanProject(noBytes, true, kProjectRecordScene, reference), std::runtime_error);
    EXPECT_EQ(saveMessage(kProjectRecordScene, reference), "saved");
}

TEST(BooleanProjectRecord, DamagedRecordsAreRefused)
{
    const auto reference = projectRecordReference();
    const QJsonObject record =
        Vantrel3D::saveBooleanProject(*projectRecordLayer(reference, true), true, kProjectRecordScene, reference);
    const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
    const QString refusal = QString::fromLatin1(kProjectRecordRefusal);

    const auto withPayload = [&record, &payload](const QString& key, const QJsonValue& value) {
        QJsonObject changed = payload;
        changed.insert(key, value);
        return projectRecordSealed(record, changed);
    };
    const auto withContext = [&payload, &withPayload](const QString& key, const QJsonValue& value) {
        QJsonArray context = payload.value(QStringLiteral("context")).toArray();
        QJsonObject a = context[0].toObject();
        a.insert(key, value);
        context[0] = a;
        return withPayload(QStringLiteral("context"), context);
    };
    const auto withFace = [&payload, &withPayload](qsizetype index, const QJsonValue& value) {
        QJsonArray faces = payload.value(QStringLiteral("faces")).toArray();
        faces[index] = value;
        return withPayload(QStringLiteral("faces"), faces);
    };

    // One coordinate changed without sealing again.
    QJsonObject moved = payload;
    {
        QJsonObject result = moved.value(QStringLiteral("result")).toObject();
        QJsonObject geometry = result.value(QStringLiteral("geometry")).toObject();
        QJsonArray positions = geometry.value(QStringLiteral("positions")).toArray();
        positions[0] = QJsonArray{-1.0, -1.0, -1.5};
        geometry.insert(QStringLiteral("positions"), positions);
        result.insert(QStringLiteral("geometry"), geometry);
        moved.insert(QStringLiteral("result"), result);
    }
    QJsonObject tampered = record;
    tampered.insert(QStringLiteral("payload"), moved);

    QJsonObject schema2 = record;
    schema2.insert(QStringLiteral("schema"), 2);
    QJsonObject schemaText = record;
    schemaText.insert(QStringLiteral("schema"), QStringLiteral("1"));
    QJsonObject payloadArray = record;
    payloadArray.insert(QStringLiteral("payload"), QJsonArray());
    QJsonObject digestMissing = record;
    digestMissing.remove(QStringLiteral("sha256"));
    QJsonArray threeContexts = payload.value(QStringLiteral("context")).toArray();
    threeContexts.append(threeContexts[1]);
    QJsonArray fewerFaces = payload.value(QStringLiteral("faces")).toArray();
    fewerFaces.removeLast();
    QJsonArray shortFrame = payload.value(QStringLiteral("frame")).toArray();
    shortFrame.removeLast();
    QJsonArray shiftedFrame = payload.value(QStringLiteral("frame")).toArray();
    shiftedFrame[2] = shiftedFrame[2].toDouble() + 1.0;
    QJsonObject noOrigin = payload.value(QStringLiteral("result")).toObject();
    noOrigin.insert(QStringLiteral("origin"), QJsonArray{1.0, 2.0});

    const std::vector<std::pair<const char*, QJsonObject>> cases {
        {"changed coordinate", tampered},
        {"schema 2", schema2},
        {"schema as text", schemaText},
        {"no digest", digestMissing},
        {"payload not an object", payloadArray},
        {"no id", withPayload(QStringLiteral("id"), QJsonValue())},
        {"other scene id", withPayload(QStringLiteral("sceneId"), QStringLiteral("scene-2"))},
        {"frame of another placement", withPayload(QStringLiteral("frame"), shiftedFrame)},
        {"frame of 14 numbers", withPayload(QStringLiteral("frame"), shortFrame)},
        {"empty id", withPayload(QStringLiteral("id"), QString())},
        {"id of 257 characters", withPayload(QStringLiteral("id"), QString(257, QLatin1Char('x')))},
        {"visible as text", withPayload(QStringLiteral("visible"), QStringLiteral("true"))},
        {"revision with a leading zero", withPayload(QStringLiteral("revision"), QStringLiteral("041"))},
        {"revision with a plus sign", withPayload(QStringLiteral("revision"), QStringLiteral("+41"))},
        {"revision with a space", withPayload(QStringLiteral("revision"), QStringLiteral(" 41"))},
        {"revision beyond 64 bits", withPayload(QStringLiteral("revision"), QStringLiteral("18446744073709551616"))},
        {"revision as a number", withPayload(QStringLiteral("revision"), 41)},
        {"result not an object", withPayload(QStringLiteral("result"), QJsonArray())},
        {"three contexts", withPayload(QStringLiteral("context"), threeContexts)},
        {"origin of two numbers", withPayload(QStringLiteral("result"), noOrigin)},
        {"count 0", withContext(QStringLiteral("count"), 0)},
        {"count 2.5", withContext(QStringLiteral("count"), 2.5)},
        {"count 10001", withContext(QStringLiteral("count"), 10001)},
        {"count as text", withContext(QStringLiteral("count"), QStringLiteral("6"))},
        {"features not an array", withContext(QStringLiteral("features"), QJsonObject())},
        {"features one short",
            withContext(QStringLiteral("features"),
                QJsonArray{QJsonValue(QJsonArray{QStringLiteral("l"), QStringLiteral("f")})})},
        {"faces one short", withPayload(QStringLiteral("faces"), fewerFaces)},
        {"face index beyond the range", withFace(0, QJsonArray{3, 10000001})},
        {"negative face index", withFace(0, QJsonArray{-1, 0})},
        {"fractional face index", withFace(0, QJsonArray{3, 0.5})},
        {"face index as text", withFace(0, QJsonArray{QStringLiteral("3"), 0})},
        {"face of three numbers", withFace(0, QJsonArray{3, 0, 0})},
    };
    for (const auto& [name, damaged] : cases)
        EXPECT_EQ(QString::fromStdString(projectRecordRestore(damaged, reference)), refusal) << name;

    // Feature entries: two non-empty strings of at most 1024 characters.
    const QJsonArray features = payload.value(QStringLiteral("context")).toArray()[0].toObject().value(
        QStringLiteral("features")).toArray();
    for (const QJsonValue& entry : {QJsonValue(QJsonArray{QString(), QStringLiteral("f")}),
             QJsonValue(QJsonArray{QStringLiteral("l"), QString(1025, QLatin1Char('f'))}),
             QJsonValue(QJsonArray{QStringLiteral("l")}), QJsonValue(QStringLiteral("l/f"))}) {
        QJsonArray changed = features;
        changed[5] = entry;
        EXPECT_EQ(projectRecordRestore(withContext(QStringLiteral("features"), changed), reference),
            kProjectRecordRefusal);
    }

    // Another placement of the scene, another scene id, or no reference at all.
    const auto elsewhere = std::make_shared<const SceneReference>(Vantrel3D::Geodetic {9.0, 50.0, 101.0});
    EXPECT_EQ(projectRecordRestore(record, elsewhere), kProjectRecordRefusal);
    EXPECT_EQ(projectRecordRestore(record, reference, QStringLiteral("scene-2")), kProjectRecordRefusal);
    EXPECT_EQ(projectRecordRestore(record, nullptr), kProjectRecordRefusal);
    // An equal reference object of the same frame is accepted on restore.
    EXPECT_EQ(projectRecordRestore(record, std::make_shared<const SceneReference>(*reference)), "restored");

    // The edges of the ranges are accepted.
    EXPECT_EQ(projectRecordRestore(withFace(0, QJsonArray{3, 10000000}), reference), "restored");
    EXPECT_EQ(projectRecordRestore(withPayload(QStringLiteral("id"), QString(256, QLatin1Char('x'))), reference),
        "restored");
    EXPECT_EQ(projectRecordRestore(withPayload(QStringLiteral("revision"), QStringLiteral("0")), reference), "restored");
    EXPECT_EQ(projectRecordRestore(
                  withPayload(QStringLiteral("revision"), QStringLiteral("18446744073709551615")), reference),
        "restored");
}

TEST(BooleanProjectRecord, VerificationTextsPassThrough)
{
    const auto reference = projectRecordReference();
    const QJsonObject record =
        Vantrel3D::saveBooleanProject(*projectRecordLayer(reference, true), true, kProjectRecordScene, reference);
    const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();

    // A coordinate changed and sealed again: the digest holds, the result check refuses it.
    QJsonObject moved = payload;
    QJsonObject result = moved.value(QStringLiteral("result")).toObject();
    result.insert(QStringLiteral("volumeCubicMetres"), 9.0);
    moved.insert(QStringLiteral("result"), result);
    const std::string message = projectRecordRestore(projectRecordSealed(record, moved), reference);
    EXPECT_NE(message, "restored");
    EXPECT_NE(message, kProjectRecordRefusal);

    // Whatever cancel throws passes unchanged, from the first call on.
    struct ProjectRecordStop {};
    for (int stopAt : {1, 2, 5, 20}) {
        int calls = 0;
        const std::function<void()> cancel = [&calls, stopAt] {
            if (++calls == stopAt)
                throw ProjectRecordStop {};
        };
        EXPECT_THROW(Vantrel3D::restoreBooleanProject(record, kProjectRecordScene, reference, cancel),
            ProjectRecordStop)
            << stopAt;
    }
}

TEST(BooleanProjectRecord, EmptyFeaturesRestoreOnlyWithoutSourceFeatures)
{
    const auto reference = projectRecordReference();
    const QJsonObject plain =
        Vantrel3D::saveBooleanProject(*projectRecordLayer(reference, false), false, kProjectRecordScene, reference);
    const QJsonObject plainPayload = plain.value(QStringLiteral("payload")).toObject();
    EXPECT_TRUE(plainPayload.value(QStringLiteral("context")).toArray()[0].toObject().value(QStringLiteral("features"))
                    .toArray()
                    .isEmpty());
    const Vantrel3D::RestoredBoolean restored =
        Vantrel3D::restoreBooleanProject(plain, kProjectRecordScene, reference, {});
    EXPECT_TRUE(restored.layer->expectation.sources[0].features.empty());
    EXPECT_FALSE(restored.visible);

    // Provenance that names source features with no features in the context is refused.
    const QJsonObject named =
        Vantrel3D::saveBooleanProject(*projectRecordLayer(reference, true), false, kProjectRecordScene, reference);
    QJsonObject payload = named.value(QStringLiteral("payload")).toObject();
    QJsonArray context = payload.value(QStringLiteral("context")).toArray();
    QJsonObject a = context[0].toObject();
    a.insert(QStringLiteral("features"), QJsonArray());
    context[0] = a;
    payload.insert(QStringLiteral("context"), context);
    const std::string message = projectRecordRestore(projectRecordSealed(named, payload), reference);
    EXPECT_NE(message, "restored");
}

TEST(BooleanProjectRecord, FuzzSeedsAreSavedRecords)
{
    const QDir corpus(QStringLiteral(VANTREL_BOOLEAN_PROJECT_CORPUS));
    const QStringList seeds = corpus.entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString& seed : seeds) {
        QFile file(corpus.filePath(seed));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.toStdString();
        const QJsonObject record = Vantrel::Core::Serialization::JsonText::parse(file.readAll()).object();
        EXPECT_EQ(projectRecordRestore(record, projectRecordReference()), "restored") << seed.toStdString();
    }
}

TEST(BooleanProjectRecord, RecordSurvivesTheProjectFile)
{
    const auto reference = projectRecordReference();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Vantrel3D::Project project;
    project.scene.sceneId = QStringLiteral("harbour");
    project.scene.layerIds = {QStringLiteral("terrain-1"), QStringLiteral("ortho-1"), QStringLiteral("roads-1"),
        QStringLiteral("buildings-1")};
    project.scene.terrainPath = folder.filePath(QStringLiteral("dem.tif"));
    project.scene.imageryPath = folder.filePath(QStringLiteral("ortho.tif"));
    project.scene.roadsPath = folder.filePath(QStringLiteral("roads.shp"));
    project.scene.buildingsPath = folder.filePath(QStringLiteral("buildings.shp"));
    project.booleanResult =
        Vantrel3D::saveBooleanProject(*projectRecordLayer(reference, true), true, kProjectRecordScene, reference);
    const QString path = folder.filePath(QStringLiteral("project.json"));
    QString error;
    ASSERT_TRUE(Vantrel3D::writeProject(path, project, error)) << error.toStdString();
    Vantrel3D::Project read;
    ASSERT_TRUE(Vantrel3D::readProject(path, read, error)) << error.toStdString();
    EXPECT_EQ(read.booleanResult, project.booleanResult);
    EXPECT_EQ(projectRecordRestore(read.booleanResult, reference), "restored");
}
