#pragma once

#include "analysis/engine/AnalysisProgress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Vantrel::Analysis::Testing {

// WKB of a WKT text, through the core codecs.
QByteArray wkb(const QString& wkt);

// Collects every progress report it is handed.
struct ProgressRecorder {
    QList<AnalysisProgress> reports;
    std::function<void(const AnalysisProgress&)> callback();
    QList<int> percents() const;
};

// Runs a command line tool; returns its standard output, fails the test on a non-zero exit.
QString runTool(const QString& program, const QStringList& arguments);

} // namespace Vantrel::Analysis::Testing
