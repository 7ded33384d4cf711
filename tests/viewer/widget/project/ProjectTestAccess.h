#pragma once

#include "core/layers/symbology/GisSymbolRenderer.h"
#include "viewer/widget/GisViewer.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace Vantrel::Viewer {

struct GisViewerProjectTestAccess {
    using Style = Core::Layers::GisLayerStyle;

    static QString styleXml(const Style& style)
    {
        QString out;
        QXmlStreamWriter writer(&out);
        GisViewer::writeStyleXml(writer, style);
        return out;
    }
    // Reads the first Style element of the text into `style`.
    static void readStyle(const QString& xml, Style& style)
    {
        QXmlStreamReader reader(xml);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Style")) {
                GisViewer::readStyleElement(reader, style);
                return;
            }
        }
    }
    static QString symbologyXml(const Core::Symbology::GisSymbolRenderer& renderer)
    {
        QString out;
        QXmlStreamWriter writer(&out);
        GisViewer::writeSymbologyXml(writer, renderer);
        return out;
    }
    static std::unique_ptr<Core::Symbology::GisSymbolRenderer> readSymbology(const QString& xml, const Style& base)
    {
        QXmlStreamReader reader(xml);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Symbology"))
                return GisViewer::readSymbologyElement(reader, base);
        }
        return nullptr;
    }
    static bool parseBool(const QString& value)
    {
        QXmlStreamAttributes a;
        a.append(QStringLiteral("v"), value);
        return GisViewer::parseBoolAttribute(a, QStringLiteral("v"), false);
    }
    static int parseOperator(const QString& text) { return GisViewer::parseSymbolRuleOperator(text); }
    static int phaseProgress(int start, int end, int index, int total, int phase)
    {
        return GisViewer::projectPhaseProgress(start, end, index, total, phase);
    }
    static QString acceptedCache(const QString& project, const QString& dir)
    {
        return GisViewer::acceptedProjectCacheDirectory(project, dir);
    }
};

} // namespace Vantrel::Viewer
