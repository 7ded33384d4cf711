#include "GeosXmlSuiteReader.h"

#include <QFile>
#include <QXmlStreamReader>

namespace TopologyTest {

bool GeosXmlSuiteReader::read(const QString& path, GeosXmlRun& run, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    run = GeosXmlRun();
    QXmlStreamReader xml(&file);
    GeosXmlCase* current = nullptr;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView tag = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (tag == QLatin1String("precisionModel")) {
            const QStringView type = attributes.value(QLatin1String("type"));
            const double scale = attributes.value(QLatin1String("scale")).toDouble();
            run.scale = type.startsWith(QLatin1String("FLOATING")) || scale <= 0.0 ? 0.0 : scale;
        } else if (tag == QLatin1String("tolerance")) {
            run.tolerance = xml.readElementText().trimmed().toDouble();
        } else if (tag == QLatin1String("case")) {
            run.cases.append(GeosXmlCase());
            current = &run.cases.last();
            current->index = static_cast<int>(run.cases.size());
        } else if (!current) {
            continue;
        } else if (tag == QLatin1String("desc")) {
            current->description = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        } else if (tag == QLatin1String("a")) {
            current->a = xml.readElementText().trimmed();
        } else if (tag == QLatin1String("b")) {
            current->b = xml.readElementText().trimmed();
        } else if (tag == QLatin1String("op")) {
            GeosXmlTest test;
            test.index = static_cast<int>(current->tests.size()) + 1;
            test.name = attributes.value(QLatin1String("name")).toString();
            test.arg1 = attributes.value(QLatin1String("arg1")).toString();
            test.arg2 = attributes.value(QLatin1String("arg2")).toString();
            test.arg3 = attributes.value(QLatin1String("arg3")).toString();
            test.expected = xml.readElementText().trimmed();
            current->tests.append(test);
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    return true;
}

} // namespace TopologyTest
