#pragma once

#include "GeosXmlSuiteEvaluator.h"
#include "GeosXmlSuiteReader.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace TopologyTest {

struct GeosXmlFileResult {
    QString file; // relative to the suites' folder
    QString error; // the file could not be read
    GeosXmlRun run;
    QList<QList<GeosXmlOutcome>> outcomes; // per case
    int otherOperations = 0;
    double seconds = 0.0; // evaluation time of its cases; 0 for a copy of another file
};

// Evaluates the cases of many files on several threads (each with its own
// GEOS context and engine object), each operation bounded in time: one that
// runs longer, or crashes, ends the program with its name. Files that are
// byte for byte copies of an earlier one (JTS ships many of GEOS's) take its
// outcomes instead of running again.
class GeosXmlSuiteRunner {
public:
    GeosXmlSuiteRunner(int threads, std::chrono::seconds bound);
    QList<GeosXmlFileResult> run(const QDir& root, const QStringList& files);

private:
    int m_threads;
    std::chrono::seconds m_bound;
};

} // namespace TopologyTest
