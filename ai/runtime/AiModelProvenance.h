#pragma once

#include <QString>

namespace Vantrel::AI {

// Origin of a model taken from an outside source.
struct AiModelProvenance
{
    QString sourceUrl;
    QString repository;
    QString revision;
    QString license;
    QString licenseUrl;
    QString attribution;
};

} // namespace Vantrel::AI
