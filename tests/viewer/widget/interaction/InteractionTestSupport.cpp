#include "InteractionTestSupport.h"

#include "core/layers/layers/GisLayerVector.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

namespace Vantrel::Viewer::Tests {

using Core::Layers::GisLayerVector;

std::string pointText(const Core::Shapes::GisShapePoint& point)
{
    return QStringLiteral("%1 %2")
        .arg(QString::number(point.x(), 'g', 17), QString::number(point.y(), 'g', 17))
        .toStdString();
}

ShownViewer::ShownViewer()
{
    // Qt's offscreen platform has no GL: a QOpenGLWidget on screen crashes
    // its backing-store flush, so the widget stays off screen. Events still
    // go through QApplication as QTest sends them.
    viewer.setAttribute(Qt::WA_DontShowOnScreen, true);
    viewer.resize(1000, 500);
    viewer.show();
}

QPoint ShownViewer::pixel(double x, double y)
{
    return QPoint(qRound(x * 10.0), qRound(500.0 - y * 10.0));
}

void ShownViewer::showExtent()
{
    viewer.setViewExtent(Core::Shapes::GisExtent(0, 0, 100, 50));
}

void ShownViewer::addPolygons(const QList<QList<Core::Shapes::GisShapePoint>>& rings, bool editing)
{
    viewer.addLayer(std::unique_ptr<GisLayer>(memoryLayer(QStringLiteral("parcels"), rings).release()));
    if (editing)
        viewer.beginEditLayer(0);
    showExtent();
}

void ShownViewer::addEmptyLayer(Core::Shapes::GisShapeType type, bool editing)
{
    auto layer = GisLayerVector::createInMemory(QStringLiteral("sketch"), type, Core::Shapes::GisExtent(0, 0, 100, 50));
    layer->addAttributeDefinition({QStringLiteral("id"), 3, 0, 0});
    layer->addAttributeDefinition({QStringLiteral("name"), 0, 0, 0});
    viewer.addLayer(std::unique_ptr<GisLayer>(layer.release()));
    if (editing)
        viewer.beginEditLayer(0);
    showExtent();
}

void ShownViewer::press(const QPoint& at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    QTest::mousePress(&viewer, button, modifiers, at);
}

void ShownViewer::move(const QPoint& at, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(at), viewer.mapToGlobal(QPointF(at)), Qt::NoButton, held,
                      modifiers);
    QApplication::sendEvent(&viewer, &event);
}

void ShownViewer::release(const QPoint& at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    QTest::mouseRelease(&viewer, button, modifiers, at);
}

void ShownViewer::click(const QPoint& at, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(&viewer, Qt::LeftButton, modifiers, at);
}

void ShownViewer::doubleClick(const QPoint& at)
{
    QTest::mousePress(&viewer, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(at), viewer.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &twice);
    QTest::mouseRelease(&viewer, Qt::LeftButton, Qt::NoModifier, at);
}

void ShownViewer::drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers)
{
    press(from, modifiers);
    move(to, Qt::LeftButton, modifiers);
    release(to, modifiers);
}

bool ShownViewer::key(int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    event.setAccepted(false);
    QApplication::sendEvent(&viewer, &event);
    return event.isAccepted();
}

VerboseLog::VerboseLog()
    : m_path(m_folder.filePath(QStringLiteral("log.tsv"))),
      m_previousPath(Core::Common::Logger::logPath()),
      m_previousMode(Core::Common::Logger::mode())
{
    Core::Common::Logger::setLogPath(m_path);
    Core::Common::Logger::setMode(Core::Common::LoggingMode::Verbose);
}

VerboseLog::~VerboseLog()
{
    Core::Common::Logger::setLogPath(m_previousPath);
    Core::Common::Logger::setMode(m_previousMode);
}

QList<LogRow> VerboseLog::rows(const QString& channel, const QString& event) const
{
    QList<LogRow> out;
    for (const LogRow& row : readLogRows(m_path, channel)) {
        if (event.isEmpty() || row.event == event)
            out.append(row);
    }
    return out;
}

} // namespace Vantrel::Viewer::Tests
