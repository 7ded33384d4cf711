#include "analysis/ai/AiQaReviewWorkflow.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using Vantrel::Analysis::AiQaFeature;
using Vantrel::Analysis::AiQaPolicy;
using Vantrel::Analysis::AiQaReviewState;
using Vantrel::Analysis::AiQaReviewWorkflow;
using Vantrel::Analysis::aiQaReviewStateName;

QString workflowText(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

AiQaFeature workflowFeature(const QString& id, double confidence)
{
    AiQaFeature feature;
    feature.featureId = id;
    feature.confidence = confidence;
    feature.geometryWkbHex = workflowText("0101000000000000000000F03F0000000000000040");
    feature.provenanceSha256 = QString(64, QLatin1Char('a'));
    return feature;
}

AiQaFeature workflowFeature(const char* id, double confidence)
{
    return workflowFeature(workflowText(id), confidence);
}

template <typename Exception, typename Call>
std::string workflowError(Call&& call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("wrong type: ") + error.what();
    }
    return "no error";
}

QStringList workflowIds(const QList<AiQaFeature>& features)
{
    QStringList ids;
    for (const AiQaFeature& feature : features)
        ids.append(feature.featureId);
    return ids;
}

} // namespace

TEST(AiQaReviewWorkflowTest, StateNames)
{
    EXPECT_EQ(aiQaReviewStateName(AiQaReviewState::AutoAccepted), workflowText("auto-accepted"));
    EXPECT_EQ(aiQaReviewStateName(AiQaReviewState::PendingReview), workflowText("pending-review"));
    EXPECT_EQ(aiQaReviewStateName(AiQaReviewState::RejectedByThreshold), workflowText("rejected-by-threshold"));
    EXPECT_EQ(aiQaReviewStateName(AiQaReviewState::Approved), workflowText("approved"));
    EXPECT_EQ(aiQaReviewStateName(AiQaReviewState::Rejected), workflowText("rejected"));
    EXPECT_EQ(aiQaReviewStateName(static_cast<AiQaReviewState>(-1)), workflowText("rejected"));
    EXPECT_EQ(aiQaReviewStateName(static_cast<AiQaReviewState>(17)), workflowText("rejected"));
}

TEST(AiQaReviewWorkflowTest, PolicyValidity)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double autoAccept;
        double review;
        bool valid;
    } cases[] = {
        {0.9, 0.5, true},  {0.7, 0.7, true},   {1.0, 0.0, true},  {0.0, 0.0, true},  {0.5, 0.6, false},
        {1.01, 0.5, false}, {0.9, -0.01, false}, {nan, 0.5, false}, {0.9, nan, false}, {inf, 0.5, false},
        {0.9, -inf, false},
    };
    for (const auto& c : cases) {
        const AiQaPolicy policy{c.autoAccept, c.review};
        EXPECT_EQ(policy.isValid(), c.valid) << c.autoAccept << " " << c.review;
        if (c.valid) {
            EXPECT_NO_THROW(AiQaReviewWorkflow{policy});
        } else {
            EXPECT_EQ(workflowError<std::invalid_argument>([&] { AiQaReviewWorkflow{policy}; }),
                      "AI QA confidence thresholds are invalid.");
        }
    }
    const AiQaPolicy defaults;
    EXPECT_EQ(defaults.autoAcceptThreshold, 0.9);
    EXPECT_EQ(defaults.reviewThreshold, 0.5);
}

