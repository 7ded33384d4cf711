#include "viewer3d/city/CityGmlFileReader.h"

#include "viewer3d/city/CityGmlReader.h"

#include <QBuffer>
#include <QFile>

#include <stdexcept>

namespace Vantrel3D {
namespace {

constexpr qint64 kInputLimit = 67108864;

} // namespace

CityGmlDocument readCityGml(const QByteArray& bytes, const std::function<void()>& cancel)
{
    if (bytes.size() > kInputLimit)
        throw std::invalid_argument("CityGML exceeds 64 MiB");
    // Read through a device so that the stream knows where the document ends.
    QByteArray source = bytes;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly);
    citygml_detail::Reader reader;
    reader.xml.setDevice(&buffer);
    reader.cancel = cancel;
    CityGmlDocument document = reader.parseDocument();
    document.source = bytes;
    return document;
}

CityGmlDocument readCityGmlFile(const QString& path, const std::function<void()>& cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open CityGML file");
    if (file.size() > kInputLimit)
        throw std::invalid_argument("CityGML exceeds 64 MiB");
    return readCityGml(file.read(kInputLimit + 1), cancel);
}

} // namespace Vantrel3D
