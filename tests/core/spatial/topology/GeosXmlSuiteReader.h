#pragma once

#include <QList>
#include <QString>

namespace TopologyTest {

// One <op> of a case: its name, arguments and expected value, as written.
struct GeosXmlTest {
    int index = 0; // 1-based within the case
    QString name;
    QString arg1;
    QString arg2;
    QString arg3;
    QString expected;
};

struct GeosXmlCase {
    int index = 0; // 1-based within the file
    QString description;
    QString a;
    QString b;
    QList<GeosXmlTest> tests;
};

// A file of GEOS's or JTS's XML test format: the run's precision model and
// distance tolerance, then its cases.
struct GeosXmlRun {
    double scale = 0.0; // grid of a fixed precision model; 0 when floating
    double tolerance = 0.0;
    QList<GeosXmlCase> cases;
};

class GeosXmlSuiteReader {
public:
    // False with a message in error when the file cannot be read or is not
    // well-formed XML.
    static bool read(const QString& path, GeosXmlRun& run, QString& error);
};

} // namespace TopologyTest
