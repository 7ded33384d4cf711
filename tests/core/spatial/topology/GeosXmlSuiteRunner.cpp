#include "GeosXmlSuiteRunner.h"

#include "GeosXmlGeometry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TopologyTest {

namespace {

using Clock = std::chrono::steady_clock;

// What a worker is running, for the hang and crash reports.
struct Slot {
    char operation[1024] = "";
    std::optional<Clock::time_point> deadline;
};

thread_local Slot* currentSlot = nullptr;

// The fault signals arrive on the faulting thread, which names its operation.
void reportCrash(int signal)
{
    const char prefix[] = "\ncrash in XML suite operation: ";
    (void)!write(STDERR_FILENO, prefix, sizeof(prefix) - 1);
    if (currentSlot)
        (void)!write(STDERR_FILENO, currentSlot->operation, strnlen(currentSlot->operation, sizeof(Slot::operation)));
    (void)!write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class Watchdog {
public:
    Watchdog(std::vector<Slot>& workerSlots, std::chrono::seconds bound)
        : m_slots(workerSlots)
        , m_bound(bound)
        , m_thread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void started(Slot& slot, const QString& operation)
    {
        std::lock_guard lock(m_mutex);
        std::snprintf(slot.operation, sizeof(slot.operation), "%s", operation.toUtf8().constData());
        slot.deadline = Clock::now() + m_bound;
    }
    void finished(Slot& slot)
    {
        std::lock_guard lock(m_mutex);
        slot.deadline.reset();
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
            for (const Slot& slot : m_slots) {
                if (!m_done && slot.deadline && Clock::now() > *slot.deadline) {
                    std::fprintf(stderr, "\nXML suite operation still running after %lld s: %s\n",
                                 static_cast<long long>(m_bound.count()), slot.operation);
                    std::fflush(stderr);
                    std::_Exit(1);
                }
            }
        }
    }

    std::vector<Slot>& m_slots;
    std::chrono::seconds m_bound;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

GeosXmlSuiteRunner::GeosXmlSuiteRunner(int threads, std::chrono::seconds bound)
    : m_threads(std::max(1, threads))
    , m_bound(bound)
{
}

QList<GeosXmlFileResult> GeosXmlSuiteRunner::run(const QDir& root, const QStringList& files)
{
    QList<GeosXmlFileResult> results;
    QHash<QByteArray, qsizetype> firstOfContent;
    std::vector<qsizetype> copyOf;
    struct Item {
        qsizetype file;
        qsizetype caseIndex;
    };
    std::vector<Item> items;
    for (const QString& file : files) {
        GeosXmlFileResult result;
        result.file = file;
        QFile content(root.filePath(file));
        const QByteArray digest = content.open(QIODevice::ReadOnly)
            ? QCryptographicHash::hash(content.readAll(), QCryptographicHash::Sha256)
            : QByteArray();
        GeosXmlSuiteReader::read(root.filePath(file), result.run, result.error);
        const qsizetype index = results.size();
        const auto first = firstOfContent.constFind(digest);
        copyOf.push_back(first != firstOfContent.constEnd() && result.error.isEmpty() ? *first : -1);
        if (copyOf.back() < 0) {
            firstOfContent.insert(digest, index);
            result.outcomes.resize(result.run.cases.size());
            for (qsizetype c = 0; c < result.run.cases.size(); ++c)
                items.push_back({index, c});
        }
        results.append(result);
    }

    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS})
        std::signal(signal, reportCrash);
    std::vector<int> others(items.size(), 0);
    std::vector<double> seconds(items.size(), 0.0);
    std::vector<QList<GeosXmlOutcome>> outcomes(items.size());
    std::vector<Slot> workerSlots(static_cast<size_t>(m_threads));
    std::atomic<size_t> next{0};
    {
        Watchdog watchdog(workerSlots, m_bound);
        std::vector<std::thread> workers;
        for (int t = 0; t < m_threads; ++t) {
            workers.emplace_back([&, t] {
                Slot& slot = workerSlots[static_cast<size_t>(t)];
                currentSlot = &slot;
                GeosXmlGeometry geos;
                GeosXmlSuiteEvaluator evaluator(geos);
                for (size_t i = next++; i < items.size(); i = next++) {
                    const GeosXmlFileResult& file = results[items[i].file];
                    const GeosXmlCase& xmlCase = file.run.cases[items[i].caseIndex];
                    evaluator.setOperationStarted([&](const QString& operation) {
                        watchdog.started(slot, QStringLiteral("%1 case %2 (%3) %4")
                                                   .arg(file.file)
                                                   .arg(xmlCase.index)
                                                   .arg(xmlCase.description.left(80), operation));
                    });
                    const Clock::time_point start = Clock::now();
                    outcomes[i] = evaluator.evaluate(file.run, xmlCase, others[i]);
                    seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
                    watchdog.finished(slot);
                }
                currentSlot = nullptr;
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    for (size_t i = 0; i < items.size(); ++i) {
        GeosXmlFileResult& file = results[items[i].file];
        file.outcomes[items[i].caseIndex] = outcomes[i];
        file.otherOperations += others[i];
        file.seconds += seconds[i];
    }
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (copyOf[size_t(i)] >= 0) {
            results[i].outcomes = results[copyOf[size_t(i)]].outcomes;
            results[i].otherOperations = results[copyOf[size_t(i)]].otherOperations;
        }
    }
    return results;
}

} // namespace TopologyTest
