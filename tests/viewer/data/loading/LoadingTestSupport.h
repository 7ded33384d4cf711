#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace Vantrel::Viewer::Loading::Tests {

// A one-band Byte GeoTIFF of the given size, without overviews.
bool writeGeoTiff(const QString& path, int width, int height);

// A zip archive holding the named entries, each with the given content.
bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries);

// A square polygon shapefile with `featureCount` features (zero allowed).
bool writeSquaresShapefile(const QString& path, int featureCount);

// The field columns of the channel's lines among log lines.
QStringList fieldColumns(const QStringList& lines, const QString& channel);

// Records every progress and status report in arrival order.
struct CallbackLog {
    struct Report {
        bool isProgress = false;
        int percent = 0;
        QString status;
    };
    QList<Report> reports;

    std::function<void(int)> progress();
    std::function<void(const QString&)> status();
    QList<int> progressValues() const;
    QStringList statusTexts() const;
};

} // namespace Vantrel::Viewer::Loading::Tests
