#include "ai/runtime/AiModelRegistryIndex.h"

#include "AiRegistryTestSupport.h"
#include "AiTestErrors.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Vantrel::AI;
using namespace Vantrel::AI::Testing;

namespace {

QList<AiModelRegistryEntry> sampleEntries()
{
    return {registryEntry(QStringLiteral("landcover"), QStringLiteral("1.0.0"), digestOf('a'), QStringLiteral("1.0"),
                          QStringLiteral("2.0")),
            registryEntry(QStringLiteral("landcover"), QStringLiteral("1.2.0"), digestOf('b'), QStringLiteral("1.0")),
            registryEntry(QStringLiteral("roads"), QStringLiteral("0.9"), digestOf('c'))};
}

QJsonObject parsed(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The same document with every object's members in reverse order and white space between tokens.
QByteArray reversedText(const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        std::reverse(keys.begin(), keys.end());
        QByteArrayList members;
        for (const QString& key : keys)
            members << "\n  " + QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1)
                           + " :  " + reversedText(object.value(key));
        return "{" + members.join(" ,") + "\n}";
    }
    if (value.isArray()) {
        QByteArrayList items;
        for (const QJsonValue& item : value.toArray())
            items << reversedText(item);
        return "[ " + items.join(" , ") + " ]";
    }
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

QByteArray withMember(const QByteArray& json, const QString& key, const QJsonValue& value)
{
    QJsonObject object = parsed(json);
    object.insert(key, value);
    return QJsonDocument(object).toJson();
}

QByteArray withEntryMember(const QByteArray& json, int index, const QString& key, const QJsonValue& value)
{
    QJsonObject object = parsed(json);
    QJsonArray entries = object.value(QStringLiteral("entries")).toArray();
    QJsonObject entry = entries[index].toObject();
    entry.insert(key, value);
    entries[index] = entry;
    object.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(object).toJson();
}

std::string readError(const QByteArray& json, const QByteArray& key = kRegistryKey)
{
    return errorOf([&] { AiModelRegistryIndex::fromSignedJson(json, key); });
}

const std::string kSignatureFailed = "Registry index signature verification failed";

} // namespace

TEST(AiModelRegistryEntry, ArtifactFileName)
{
    EXPECT_EQ(registryEntry(QStringLiteral("landcover"), QStringLiteral("2.1.0"), digestOf('a')).artifactFileName(),
              QStringLiteral("landcover-2.1.0.vrmodel"));
    EXPECT_EQ(registryEntry(QStringLiteral("a.b"), QStringLiteral("1.0-beta"), digestOf('a')).artifactFileName(),
              QStringLiteral("a.b-1.0-beta.vrmodel"));
    EXPECT_EQ(AiModelRegistryEntry().artifactFileName(), QStringLiteral("-.vrmodel"));
}

TEST(AiModelRegistryIndex, SignatureVerification)
{
    const QByteArray signedDoc = AiModelRegistryIndex::signedJson(sampleEntries(), kRegistryKey);
    const QJsonObject object = parsed(signedDoc);
    const QString signature = object.value(QStringLiteral("signature")).toString();
    const struct
    {
        const char* name;
        QByteArray json;
        QByteArray key;
        std::string error;
    } cases[] = {
        {"as written", signedDoc, kRegistryKey, "no error"},
        {"members reordered, white space added", reversedText(object), kRegistryKey, "no error"},
        {"indented", QJsonDocument(object).toJson(QJsonDocument::Indented), kRegistryKey, "no error"},
        {"another key", signedDoc, QByteArrayLiteral("registry-test-kez"), kSignatureFailed},
        {"a key one byte longer", signedDoc, kRegistryKey + 'x', kSignatureFailed},
        {"a changed value", withEntryMember(signedDoc, 1, QStringLiteral("license"), QStringLiteral("MIT")),
         kRegistryKey, kSignatureFailed},
        {"an added member", withMember(signedDoc, QStringLiteral("note"), QStringLiteral("x")), kRegistryKey,
         kSignatureFailed},
        {"an added entry member", withEntryMember(signedDoc, 0, QStringLiteral("note"), 1), kRegistryKey,
         kSignatureFailed},
        {"upper-case signature", withMember(signedDoc, QStringLiteral("signature"), signature.toUpper()), kRegistryKey,
         kSignatureFailed},
        {"signature cut short", withMember(signedDoc, QStringLiteral("signature"), signature.chopped(1)), kRegistryKey,
         kSignatureFailed},
        {"signature not a string", withMember(signedDoc, QStringLiteral("signature"), 5), kRegistryKey,
         kSignatureFailed},
        {"signature empty", withMember(signedDoc, QStringLiteral("signature"), QString()), kRegistryKey,
         kSignatureFailed},
        {"no signature", QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1}}).toJson(), kRegistryKey,
         kSignatureFailed},
        {"empty key", signedDoc, QByteArray(), "Trusted registry signing key is required"},
        {"empty key before the parse", QByteArrayLiteral("not json"), QByteArray(),
         "Trusted registry signing key is required"},
        {"broken JSON", QByteArrayLiteral("{\"entries\": ["), kRegistryKey, "Registry index must be JSON"},
        {"empty document", QByteArray(), kRegistryKey, "Registry index must be JSON"},
        {"an array", QByteArrayLiteral("[]"), kRegistryKey, "Registry index must be JSON"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.json, c.key), c.error) << c.name;
}