TEST(AiQaReviewWorkflowTest, DefaultTriage)
{
    AiQaReviewWorkflow workflow;
    AiQaFeature given = workflowFeature("c", 0.4999);
    given.state = AiQaReviewState::Approved; // overwritten by triage
    given.reviewer = workflowText("kept");
    given.reviewNote = workflowText("kept too");
    workflow.ingest({workflowFeature("a", 0.9), workflowFeature("b", 0.5), given, workflowFeature("d", 1.0),
                     workflowFeature("e", 0.0)},
                    workflowText("system"));
    const QJsonArray features = workflow.snapshot().value(workflowText("features")).toArray();
    ASSERT_EQ(features.size(), 5);
    const char* expected[] = {"auto-accepted", "pending-review", "rejected-by-threshold", "auto-accepted",
                              "rejected-by-threshold"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(features.at(i).toObject().value(workflowText("state")).toString(), workflowText(expected[i]));
    const QJsonObject third = features.at(2).toObject();
    EXPECT_EQ(third.value(workflowText("reviewer")).toString(), workflowText("kept"));
    EXPECT_EQ(third.value(workflowText("reviewNote")).toString(), workflowText("kept too"));
    EXPECT_EQ(workflowIds(workflow.acceptedFeatures()), (QStringList{workflowText("a"), workflowText("d")}));
    EXPECT_EQ(workflowIds(workflow.pendingFeatures()), QStringList{workflowText("b")});
    EXPECT_EQ(workflow.pendingFeatures().at(0).geometryWkbHex, workflowFeature("b", 0.5).geometryWkbHex);
}

TEST(AiQaReviewWorkflowTest, EqualThresholdsLeaveNothingPending)
{
    AiQaReviewWorkflow workflow(AiQaPolicy{0.7, 0.7});
    workflow.ingest({workflowFeature("a", 0.7), workflowFeature("b", 0.6999999), workflowFeature("c", 0.95)},
                    workflowText("system"));
    EXPECT_TRUE(workflow.pendingFeatures().isEmpty());
    EXPECT_EQ(workflowIds(workflow.acceptedFeatures()), (QStringList{workflowText("a"), workflowText("c")}));
}

TEST(AiQaReviewWorkflowTest, IngestErrorsKeepEarlierFeatures)
{
    AiQaReviewWorkflow workflow;
    EXPECT_EQ(workflowError<std::invalid_argument>([&] {
                  workflow.ingest({workflowFeature("f1", 0.6), workflowFeature("f2", 0.95),
                                   workflowFeature("f1", 0.3)},
                                  workflowText("system"));
              }),
              "AI QA feature IDs must be unique and non-empty.");
    EXPECT_EQ(workflow.auditTrail().size(), 2);
    EXPECT_EQ(workflow.snapshot().value(workflowText("counts")).toObject().value(workflowText("total")).toInt(), 2);
    EXPECT_TRUE(workflow.validateAuditTrail());

    const struct {
        const char* id;
        double confidence;
        const char* message;
    } cases[] = {
        {"", 0.5, "AI QA feature IDs must be unique and non-empty."},
        {" \t\n", 0.5, "AI QA feature IDs must be unique and non-empty."},
        {"f2", 0.5, "AI QA feature IDs must be unique and non-empty."},
        {"g", -0.0001, "AI QA confidence must be between zero and one."},
        {"g", 1.0001, "AI QA confidence must be between zero and one."},
        {"g", std::numeric_limits<double>::quiet_NaN(), "AI QA confidence must be between zero and one."},
        {"g", std::numeric_limits<double>::infinity(), "AI QA confidence must be between zero and one."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(workflowError<std::invalid_argument>(
                      [&] { workflow.ingest({workflowFeature(c.id, c.confidence)}, workflowText("system")); }),
                  c.message)
            << c.id << " " << c.confidence;
    }
    EXPECT_EQ(workflow.auditTrail().size(), 2);

    for (const char* actor : {"", "  ", "\t\r\n"}) {
        EXPECT_EQ(workflowError<std::invalid_argument>(
                      [&] { workflow.ingest({workflowFeature("h", 0.5)}, workflowText(actor)); }),
                  "AI QA ingest actor is required.");
    }
    // The actor is checked even for an empty list, and kept untrimmed otherwise.
    EXPECT_EQ(workflowError<std::invalid_argument>([&] { workflow.ingest({}, QString()); }),
              "AI QA ingest actor is required.");
    workflow.ingest({workflowFeature("h", 0.5)}, workflowText(" robot "));
    EXPECT_EQ(workflow.auditTrail().constLast().actor, workflowText(" robot "));
}

TEST(AiQaReviewWorkflowTest, IdsAreComparedExactly)
{
    AiQaReviewWorkflow workflow;
    workflow.ingest({workflowFeature("f1", 0.6), workflowFeature(" f1", 0.6), workflowFeature("F1", 0.6)},
                    workflowText("system"));
    EXPECT_EQ(workflow.pendingFeatures().size(), 3);
    workflow.approve(workflowText(" f1"), workflowText("ann"), QString());
    EXPECT_EQ(workflowIds(workflow.pendingFeatures()), (QStringList{workflowText("f1"), workflowText("F1")}));
    EXPECT_EQ(workflowError<std::out_of_range>(
                  [&] { workflow.approve(workflowText("f1 "), workflowText("ann"), QString()); }),
              "AI QA feature does not exist.");
}

TEST(AiQaReviewWorkflowTest, DecisionsAndTheirErrors)
{
    AiQaReviewWorkflow workflow;
    workflow.ingest({workflowFeature("auto", 0.95), workflowFeature("p1", 0.6), workflowFeature("p2", 0.7),
                     workflowFeature("low", 0.1)},
                    workflowText("system"));
    const qsizetype events = workflow.auditTrail().size();

    EXPECT_EQ(workflowError<std::logic_error>(
                  [&] { workflow.approve(workflowText("auto"), workflowText("ann"), QString()); }),
              "Only pending AI QA features can be reviewed.");
    EXPECT_EQ(workflowError<std::logic_error>(
                  [&] { workflow.reject(workflowText("low"), workflowText("ann"), QString()); }),
              "Only pending AI QA features can be reviewed.");
    EXPECT_EQ(workflowError<std::out_of_range>(
                  [&] { workflow.approve(workflowText("none"), workflowText("ann"), QString()); }),
              "AI QA feature does not exist.");
    // The id is looked up before the reviewer is checked.
    EXPECT_EQ(workflowError<std::out_of_range>([&] { workflow.reject(workflowText("none"), QString(), QString()); }),
              "AI QA feature does not exist.");
    EXPECT_EQ(workflowError<std::invalid_argument>(
                  [&] { workflow.approve(workflowText("p1"), workflowText(" "), QString()); }),
              "AI QA reviewer is required.");
    EXPECT_EQ(workflow.auditTrail().size(), events);
    EXPECT_EQ(workflow.pendingFeatures().size(), 2);

    workflow.reject(workflowText("p2"), workflowText("bob"), workflowText("wrong roof"));
    EXPECT_EQ(workflowError<std::logic_error>(
                  [&] { workflow.approve(workflowText("p2"), workflowText("ann"), QString()); }),
              "Only pending AI QA features can be reviewed.");
    workflow.approve(workflowText("p1"), workflowText("ann"), workflowText("ok"));
    EXPECT_EQ(workflowIds(workflow.acceptedFeatures()), (QStringList{workflowText("auto"), workflowText("p1")}));
    const AiQaFeature p1 = workflow.acceptedFeatures().at(1);
    EXPECT_EQ(p1.state, AiQaReviewState::Approved);
    EXPECT_EQ(p1.reviewer, workflowText("ann"));
    EXPECT_EQ(p1.reviewNote, workflowText("ok"));

    const QJsonObject counts = workflow.snapshot().value(workflowText("counts")).toObject();
    EXPECT_EQ(counts.value(workflowText("total")).toInt(), 4);
    EXPECT_EQ(counts.value(workflowText("accepted")).toInt(), 2);
    EXPECT_EQ(counts.value(workflowText("pending")).toInt(), 0);
    EXPECT_EQ(counts.value(workflowText("rejected")).toInt(), 2);
    EXPECT_EQ(workflow.auditTrail().size(), events + 2);
}

TEST(AiQaReviewWorkflowTest, ApprovePending)
{
    AiQaReviewWorkflow workflow;
    // Nothing pending: nothing happens, and the reviewer is not checked.
    EXPECT_NO_THROW(workflow.approvePending(QString(), QString()));
    workflow.ingest({workflowFeature("a", 0.6), workflowFeature("b", 0.95), workflowFeature("c", 0.55)},
                    workflowText("system"));
    EXPECT_NO_THROW(workflow.approvePending(workflowText("ann"), workflowText("batch")));
    EXPECT_EQ(workflow.auditTrail().size(), 5);
    EXPECT_EQ(workflow.auditTrail().at(3).featureId, workflowText("a"));
    EXPECT_EQ(workflow.auditTrail().at(4).featureId, workflowText("c"));
    EXPECT_EQ(workflow.auditTrail().at(4).note, workflowText("batch"));
    EXPECT_TRUE(workflow.pendingFeatures().isEmpty());
    EXPECT_NO_THROW(workflow.approvePending(QString(), QString()));

    workflow.ingest({workflowFeature("d", 0.6)}, workflowText("system"));
    EXPECT_EQ(workflowError<std::invalid_argument>([&] { workflow.approvePending(workflowText(""), QString()); }),
              "AI QA reviewer is required.");
    EXPECT_EQ(workflow.pendingFeatures().size(), 1);
    EXPECT_EQ(workflow.auditTrail().size(), 6);
}

TEST(AiQaReviewWorkflowTest, EmptySnapshot)
{
    const QJsonObject snapshot = AiQaReviewWorkflow().snapshot();
    EXPECT_EQ(snapshot.keys(), (QStringList{workflowText("auditTrail"), workflowText("auditValid"),
                                            workflowText("counts"), workflowText("features"),
                                            workflowText("policy")}));
    const QJsonObject counts = snapshot.value(workflowText("counts")).toObject();
    for (const char* key : {"total", "accepted", "pending", "rejected"})
        EXPECT_EQ(counts.value(workflowText(key)), QJsonValue(0)) << key;
    EXPECT_TRUE(snapshot.value(workflowText("features")).toArray().isEmpty());
    EXPECT_TRUE(snapshot.value(workflowText("auditTrail")).toArray().isEmpty());
    EXPECT_EQ(snapshot.value(workflowText("auditValid")), QJsonValue(true));
    const QJsonObject policy = snapshot.value(workflowText("policy")).toObject();
    EXPECT_EQ(policy.value(workflowText("autoAcceptThreshold")).toDouble(), 0.9);
    EXPECT_EQ(policy.value(workflowText("reviewThreshold")).toDouble(), 0.5);
}

TEST(AiQaReviewWorkflowTest, SnapshotFeatureAndEventMembers)
{
    AiQaReviewWorkflow workflow(AiQaPolicy{0.8, 0.3});
    workflow.ingest({workflowFeature("a", 0.25)}, workflowText("system"));
    const QJsonObject snapshot = workflow.snapshot();
    const QJsonObject feature = snapshot.value(workflowText("features")).toArray().at(0).toObject();
    EXPECT_EQ(feature.keys(), (QStringList{workflowText("confidence"), workflowText("featureId"),
                                           workflowText("geometryWkbHex"), workflowText("provenanceSha256"),
                                           workflowText("reviewNote"), workflowText("reviewer"),
                                           workflowText("state")}));
    EXPECT_EQ(feature.value(workflowText("confidence")).toDouble(), 0.25);
    EXPECT_EQ(feature.value(workflowText("state")).toString(), workflowText("rejected-by-threshold"));
    EXPECT_EQ(snapshot.value(workflowText("auditTrail")).toArray().at(0).toObject(),
              workflow.auditTrail().at(0).toJson());
    EXPECT_EQ(snapshot.value(workflowText("policy")).toObject().value(workflowText("reviewThreshold")).toDouble(),
              0.3);
}

TEST(AiQaReviewWorkflowTest, CopiesAreIndependent)
{
    AiQaReviewWorkflow original;
    original.ingest({workflowFeature("a", 0.6)}, workflowText("system"));
    AiQaReviewWorkflow copy = original;
    copy.approve(workflowText("a"), workflowText("ann"), QString());
    copy.ingest({workflowFeature("b", 0.6)}, workflowText("system"));
    EXPECT_EQ(original.pendingFeatures().size(), 1);
    EXPECT_EQ(original.auditTrail().size(), 1);
    // The copy's id index is its own: b is unknown to the original.
    EXPECT_EQ(workflowError<std::out_of_range>(
                  [&] { original.approve(workflowText("b"), workflowText("ann"), QString()); }),
              "AI QA feature does not exist.");
    original.ingest({workflowFeature("b", 0.95)}, workflowText("system"));
    EXPECT_EQ(copy.auditTrail().size(), 3);
    EXPECT_TRUE(original.validateAuditTrail());
    EXPECT_TRUE(copy.validateAuditTrail());
}

TEST(AiQaReviewWorkflowTest, TrailStaysValidAfterRandomCalls)
{
    std::mt19937 random(20240501);
    std::uniform_real_distribution<double> confidence(-0.05, 1.05);
    std::uniform_int_distribution<int> action(0, 9);
    AiQaReviewWorkflow workflow(AiQaPolicy{0.85, 0.4});
    int next = 0;
    for (int step = 0; step < 400; ++step) {
        const int kind = action(random);
        const QString id = QString::number(std::uniform_int_distribution<int>(0, next + 1)(random));
        const QString reviewer = kind % 3 == 0 ? QString() : workflowText("r");
        const qsizetype before = workflow.auditTrail().size();
        try {
            if (kind < 5) {
                QList<AiQaFeature> batch;
                for (int i = 0; i < 3; ++i)
                    batch.append(workflowFeature(QString::number(next++), confidence(random)));
                if (kind == 0)
                    batch.append(workflowFeature(QString::number(next - 1), 0.5)); // repeated id
                workflow.ingest(batch, workflowText("system"));
            } else if (kind < 8) {
                workflow.approve(id, reviewer, workflowText("n"));
            } else if (kind < 9) {
                workflow.reject(id, reviewer, QString());
            } else {
                workflow.approvePending(reviewer, QString());
            }
        } catch (const std::exception&) {
            EXPECT_GE(workflow.auditTrail().size(), before);
        }
        ASSERT_TRUE(workflow.validateAuditTrail()) << "step " << step;
    }
    EXPECT_GT(workflow.auditTrail().size(), 400);
    EXPECT_EQ(workflow.snapshot().value(workflowText("auditValid")), QJsonValue(true));
    const QJsonObject counts = workflow.snapshot().value(workflowText("counts")).toObject();
    EXPECT_EQ(counts.value(workflowText("accepted")).toInt() + counts.value(workflowText("pending")).toInt()
                  + counts.value(workflowText("rejected")).toInt(),
              counts.value(workflowText("total")).toInt());
}

// The chain has no anchor at its head, so a trail cut short (or rewritten and
// re-hashed) is still a valid chain; replayed against the features it is not.
// The trail is reached the way a faulty or hostile holder of the workflow
// would reach it: through the reference the workflow hands out.
TEST(AiQaReviewWorkflowTest, TrailMustReplayToTheFeatures)
{
    using Vantrel::Analysis::AiQaAuditEvent;
    namespace Chain = Vantrel::Analysis::AiQaAuditChain;
    const auto rehash = [](QList<AiQaAuditEvent>& trail) {
        QString previous;
        for (AiQaAuditEvent& event : trail) {
            event.previousHash = previous;
            event.hash = Chain::eventHash(event);
            previous = event.hash;
        }
    };
    const auto makeWorkflow = [] {
        AiQaReviewWorkflow workflow;
        workflow.ingest({workflowFeature("a", 0.95), workflowFeature("b", 0.6), workflowFeature("c", 0.6)},
                        workflowText("system"));
        workflow.approve(workflowText("b"), workflowText("ann"), workflowText("ok"));
        workflow.reject(workflowText("c"), workflowText("bob"), workflowText("no"));
        return workflow;
    };
    {
        const AiQaReviewWorkflow workflow = makeWorkflow();
        EXPECT_TRUE(workflow.validateAuditTrail());
    }
    for (int cut = 1; cut <= 5; ++cut) {
        SCOPED_TRACE(cut);
        AiQaReviewWorkflow workflow = makeWorkflow();
        auto& trail = const_cast<QList<AiQaAuditEvent>&>(workflow.auditTrail());
        trail.resize(trail.size() - cut);
        ASSERT_TRUE(Chain::isValid(trail));
        EXPECT_FALSE(workflow.validateAuditTrail());
        EXPECT_EQ(workflow.snapshot().value(workflowText("auditValid")), QJsonValue(false));
    }
    // Rewritten events under a fresh chain: each edit alone is caught.
    const std::function<void(QList<AiQaAuditEvent>&)> edits[] = {
        [](QList<AiQaAuditEvent>& t) { t[3].action = workflowText("rejected"); },
        [](QList<AiQaAuditEvent>& t) { t[3].actor = workflowText("mallory"); },
        [](QList<AiQaAuditEvent>& t) { t[4].note = workflowText("yes"); },
        [](QList<AiQaAuditEvent>& t) { t[0].note = workflowText("confidence=0.990000"); },
        [](QList<AiQaAuditEvent>& t) { t.swapItemsAt(0, 1); },
        [](QList<AiQaAuditEvent>& t) { t[1].action = workflowText("auto-accepted"); },
        [](QList<AiQaAuditEvent>& t) { t[3].featureId = workflowText("a"); },
        [](QList<AiQaAuditEvent>& t) { t.append(t[4]); t.last().sequence = 6; },
        [](QList<AiQaAuditEvent>& t) { t[4].action = workflowText("withdrawn"); },
    };
    for (std::size_t e = 0; e < std::size(edits); ++e) {
        SCOPED_TRACE(e);
        AiQaReviewWorkflow workflow = makeWorkflow();
        auto& trail = const_cast<QList<AiQaAuditEvent>&>(workflow.auditTrail());
        edits[e](trail);
        for (qsizetype i = 0; i < trail.size(); ++i)
            trail[i].sequence = i + 1;
        rehash(trail);
        ASSERT_TRUE(Chain::isValid(trail));
        EXPECT_FALSE(workflow.validateAuditTrail());
    }
}
