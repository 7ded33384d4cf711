#pragma once

#include "core/services/agent/NaturalLanguagePlanStatus.h"

#include <QByteArray>
#include <QString>

namespace Vantrel::Core::Agent {

struct NaturalLanguagePlanResult
{
    NaturalLanguagePlanStatus status = NaturalLanguagePlanStatus::Rejected;
    QString code;
    QString message;
    QByteArray normalizedPlan; // GisOperationCatalog::serialize of the proposal
    QString operationId;
    bool executed = false;     // set just before the executor is called
    QString provenanceHash;    // hash of the record this run appended, if any
};

} // namespace Vantrel::Core::Agent