TEST(AiModelRegistryIndex, SignedJsonIsTheCanonicalTextWithTheSignatureLast)
{
    const QByteArray signedDoc = AiModelRegistryIndex::signedJson(sampleEntries(), kRegistryKey);
    EXPECT_EQ(signedDoc, signObject(parsed(signedDoc), kRegistryKey));
    EXPECT_TRUE(signedDoc.startsWith("{\"entries\":[{\"artifactSha256\":\"aaaa"));
    const qsizetype at = signedDoc.indexOf(",\"schemaVersion\":1,\"signature\":\"");
    ASSERT_GT(at, 0);
    EXPECT_EQ(signedDoc.size() - at, qsizetype(std::string(",\"schemaVersion\":1,\"signature\":\"").size() + 64 + 2));
    // Every member written, empty ones too.
    EXPECT_TRUE(signedDoc.contains("\"maximumSdkVersion\":\"\",\"minimumSdkVersion\":\"\",\"version\":\"0.9\""));
    const AiModelRegistryIndex index = AiModelRegistryIndex::fromSignedJson(signedDoc, kRegistryKey);
    ASSERT_EQ(index.entries().size(), 3);
    EXPECT_EQ(index.entries()[2].artifactUrl, QStringLiteral("https://models.example/roads/0.9"));
    EXPECT_EQ(index.entries()[0].maximumSdkVersion, QStringLiteral("2.0"));
    EXPECT_EQ(errorOf([] { AiModelRegistryIndex::signedJson({}, QByteArray()); }), "Registry signing key is required");
    EXPECT_EQ(AiModelRegistryIndex::signedJson({}, kRegistryKey).left(36), QByteArray("{\"entries\":[],\"schemaVersion\":1,\"sig"));
}

TEST(AiModelRegistryIndex, SchemaVersionComesAfterTheSignature)
{
    const auto doc = [](const QJsonValue& schema) {
        QJsonObject o{{QStringLiteral("entries"), QJsonArray()}};
        if (!schema.isUndefined())
            o.insert(QStringLiteral("schemaVersion"), schema);
        return o;
    };
    const struct
    {
        const char* name;
        QByteArray json;
        std::string error;
    } cases[] = {
        {"bad signature and schema 2", withMember(signObject(doc(2), "other key"), QStringLiteral("x"), 1), kSignatureFailed},
        {"schema 2", signObject(doc(2), kRegistryKey), "Unsupported registry schemaVersion"},
        {"schema 1.0", signObject(doc(1.0), kRegistryKey), "no error"},
        {"schema 1.5", signObject(doc(1.5), kRegistryKey), "Unsupported registry schemaVersion"},
        {"schema \"1\"", signObject(doc(QStringLiteral("1")), kRegistryKey), "Unsupported registry schemaVersion"},
        {"no schema", signObject(doc(QJsonValue::Undefined), kRegistryKey), "Unsupported registry schemaVersion"},
        {"schema 0", signObject(doc(0), kRegistryKey), "Unsupported registry schemaVersion"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.json), c.error) << c.name;

    // Written as text, 1.0 is read as the integer 1 too.
    const QByteArray text = "{\"entries\":[],\"schemaVersion\":1.0}";
    EXPECT_EQ(readError(signObject(parsed(text), kRegistryKey)), "no error");
}

