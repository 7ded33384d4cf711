#pragma once

#include <QString>

namespace Vantrel::Core::Agent {

// Whether a re-execution matches its record; code "agent.replay.*".
struct AgentReplayVerification
{
    bool verified = false;
    QString code;
    QString message;
    QString executionId; // the identifier asked about
};

} // namespace Vantrel::Core::Agent
