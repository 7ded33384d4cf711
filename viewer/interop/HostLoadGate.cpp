#include "viewer/interop/HostLoadGate.h"

#include "viewer/interop/ViewerInteropSupport.h"
#include "viewer/widget/GisViewer.h"

#include <QList>
#include <QObject>

#include <string>
#include <utility>

namespace Vantrel::Viewer::Interop {

namespace {

const char* const gatesObjectName = "VantrelHostLoadGates";

// Lives as a child of the viewer and holds the open gates of its layers.
class ViewerLoadGates : public QObject {
public:
    ~ViewerLoadGates() override { closeAll(); }

    explicit ViewerLoadGates(GisViewer* viewer)
        : QObject(viewer)
    {
        setObjectName(QLatin1String(gatesObjectName));
        QObject::connect(viewer, &GisViewer::layerRemoving, this,
                         [this](Core::Layers::GisLayer* layer) { closeFor(layer); });
    }

    void add(const Core::Layers::GisLayer* layer, std::shared_ptr<HostLoadGate> gate)
    {
        for (auto& entry : m_gates) {
            if (entry.second == gate) {
                entry.first = layer;
                return;
            }
        }
        m_gates.append({layer, std::move(gate)});
    }

    void remove(const std::shared_ptr<HostLoadGate>& gate)
    {
        m_gates.removeIf([&gate](const auto& entry) { return entry.second == gate; });
    }

    void closeFor(const Core::Layers::GisLayer* layer)
    {
        for (qsizetype i = m_gates.size() - 1; i >= 0; --i) {
            if (m_gates.at(i).first != layer)
                continue;
            const std::shared_ptr<HostLoadGate> gate = m_gates.at(i).second;
            m_gates.removeAt(i);
            gate->close();
        }
    }

    void closeAll()
    {
        const auto gates = std::exchange(m_gates, {});
        for (const auto& entry : gates)
            entry.second->close();
    }

private:
    QList<std::pair<const Core::Layers::GisLayer*, std::shared_ptr<HostLoadGate>>> m_gates;
};

ViewerLoadGates* gatesOf(GisViewer* viewer, bool create)
{
    auto* gates = viewer->findChild<ViewerLoadGates*>(QLatin1String(gatesObjectName), Qt::FindDirectChildrenOnly);
    if (!gates && create)
        gates = new ViewerLoadGates(viewer);
    return gates;
}

} // namespace

HostLoadGate::HostLoadGate(VantrelViewerProgressCallback progress, VantrelViewerCancelCallback cancel,
                           VantrelViewerIndexStateCallback indexState, void* userData)
    : m_progress(progress)
    , m_cancel(cancel)
    , m_indexState(indexState)
    , m_userData(userData)
{
}

void HostLoadGate::progress(int percent)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open || !m_progress)
        return;
    const HostCallScope inHost;
    m_progress(percent, nullptr, m_userData);
}

void HostLoadGate::message(const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open || !m_progress)
        return;
    callHostProgress(m_progress, -1, text, m_userData);
}

bool HostLoadGate::cancelRequested()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open)
        return true;
    if (!m_cancel)
        return false;
    const HostCallScope inHost;
    return m_cancel(m_userData);
}

void HostLoadGate::indexState(int state)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_open || !m_indexState)
        return;
    const HostCallScope inHost;
    m_indexState(state, m_userData);
}

void HostLoadGate::close()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_open = false;
}

bool HostLoadGate::isOpen()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_open;
}

void callHostProgress(VantrelViewerProgressCallback progress, int percent, const QString& text, void* userData)
{
    const std::wstring wide = text.toStdWString();
    const HostCallScope inHost;
    progress(percent, wide.empty() ? nullptr : wide.c_str(), userData);
}

void attachLoadGate(GisViewer* viewer, const Core::Layers::GisLayer* layer, std::shared_ptr<HostLoadGate> gate)
{
    if (!viewer || !gate)
        return;
    gatesOf(viewer, true)->add(layer, std::move(gate));
}

void detachLoadGate(GisViewer* viewer, const std::shared_ptr<HostLoadGate>& gate)
{
    if (!viewer || !gate)
        return;
    if (ViewerLoadGates* gates = gatesOf(viewer, false))
        gates->remove(gate);
    gate->close();
}

void closeViewerLoadGates(GisViewer* viewer)
{
    if (!viewer)
        return;
    if (ViewerLoadGates* gates = gatesOf(viewer, false))
        gates->closeAll();
}

} // namespace Vantrel::Viewer::Interop