TEST(AiModelRegistryIndex, Entries)
{
    const auto signedWith = [](const QJsonValue& entries) {
        QJsonObject o{{QStringLiteral("schemaVersion"), 1}};
        if (!entries.isUndefined())
            o.insert(QStringLiteral("entries"), entries);
        return signObject(o, kRegistryKey);
    };
    EXPECT_TRUE(AiModelRegistryIndex::fromSignedJson(signedWith(QJsonValue::Undefined), kRegistryKey).entries().isEmpty());
    EXPECT_TRUE(AiModelRegistryIndex::fromSignedJson(signedWith(QJsonArray()), kRegistryKey).entries().isEmpty());
    EXPECT_TRUE(AiModelRegistryIndex().entries().isEmpty());
    const AiModelRegistryIndex empty = AiModelRegistryIndex::fromSignedJson(signedWith(QJsonValue::Undefined), kRegistryKey);
    EXPECT_EQ(errorOf([&] { empty.resolve(QStringLiteral("landcover"), QStringLiteral("1.0"), QString()); }),
              "No compatible model registry entry");

    // Members the tables do not name are ignored but signed; wrong types read as empty.
    QJsonObject extra = parsed(AiModelRegistryIndex::signedJson(sampleEntries().mid(2), kRegistryKey));
    QJsonArray list = extra.value(QStringLiteral("entries")).toArray();
    QJsonObject first = list[0].toObject();
    first.insert(QStringLiteral("publisher"), QStringLiteral("vantrel"));
    first.insert(QStringLiteral("maximumSdkVersion"), 3);
    first.insert(QStringLiteral("artifactSha256"), digestOf('C'));
    list[0] = first;
    extra.insert(QStringLiteral("entries"), list);
    extra.insert(QStringLiteral("generated"), QStringLiteral("today"));
    const AiModelRegistryIndex index = AiModelRegistryIndex::fromSignedJson(signObject(extra, kRegistryKey), kRegistryKey);
    ASSERT_EQ(index.entries().size(), 1);
    EXPECT_EQ(index.entries()[0].artifactSha256, digestOf('c'));
    EXPECT_TRUE(index.entries()[0].maximumSdkVersion.isEmpty());

    QList<AiModelRegistryEntry> upper = sampleEntries().mid(2);
    upper[0].artifactSha256 = digestOf('C');
    EXPECT_EQ(errorOf([&] { AiModelRegistryIndex::signedJson(upper, kRegistryKey); }),
              "Registry artifact SHA-256 is invalid");

    const struct
    {
        const char* name;
        QJsonValue entries;
        std::string error;
    } cases[] = {
        {"an element that is no object", QJsonArray{1}, "Registry model id is invalid"},
        {"entries not an array", QStringLiteral("x"), "no error"},
        {"an id that is a number", QJsonArray{QJsonObject{{QStringLiteral("id"), 5}}}, "Registry model id is invalid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readError(signedWith(c.entries)), c.error) << c.name;
}

TEST(AiModelRegistryIndex, EntryCheck)
{
    const struct
    {
        const char* name;
        std::function<void(AiModelRegistryEntry&)> change;
        std::string error;
    } cases[] = {
        {"valid", [](AiModelRegistryEntry&) {}, "no error"},
        {"release candidate", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("2.0.0-rc1"); }, "no error"},
        {"build suffix", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("2.0+build.7"); }, "no error"},
        {"one number", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("3"); }, "no error"},
        {"id with all allowed characters", [](AiModelRegistryEntry& e) { e.id = QStringLiteral("Aa0._-"); }, "no error"},
        {"empty id", [](AiModelRegistryEntry& e) { e.id.clear(); }, "Registry model id is invalid"},
        {"id with a blank", [](AiModelRegistryEntry& e) { e.id = QStringLiteral("land cover"); },
         "Registry model id is invalid"},
        {"id with a slash", [](AiModelRegistryEntry& e) { e.id = QStringLiteral("a/b"); }, "Registry model id is invalid"},
        {"id with a final line break", [](AiModelRegistryEntry& e) { e.id = QStringLiteral("x\n"); },
         "Registry model id is invalid"},
        {"id landcover with a final line break", [](AiModelRegistryEntry& e) { e.id = QStringLiteral("landcover\n"); },
         "Registry model id is invalid"},
        {"empty version", [](AiModelRegistryEntry& e) { e.version.clear(); }, "Invalid semantic version: "},
        {"version without a number", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("v1.0"); },
         "Invalid semantic version: v1.0"},
        {"negative version", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("-1"); },
         "Invalid semantic version: -1"},
        {"version climbing out", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("1.0/../x"); },
         "Invalid semantic version: 1.0/../x"},
        {"version with a backslash", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("1.0\\x"); },
         "Invalid semantic version: 1.0\\x"},
        {"version with a line break", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("1.0\n"); },
         "Invalid semantic version: 1.0\n"},
        {"version with a tab", [](AiModelRegistryEntry& e) { e.version = QStringLiteral("1.0\tx"); },
         "Invalid semantic version: 1.0\tx"},
        {"upper-case digest", [](AiModelRegistryEntry& e) { e.artifactSha256 = digestOf('A'); },
         "Registry artifact SHA-256 is invalid"},
        {"digest with a final line break", [](AiModelRegistryEntry& e) { e.artifactSha256 += QLatin1Char('\n'); },
         "Registry artifact SHA-256 is invalid"},
        {"short digest", [](AiModelRegistryEntry& e) { e.artifactSha256.chop(1); }, "Registry artifact SHA-256 is invalid"},
        {"blank license", [](AiModelRegistryEntry& e) { e.license = QStringLiteral("  "); },
         "Registry license metadata is required"},
        {"blank license address", [](AiModelRegistryEntry& e) { e.licenseUrl.clear(); },
         "Registry license metadata is required"},
        {"blank artifact address", [](AiModelRegistryEntry& e) { e.artifactUrl = QStringLiteral("\t"); },
         "Registry artifact URL is required"},
        {"license before the address", [](AiModelRegistryEntry& e) {
             e.artifactUrl.clear();
             e.license.clear();
         },
         "Registry license metadata is required"},
        {"bad minimum", [](AiModelRegistryEntry& e) { e.minimumSdkVersion = QStringLiteral("x"); },
         "Invalid semantic version: x"},
        {"blank minimum is not trimmed", [](AiModelRegistryEntry& e) { e.minimumSdkVersion = QStringLiteral(" "); },
         "Invalid semantic version:  "},
        {"bad maximum", [](AiModelRegistryEntry& e) { e.maximumSdkVersion = QStringLiteral("y"); },
         "Invalid semantic version: y"},
        {"minimum before maximum", [](AiModelRegistryEntry& e) {
             e.minimumSdkVersion = QStringLiteral("a");
             e.maximumSdkVersion = QStringLiteral("b");
         },
         "Invalid semantic version: a"},
        {"id before version", [](AiModelRegistryEntry& e) {
             e.id.clear();
             e.version.clear();
         },
         "Registry model id is invalid"},
    };
    for (const auto& c : cases) {
        AiModelRegistryEntry e = registryEntry(QStringLiteral("landcover"), QStringLiteral("1.0"), digestOf('a'));
        c.change(e);
        EXPECT_EQ(errorOf([&] { AiModelRegistryIndex::signedJson({e}, kRegistryKey); }), c.error) << c.name;
        // Reading applies the same rules to a correctly signed document.
        QJsonObject entry{{QStringLiteral("id"), e.id},
                          {QStringLiteral("version"), e.version},
                          {QStringLiteral("artifactUrl"), e.artifactUrl},
                          {QStringLiteral("artifactSha256"), e.artifactSha256},
                          {QStringLiteral("license"), e.license},
                          {QStringLiteral("licenseUrl"), e.licenseUrl},
                          {QStringLiteral("minimumSdkVersion"), e.minimumSdkVersion},
                          {QStringLiteral("maximumSdkVersion"), e.maximumSdkVersion}};
        const QByteArray doc =
            signObject({{QStringLiteral("entries"), QJsonArray{entry}}, {QStringLiteral("schemaVersion"), 1}}, kRegistryKey);
        const std::string expected = std::string(c.name) == "upper-case digest" ? "no error" : c.error;
        EXPECT_EQ(readError(doc), expected) << c.name;
    }
}

