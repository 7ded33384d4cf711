// The signed index against an independent signer and verifier: Debian's Python with hmac and
// json.dumps(sort_keys=True, separators=(",", ":")).
#include "ai/runtime/AiModelRegistryIndex.h"

#include "AiRegistryTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Vantrel::AI;
using namespace Vantrel::AI::Testing;

namespace {

const char* const kPeer = R"PY(
import hashlib, hmac, json, sys
key = bytes.fromhex(sys.argv[2])
def canonical(doc):
    return json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
if sys.argv[1] == "sign":
    def entry(i, version, sha, license):
        return {"id": i, "version": version, "artifactUrl": "https://models.example/" + i,
                "artifactSha256": sha, "license": license, "licenseUrl": "https://l.example/",
                "minimumSdkVersion": "1.0", "maximumSdkVersion": "", "publisher": {"name": "Ä"}}
    doc = {"schemaVersion": 1, "entries": [
        entry("landcover", "2.0.0", "ab" * 32, "Lizenz f\u00fcr \"alle\" \\ \u6a21\u578b\n\tend"),
        entry("roads", "1.0-rc1", "0f" * 32, "MIT")], "comment": "from python"}
    doc["signature"] = hmac.new(key, canonical(doc), hashlib.sha256).hexdigest()
    sys.stdout.write(json.dumps(doc, indent=2))
else:
    doc = json.loads(sys.stdin.buffer.read().decode("utf-8"))
    received = doc.pop("signature")
    expected = hmac.new(key, canonical(doc), hashlib.sha256).hexdigest()
    sys.stdout.write("ok" if hmac.compare_digest(received, expected) else "bad")
)PY";

QByteArray runPeer(const QString& mode, const QByteArray& input = {})
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kPeer), mode, QString::fromLatin1(kRegistryKey.toHex())});
    if (!python.waitForStarted(10000))
        return "could not start";
    python.write(input);
    python.closeWriteChannel();
    python.waitForFinished(30000);
    const QByteArray errors = python.readAllStandardError();
    return errors.isEmpty() ? python.readAllStandardOutput() : errors;
}

} // namespace

TEST(AiModelRegistryPythonPeer, IndexSignedByPythonVerifies)
{
    const QByteArray document = runPeer(QStringLiteral("sign"));
    AiModelRegistryIndex index;
    ASSERT_NO_THROW(index = AiModelRegistryIndex::fromSignedJson(document, kRegistryKey)) << document.toStdString();
    ASSERT_EQ(index.entries().size(), 2);
    EXPECT_EQ(index.entries()[0].license, QStringLiteral("Lizenz f\u00fcr \"alle\" \\ \u6a21\u578b\n\tend"));
    EXPECT_EQ(index.entries()[1].artifactFileName(), QStringLiteral("roads-1.0-rc1.vrmodel"));
    EXPECT_THROW(AiModelRegistryIndex::fromSignedJson(document, "another key"), std::invalid_argument);
}

TEST(AiModelRegistryPythonPeer, IndexSignedHereVerifiesInPython)
{
    QList<AiModelRegistryEntry> entries{
        registryEntry(QStringLiteral("landcover"), QStringLiteral("2.0.0"), digestOf('e'), QStringLiteral("1.0")),
        registryEntry(QStringLiteral("roads"), QStringLiteral("1.0+build.7"), digestOf('0'))};
    entries[0].license = QStringLiteral("\u00c4 \"quoted\" \\ back\nline \u6a21\u578b \U0001F30D");
    const QByteArray document = AiModelRegistryIndex::signedJson(entries, kRegistryKey);
    EXPECT_EQ(runPeer(QStringLiteral("verify"), document), "ok");
    QByteArray tampered = document;
    tampered.replace("roads", "rails");
    EXPECT_EQ(runPeer(QStringLiteral("verify"), tampered), "bad");
}
