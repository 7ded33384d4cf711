#include "formats/gdal/vector/dxf/GisLayerDXF.h"

#include "core/foundation/logging/Logger.h"
#include "formats/gdal/vector/dxf/DxfEntityShapes.h"
#include "formats/gdal/vector/dxf/DxfGroupReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <stdexcept>

namespace Vantrel::Formats::Vector::Dxf {

using Core::Layers::GisLayerVector;
using namespace Detail;

namespace {

const QString LoadChannel = QStringLiteral("dxf.load");

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

bool isNamed(const DxfGroupSpan& groups, qsizetype i, int code, QLatin1String name)
{
    return groups.code(i) == code && groups.valueIs(i, name);
}

// The groups from `i` up to the next type group (code 0); `i` moves past them.
DxfGroupSpan collectEntityGroups(const DxfGroupSpan& groups, qsizetype& i)
{
    const qsizetype begin = i;
    while (i < groups.size() && groups.code(i) != 0)
        ++i;
    return groups.sliced(begin, i - begin);
}

void addEntity(GisLayerVector& layer, std::unique_ptr<Core::Shapes::GisShape> shape, const QString& type,
               const DxfGroupSpan& groups, DxfSharedValues& shared)
{
    if (!shape)
        return;
    applyEntityAttributes(*shape, type, groups, shared);
    layer.addShape(std::move(shape));
}

// An old-style polyline, `i` on the group after POLYLINE. Its header groups
// come first; every VERTEX then takes the groups up to the next type group,
// so only type groups are left to look at. A missing SEQEND ends it at the
// next other entity, which is read in its own right.
void readPolyline(GisLayerVector& layer, const DxfGroupSpan& groups, qsizetype& i, DxfSharedValues& shared)
{
    const DxfGroupSpan header = collectEntityGroups(groups, i);
    // Sized once from the VERTEX entities that follow (room for closing the ring).
    qsizetype vertexCount = 0;
    for (qsizetype k = i; k < groups.size(); ++k) {
        if (groups.code(k) != 0)
            continue;
        if (!groups.valueIs(k, QLatin1String("VERTEX")))
            break;
        ++vertexCount;
    }
    DxfPoints vertices;
    vertices.reserve(vertexCount + 1);
    while (i < groups.size()) {
        if (groups.valueIs(i, QLatin1String("VERTEX"))) {
            ++i;
            if (const auto point = pointFromGroups(collectEntityGroups(groups, i)))
                vertices.append(*point);
            continue;
        }
        if (groups.valueIs(i, QLatin1String("SEQEND"))) {
            ++i;
            collectEntityGroups(groups, i);
        }
        break;
    }
    const bool closed = (groupInt(header, 70, 0) & 1) != 0;
    addEntity(layer, polylineOrPolygon(std::move(vertices), closed), QStringLiteral("POLYLINE"), header, shared);
}

// Reads the first ENTITIES section; other sections are passed over.
void readEntities(GisLayerVector& layer, const DxfGroupSpan& groups)
{
    qsizetype i = 0;
    bool inEntities = false;
    DxfSharedValues shared;
    while (i < groups.size()) {
        if (!inEntities) {
            if (isNamed(groups, i, 0, QLatin1String("SECTION")) && i + 1 < groups.size()
                && isNamed(groups, i + 1, 2, QLatin1String("ENTITIES"))) {
                inEntities = true;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (groups.code(i) != 0) {
            ++i;
            continue;
        }
        const QString type = groups.valueUpper(i);
        ++i;
        if (type == QLatin1String("ENDSEC"))
            return;
        if (type == QLatin1String("POLYLINE")) {
            readPolyline(layer, groups, i, shared);
            continue;
        }
        const DxfGroupSpan entity = collectEntityGroups(groups, i);
        addEntity(layer, buildEntityShape(type, entity), type, entity, shared);
    }
}

// Equal absolute paths, or two names of one existing file: removing the
// target first would then destroy the source.
bool namesSameFile(const QString& a, const QString& b)
{
    const QFileInfo first(a);
    const QFileInfo second(b);
    if (QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath()))
        return true;
    const QString canonical = first.canonicalFilePath();
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}

// Copies into a new file beside the target and renames it over the target
// only once complete, so a failed copy leaves an existing target as it was.
bool copyOver(const QString& source, const QString& target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile output(QFileInfo(target).absoluteDir().filePath(QStringLiteral(".dxfcopy-XXXXXX")));
    if (!output.open())
        return false;
    QByteArray chunk;
    while (!input.atEnd()) {
        chunk = input.read(1 << 20);
        if (chunk.isEmpty() && input.error() != QFileDevice::NoError)
            return false;
        if (output.write(chunk) != chunk.size())
            return false;
    }
    if (input.error() != QFileDevice::NoError || !output.flush())
        return false;
    output.setPermissions(input.permissions());
    // rename(2) replaces the name itself, as the former remove-then-copy did.
    if (::rename(QFile::encodeName(output.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    output.setAutoRemove(false);
    return true;
}

} // namespace

GisLayerDXF::GisLayerDXF(const QString& path)
    : GisLayerVector(path)
{
    setName(QFileInfo(path).completeBaseName());
}

GisLayerDXF::~GisLayerDXF() = default;

bool GisLayerDXF::canEdit() const
{
    return false;
}

void GisLayerDXF::open()
{
    resetVectorLayerState();
    static const struct {
        const char* name;
        int width;
    } definitions[] = {{"entity", 32}, {"layer", 128}, {"handle", 32}, {"text", 255}, {"pattern", 64}};
    for (const auto& definition : definitions)
        addAttributeDefinition({QString::fromLatin1(definition.name), 0, definition.width, 0});

    const DxfGroups groups = DxfGroupReader::readFile(path());
    readEntities(*this, groups.span());
    if (count() == 0)
        fail(QStringLiteral("DXF file has no supported drawable entities: %1").arg(path()));
    setIsOpen(true);
    clearContentDirty();
}

void GisLayerDXF::close()
{
    resetVectorLayerState();
}

void GisLayerDXF::saveAs(const QString& path) const
{
    saveAs(path, {});
}

void GisLayerDXF::saveAs(const QString& path, const std::function<void(int)>& progress) const
{
    if (progress)
        progress(0);
    if (!namesSameFile(this->path(), path) && !copyOver(this->path(), path))
        fail(QStringLiteral("Cannot copy DXF file: %1").arg(path));
    if (progress)
        progress(100);
}

void GisLayerDXF::setLoadMetricsLogEnabled(bool enabled)
{
    Core::Common::Logger::setEnabled(LoadChannel, enabled);
}

void GisLayerDXF::setLoadMetricsLogPath(const QString& path)
{
    Core::Common::Logger::setLogPath(LoadChannel, path);
}

} // namespace Vantrel::Formats::Vector::Dxf
