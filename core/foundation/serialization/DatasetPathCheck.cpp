#include "core/foundation/serialization/DatasetPathCheck.h"

#include "core/foundation/serialization/PlainFileSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstring>

namespace Vantrel::Core::Serialization {

namespace {

// Nested VRTs deeper than this are refused rather than followed.
constexpr int kMaxDepth = 16;
// GDAL recognises a VRT by this text in the first kilobyte.
constexpr qint64 kSniffBytes = 1024;

bool isSpecial(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

bool startsWithCi(const QByteArray& text, const char* prefix)
{
    return text.size() >= qsizetype(std::strlen(prefix))
           && qstrnicmp(text.constData(), prefix, std::strlen(prefix)) == 0;
}

bool endsWithCi(const QByteArray& text, const char* suffix)
{
    const qsizetype length = qsizetype(std::strlen(suffix));
    return text.size() >= length && qstrnicmp(text.constData() + text.size() - length, suffix, length) == 0;
}

// Whether GDAL opens the folder entry `name` when it opens a dataset whose
// name without its last suffix is `base` (both compared without case, as
// GDAL matches side files): the base name plus any dot-suffix (".ovr",
// ".aux.xml", ".tfw", ".prj", ".tif.msk" ...), the metadata files of the
// imagery readers, which may drop a band part after an underscore
// ("scene_B1.tif" reads "scene_MTL.txt"), and the two fixed names those
// readers look for in the folder.
bool isProbedSideFile(const QByteArray& name, const QByteArray& base)
{
    if (startsWithCi(name, (base + '.').constData()))
        return true;
    if (name.compare("metadata.dim", Qt::CaseInsensitive) == 0 || name.compare("summary.txt", Qt::CaseInsensitive) == 0)
        return true;
    static const std::array<const char*, 5> metadataSuffixes = {"_rpc.txt", "_metadata.txt", "_metadata.xml",
                                                                "_metadata.pvl", "_mtl.txt"};
    for (const char* suffix : metadataSuffixes) {
        if (!endsWithCi(name, suffix))
            continue;
        const QByteArray stem = name.left(name.size() - qsizetype(std::strlen(suffix)));
        if (!stem.isEmpty() && startsWithCi(base, stem.constData()))
            return true;
    }
    return false;
}

// The prefixes under which GDAL reads a local file through a wrapper.
bool wrapsLocalFile(const QString& prefix)
{
    static const std::array<const char*, 8> wrappers = {"vsigzip", "vsizip", "vsitar", "vsi7z",
                                                        "vsirar",  "vsisubfile", "vsisparse", "vsicrypt"};
    for (const char* wrapper : wrappers) {
        if (prefix.compare(QLatin1String(wrapper), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Raster VRTs name their files in the first three, vector (OGR) VRTs in the last.
bool isSourceElement(QStringView name)
{
    return name.compare(u"SourceFilename", Qt::CaseInsensitive) == 0
           || name.compare(u"SourceDataset", Qt::CaseInsensitive) == 0
           || name.compare(u"Filename", Qt::CaseInsensitive) == 0
           || name.compare(u"SrcDataSource", Qt::CaseInsensitive) == 0;
}

// Text GDAL takes as a VRT document of either kind.
bool isVrtText(const QByteArray& text)
{
    return text.contains("<VRTDataset") || text.contains("<OGRVRTDataSource");
}

bool isRelative(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringView name = attribute.name();
        if ((name.compare(u"relativeToVRT", Qt::CaseInsensitive) == 0
             || name.compare(u"relative", Qt::CaseInsensitive) == 0)
            && attribute.value().trimmed() == u"1")
            return true;
    }
    return false;
}

} // namespace

QString DatasetPathCheck::refusal(const QString& path)
{
    m_visited.clear();
    return checkName(path, 0);
}

QString DatasetPathCheck::checkName(const QString& path, int depth)
{
    if (path.isEmpty())
        return {};
    if (depth > kMaxDepth)
        return QStringLiteral("Dataset sources nest more than %1 levels deep: %2").arg(kMaxDepth).arg(path);
    // GDAL takes a name holding VRT text as the VRT itself.
    if (isVrtText(path.toUtf8())) {
        QXmlStreamReader xml(path);
        return checkSources(QStringLiteral("inline VRT"), xml, QDir::currentPath(), depth);
    }
    if (path.startsWith(QLatin1String("vrt://"), Qt::CaseInsensitive)) {
        const QString inner = path.mid(6);
        return checkName(inner.left(inner.indexOf(QLatin1Char('?')) < 0 ? inner.size() : inner.indexOf(QLatin1Char('?'))),
                         depth + 1);
    }
    if (path.startsWith(QLatin1String("/vsi")))
        return checkWrapped(path, depth);
    return checkLocalFile(path, depth, true);
}

QString DatasetPathCheck::checkLocalFile(const QString& path, int depth, bool withSideFiles)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // Names that are not on disk (connection strings, remote paths) pass.
    if (::stat(native.constData(), &status) != 0)
        return {};
    if (S_ISDIR(status.st_mode))
        return folderRefusal(path);
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("Not a regular file (a FIFO, socket or device): %1").arg(path);
    if (withSideFiles) {
        const QString side = sideFileRefusal(path);
        if (!side.isEmpty())
            return side;
    }
    // A VRT (or a sparse file description) names further files.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (m_visited.contains(canonical))
        return {};
    m_visited.insert(canonical);
    QFile file;
    if (!PlainFileSource::open(file, path))
        return {};
    const QByteArray head = file.peek(kSniffBytes);
    if (!isVrtText(head) && !head.contains("<VSISparseFile"))
        return {};
    QXmlStreamReader xml(&file);
    return checkSources(path, xml, QFileInfo(path).absolutePath(), depth);
}

QString DatasetPathCheck::checkWrapped(const QString& path, int depth)
{
    const qsizetype end = path.indexOf(QLatin1Char('/'), 1);
    if (end < 0 || !wrapsLocalFile(path.mid(1, end - 1)))
        return {};
    QString rest = path.mid(end + 1);
    if (path.mid(1, end - 1).compare(QLatin1String("vsisubfile"), Qt::CaseInsensitive) == 0)
        rest = rest.mid(rest.indexOf(QLatin1Char(',')) + 1);
    if (rest.startsWith(QLatin1Char('{')) && rest.contains(QLatin1Char('}')))
        rest = rest.mid(1, rest.indexOf(QLatin1Char('}')) - 1);
    if (rest.startsWith(QLatin1String("/vsi")) || rest.startsWith(QLatin1String("vrt://"), Qt::CaseInsensitive))
        return checkName(rest, depth + 1);
    // The wrapped file is the longest leading part that is on disk; what
    // follows it is a member of an archive.
    for (QString candidate = rest; !candidate.isEmpty();) {
        struct stat status {};
        if (::stat(QFile::encodeName(candidate).constData(), &status) == 0)
            return S_ISDIR(status.st_mode) ? QString() : checkLocalFile(candidate, depth + 1, false);
        const qsizetype slash = candidate.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        candidate.truncate(slash);
    }
    return {};
}

QString DatasetPathCheck::checkSources(const QString& origin, QXmlStreamReader& xml, const QString& folder, int depth)
{
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || !isSourceElement(xml.name()))
            continue;
        const bool relative = isRelative(xml.attributes());
        const QString named = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        if (named.isEmpty())
            continue;
        const bool local = !named.startsWith(QLatin1String("/vsi")) && !named.contains(QLatin1String("://"))
                           && !isVrtText(named.toUtf8());
        const QString source = relative && local && QFileInfo(named).isRelative() ? QDir(folder).filePath(named) : named;
        const QString inner = checkName(source, depth + 1);
        if (!inner.isEmpty())
            return QStringLiteral("%1 (a source named by %2)").arg(inner, origin);
    }
    // A malformed document fails in GDAL's own parser.
    return {};
}

QString DatasetPathCheck::sideFileRefusal(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray base = QFile::encodeName(info.completeBaseName());
    if (base.isEmpty())
        return {};
    for (const QByteArray& name : specialEntries(info.absolutePath())) {
        if (isProbedSideFile(name, base)) {
            return QStringLiteral("A FIFO, socket or device where GDAL looks for a side file of %1: %2")
                .arg(path, QFile::decodeName(name));
        }
    }
    return {};
}

QString DatasetPathCheck::folderRefusal(const QString& path)
{
    // Folder drivers (Shapefile, CSV, MapInfo, ...) open entries by their
    // suffixes, each its own way: any special entry is refused rather than
    // only the names one driver would pick. Sub-folders are not read.
    const QList<QByteArray>& entries = specialEntries(path);
    if (entries.isEmpty())
        return {};
    return QStringLiteral("A FIFO, socket or device where GDAL reads the folder %1: %2")
        .arg(path, QFile::decodeName(entries.constFirst()));
}

const QList<QByteArray>& DatasetPathCheck::specialEntries(const QString& folder)
{
    const auto cached = m_specialEntries.constFind(folder);
    if (cached != m_specialEntries.constEnd())
        return *cached;
    QList<QByteArray>& entries = m_specialEntries[folder];
    const QByteArray native = QFile::encodeName(folder);
    DIR* listing = ::opendir(native.constData());
    if (listing == nullptr)
        return entries;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        // The viewer's own index caches are never read by GDAL; where they
        // are read they are checked themselves (a special file there only
        // makes the cache a miss).
        if (name.endsWith(".pgidx"))
            continue;
        bool special = entry->d_type == DT_FIFO || entry->d_type == DT_SOCK || entry->d_type == DT_CHR
                       || entry->d_type == DT_BLK;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Links and file systems without types: what the name leads to.
            struct stat status {};
            special = ::stat((native + '/' + name).constData(), &status) == 0 && isSpecial(status.st_mode);
        }
        if (special)
            entries.append(name);
    }
    ::closedir(listing);
    return entries;
}

// The dataset path checks of PlainFileSource are this check; they live here so
// that the check may open files through PlainFileSource.
QString PlainFileSource::datasetPathRefusal(const QString& path)
{
    return DatasetPathCheck().refusal(path);
}

bool PlainFileSource::isSafeDatasetPath(const QString& path)
{
    return datasetPathRefusal(path).isEmpty();
}

} // namespace Vantrel::Core::Serialization
