#pragma once

#include "core/foundation/logging/Logger.h"
#include "viewer/render/IRenderBackend.h"
#include "viewer/widget/GisViewer.h"
#include "viewer/widget/GisViewerRenderHost.h"
#include "../render/TestPattern.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace Vantrel::Viewer::Tests {

// The widget's host with the map drawing replaced by a fixed pattern (in
// widget pixels) and hooks for slow, failing or incomplete jobs.
class PatternRenderHost : public GisViewerRenderHost {
public:
    using GisViewerRenderHost::GisViewerRenderHost;

    std::atomic<int> prepareDelayMs{0};
    // Shared so that a test can read them after the widget (and its host) went.
    std::shared_ptr<std::atomic<bool>> prepared = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> holdAfterRunMs{0};
    std::atomic<bool> inHold{false};
    std::shared_ptr<std::atomic<bool>> heldDone = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> missingWebTiles{false};
    std::atomic<bool> throwOnTiles{false};
    std::atomic<int> mapDraws{0};

    void prepareRenderCaches(const RenderContext& context) override
    {
        if (prepareDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(prepareDelayMs.load()));
        GisViewerRenderHost::prepareRenderCaches(context);
        *prepared = true;
    }
    QList<QRect> createRenderTiles(const RenderContext& context) const override
    {
        if (throwOnTiles)
            throw std::runtime_error("tiles failed");
        return GisViewerRenderHost::createRenderTiles(context);
    }
    void renderMap(Rendering::IRenderBackend& backend, const RenderContext& context) override
    {
        ++mapDraws;
        Rendering::Tests::drawTestPattern(backend);
        if (missingWebTiles && context.externalComplete)
            *context.externalComplete = false;
    }
    void afterWorkerRun(const RenderContext&) override
    {
        if (holdAfterRunMs > 0) {
            inHold = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(holdAfterRunMs.load()));
            *heldDone = true;
        }
    }
};

// Verbose step log into a temporary file for the life of the object.
class StepLog {
public:
    StepLog()
    {
        m_previous = Core::Common::Logger::logPath();
        Core::Common::Logger::setLogPath(m_folder.filePath(QStringLiteral("log.tsv")));
        Core::Common::Logger::setMode(Core::Common::LoggingMode::Verbose);
    }
    ~StepLog()
    {
        Core::Common::Logger::setMode(Core::Common::LoggingMode::None);
        Core::Common::Logger::setLogPath(m_previous);
    }
    QStringList lines() const
    {
        QFile file(m_folder.filePath(QStringLiteral("log.tsv")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    // Render step rows in order, as (step, fields column) pairs.
    QList<QPair<QString, QString>> stepRows() const
    {
        QList<QPair<QString, QString>> out;
        for (const QString& line : lines()) {
            const QStringList columns = line.split(QLatin1Char('\t'));
            if (columns.size() < 9 || columns[4] != QLatin1String("viewer.render.step"))
                continue;
            for (const QString& part : columns[8].split(QLatin1Char(';'))) {
                if (part.startsWith(QLatin1String("step="))) {
                    out.append({part.mid(5), columns[8]});
                    break;
                }
            }
        }
        return out;
    }
    // The fields column of each row of one step.
    QStringList rows(const QString& step) const
    {
        QStringList out;
        for (const auto& row : stepRows()) {
            if (row.first == step)
                out.append(row.second);
        }
        return out;
    }
    QStringList stepNames() const
    {
        QStringList names;
        for (const auto& row : stepRows())
            names.append(row.first);
        return names;
    }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

using Vantrel::Support::waitUntil;

using Vantrel::Support::pumpEventsFor;

} // namespace Vantrel::Viewer::Tests

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