TEST(AiModelRegistryIndex, Duplicates)
{
    const QList<AiModelRegistryEntry> twice{registryEntry(QStringLiteral("m"), QStringLiteral("1.0"), digestOf('a')),
                                            registryEntry(QStringLiteral("m"), QStringLiteral("1.0"), digestOf('b'))};
    const QByteArray doc = AiModelRegistryIndex::signedJson(twice, kRegistryKey);
    EXPECT_EQ(readError(doc), "Duplicate model registry version");

    const QList<AiModelRegistryEntry> distinct{
        registryEntry(QStringLiteral("m"), QStringLiteral("1.0"), digestOf('a')),
        registryEntry(QStringLiteral("m"), QStringLiteral("1.0.0"), digestOf('b')),
        registryEntry(QStringLiteral("M"), QStringLiteral("1.0"), digestOf('c'))};
    const AiModelRegistryIndex index =
        AiModelRegistryIndex::fromSignedJson(AiModelRegistryIndex::signedJson(distinct, kRegistryKey), kRegistryKey);
    ASSERT_EQ(index.entries().size(), 3);
    EXPECT_EQ(index.resolve(QStringLiteral("m"), QStringLiteral("1"), QString()).version, QStringLiteral("1.0.0"));
    EXPECT_EQ(index.resolve(QStringLiteral("m"), QStringLiteral("1"), QStringLiteral("1.0")).artifactSha256, digestOf('a'));
    EXPECT_EQ(index.resolve(QStringLiteral("M"), QStringLiteral("1"), QString()).artifactSha256, digestOf('c'));
}

