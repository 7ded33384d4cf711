#pragma once

#include "core/foundation/shapes/GisShapePoint.h"
#include "viewer/widget/GisViewer.h"

#include <QList>
#include <QPoint>
#include <QTemporaryDir>

#include <string>

#include "../edit/EditTestSupport.h"
#include "core/foundation/logging/Logger.h"

namespace Vantrel::Viewer::Tests {

// "x y" with every digit, for exact comparisons of points.
std::string pointText(const Core::Shapes::GisShapePoint& point);

// A viewer shown at 1000x500 over the map extent 0..100 x 0..50, so one map
// unit is ten pixels and map (x, y) lies at pixel (10 x, 500 - 10 y).
class ShownViewer {
public:
    ShownViewer();
    GisViewer viewer;

    static QPoint pixel(double x, double y);
    // Adds an in-memory layer (fields id and name) of the given kind on top
    // and starts its edit session when `editing` is set.
    void addPolygons(const QList<QList<Core::Shapes::GisShapePoint>>& rings, bool editing);
    void addEmptyLayer(Core::Shapes::GisShapeType type, bool editing);
    void showExtent();

    // Input the way Qt delivers it; moves carry the held buttons.
    void press(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton);
    void move(const QPoint& at, Qt::MouseButtons held = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void release(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 Qt::MouseButton button = Qt::LeftButton);
    void click(const QPoint& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Press, release, double click, release: what a window system sends.
    void doubleClick(const QPoint& at);
    void drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // True when the widget accepted the key.
    bool key(int key);
};

// The core log in verbose mode into a temporary file for one test.
class VerboseLog {
public:
    VerboseLog();
    ~VerboseLog();
    VerboseLog(const VerboseLog&) = delete;
    VerboseLog& operator=(const VerboseLog&) = delete;
    // Rows of one channel, optionally of one event only.
    QList<LogRow> rows(const QString& channel, const QString& event = QString()) const;

private:
    QTemporaryDir m_folder;
    QString m_path;
    QString m_previousPath;
    Core::Common::LoggingMode m_previousMode;
};

} // namespace Vantrel::Viewer::Tests
