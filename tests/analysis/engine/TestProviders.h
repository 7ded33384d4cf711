#pragma once

#include "analysis/engine/AnalysisBackendProvider.h"
#include "core/foundation/operations/OperationCancellationSource.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace Vantrel::Analysis::Testing {

// A back end whose behaviour a test chooses: it supports every operation and input.
class TestProvider : public AnalysisBackendProvider {
public:
    enum class Behaviour { Return, Throw, ThrowInt, BlockUntilCancelled };

    TestProvider(AnalysisBackend backend, Behaviour behaviour) : m_backend(backend), m_behaviour(behaviour) {}

    AnalysisBackendCapability capability() const override
    {
        const int call = ++capabilityCalls;
        if (capabilityHook)
            capabilityHook(call);
        AnalysisBackendCapability capability;
        capability.backend = capabilityBackend ? capabilityBackend(call) : m_backend;
        for (int op = 0; op <= 9; ++op)
            capability.operations.append(static_cast<AnalysisOperation>(op));
        capability.supportsRemote = true;
        return capability;
    }

    QMap<QString, QVariant> execute(const AnalysisRequest&, const Core::Operations::OperationCancellationToken& token,
                                    const std::function<void(const AnalysisProgress&)>& progress) override
    {
        ++executeCalls;
        if (progress) {
            AnalysisProgress own;
            own.stage = AnalysisProgressStage::Executing;
            own.percent = 50;
            own.backend = m_backend;
            own.message = QStringLiteral("own report");
            progress(own);
        }
        if (beforeFinish)
            beforeFinish();
        switch (m_behaviour) {
        case Behaviour::Throw:
            throw std::runtime_error(message.toStdString());
        case Behaviour::ThrowInt:
            throw 42;
        case Behaviour::BlockUntilCancelled:
            while (!token.isCancellationRequested())
                std::this_thread::yield();
            break;
        case Behaviour::Return:
            break;
        }
        return {{QStringLiteral("from"), static_cast<int>(m_backend)}};
    }

    QString message = QStringLiteral("x");
    std::function<void()> beforeFinish;
    std::function<void(int)> capabilityHook;                // called with the 1-based call number
    std::function<AnalysisBackend(int)> capabilityBackend;  // overrides the back end per call
    mutable std::atomic<int> capabilityCalls{0};
    std::atomic<int> executeCalls{0};

private:
    AnalysisBackend m_backend;
    Behaviour m_behaviour;
};

// A request that every test provider accepts.
inline AnalysisRequest anyRequest()
{
    AnalysisRequest request;
    request.operation = AnalysisOperation::Buffer;
    return request;
}

} // namespace Vantrel::Analysis::Testing