TEST(AiModelRegistryIndex, Resolve)
{
    const QList<AiModelRegistryEntry> entries{
        registryEntry(QStringLiteral("landcover"), QStringLiteral("2.0.0-rc1"), digestOf('b')),
        registryEntry(QStringLiteral("landcover"), QStringLiteral("2.0.0"), digestOf('d')),
        registryEntry(QStringLiteral("landcover"), QStringLiteral("1.9"), digestOf('1')),
        registryEntry(QStringLiteral("landcover"), QStringLiteral("1.10"), digestOf('2'), QStringLiteral("2.0")),
        registryEntry(QStringLiteral("capped"), QStringLiteral("1.0"), digestOf('3'), QString(), QStringLiteral("3.1")),
        registryEntry(QStringLiteral("floor"), QStringLiteral("1.0"), digestOf('4'), QStringLiteral("3.1")),
        registryEntry(QStringLiteral("exact"), QStringLiteral("1.2.0"), digestOf('5')),
        registryEntry(QStringLiteral("ranged"), QStringLiteral("5"), digestOf('6'), QStringLiteral("1.0"),
                      QStringLiteral("1.5")),
        registryEntry(QStringLiteral("ranged"), QStringLiteral("4"), digestOf('7'), QStringLiteral("1.0")),
    };
    const AiModelRegistryIndex index =
        AiModelRegistryIndex::fromSignedJson(AiModelRegistryIndex::signedJson(entries, kRegistryKey), kRegistryKey);
    const struct
    {
        const char* id;
        const char* sdk;
        const char* version;
        std::string error;
        QString sha256;
    } cases[] = {
        // 2.0.0 and 2.0.0-rc1 are equal versions: the lower digest wins.
        {"landcover", "3.0", "", "", digestOf('b')},
        {"landcover", "3.0", "2.0.0", "", digestOf('d')},
        {"landcover", "1.0", "", "", digestOf('b')},
        // 1.10 is higher than 1.9, but needs SDK 2.0.
        {"landcover", "1.0", "1.10", "No compatible model registry entry", {}},
        {"landcover", "2.0", "1.10", "", digestOf('2')},
        {"landcover", "1.0", "1.9", "", digestOf('1')},
        {"Landcover", "3.0", "", "No compatible model registry entry", {}},
        {"capped", "3.1", "", "", digestOf('3')},
        {"capped", "3.1.0", "", "No compatible model registry entry", {}},
        {"capped", "3.0.9", "", "", digestOf('3')},
        {"floor", "3.1", "", "", digestOf('4')},
        {"floor", "3.0.99", "", "No compatible model registry entry", {}},
        {"floor", "3.1-rc1", "", "", digestOf('4')},
        {"exact", "1", "1.2", "No compatible model registry entry", {}},
        {"exact", "1", "1.2.0", "", digestOf('5')},
        {"ranged", "1.2", "", "", digestOf('6')},
        {"ranged", "1.6", "", "", digestOf('7')},
        {"ranged", "", "", "Invalid semantic version: ", {}},
        {"ranged", "latest", "", "Invalid semantic version: latest", {}},
        {"unknown", "x", "", "Invalid semantic version: x", {}},
    };
    for (const auto& c : cases) {
        std::string error;
        AiModelRegistryEntry chosen;
        try {
            chosen = index.resolve(QString::fromLatin1(c.id), QString::fromLatin1(c.sdk), QString::fromLatin1(c.version));
        } catch (const std::out_of_range& e) {
            error = e.what();
        } catch (const std::invalid_argument& e) {
            error = e.what();
            EXPECT_EQ(error.rfind("Invalid semantic version: ", 0), 0u);
        }
        EXPECT_EQ(error, c.error) << c.id << " " << c.sdk << " " << c.version;
        EXPECT_EQ(chosen.artifactSha256, c.sha256) << c.id << " " << c.sdk << " " << c.version;
    }
    EXPECT_THROW(AiModelRegistryIndex().resolve(QString(), QString(), QString()), std::invalid_argument);
}
