// The reader holds groups as byte ranges and parses numbers its own way; it
// must give exactly what the earlier reader (ReferenceDxfLayer, its code
// kept unchanged) gave: the same shapes, coordinates to the bit, attributes
// in the same hash order, and the same messages. Compared on the fuzz
// corpus, on seeded drawings full of awkward text and numbers, and on
// seeded mutations of them.
#include "formats/gdal/vector/dxf/GisLayerDXF.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "support/formats/gdal/vector/dxf/ReferenceDxfLayer.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using namespace Vantrel::Formats::Tests;
using namespace Vantrel::Formats::Tests::Dxf;
using Vantrel::Core::Layers::GisLayerVector;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapePoint;
using Vantrel::Core::Shapes::GisShapePolygon;
using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel::Formats::Vector::Dxf::GisLayerDXF;

std::string hexDouble(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

template <typename Parts>
void dumpParts(const Parts& parts, std::string& out)
{
    for (const auto& part : parts) {
        out += " [";
        for (const GisShapePoint& point : part)
            out += hexDouble(point.x()) + "," + hexDouble(point.y()) + " ";
        out += "]";
    }
}

void dumpShape(const GisShape& shape, std::string& out)
{
    out += std::to_string(shape.id()) + " type " + std::to_string(int(shape.shapeType()));
    if (const auto* point = dynamic_cast<const GisShapePoint*>(&shape))
        out += " point " + hexDouble(point->x()) + "," + hexDouble(point->y());
    else if (const auto* line = dynamic_cast<const GisShapePolyline*>(&shape))
        dumpParts(line->parts(), out += " line");
    else if (const auto* polygon = dynamic_cast<const GisShapePolygon*>(&shape))
        dumpParts(polygon->parts(), out += " polygon");
    else
        out += " other";
    // Hash order, not sorted: both readers insert alike, so they iterate alike.
    for (auto it = shape.attributes().cbegin(); it != shape.attributes().cend(); ++it) {
        out += " {" + it.key().toStdString() + "=" + it.value().typeName() + ":"
            + it.value().toString().toUtf8().toHex().toStdString() + "}";
    }
    out += "\n";
}

// Everything open() leaves behind, or its message.
std::string dumpOpened(GisLayerVector& layer)
{
    std::string out;
    try {
        layer.open();
    } catch (const std::runtime_error& error) {
        out += std::string("error: ") + error.what() + "\n";
    }
    out += "open " + std::to_string(layer.isOpen()) + " count " + std::to_string(layer.count()) + " type "
        + std::to_string(int(layer.shapeType())) + " name " + layer.name().toStdString() + "\n";
    for (const auto& definition : layer.attributeDefinitions())
        out += definition.name.toStdString() + "/" + std::to_string(definition.length) + " ";
    out += "\n";
    for (const GisShape* shape : layer.items())
        dumpShape(*shape, out);
    return out;
}

// Numbers as CAD programs and careless writers put them.
const char* const OddNumbers[] = {
    "0", "-0", "0.0", "-0.000", "+1.5", ".5", "1.", "-.25", "007.250", "1e5", "1E+05", "2.5e-3", "1e-320",
    "4.9406564584124654e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "1.7976931348623159e308",
    "1e400", "-1e400", "1e99999", "3.14159265358979323846264338327950288419716939937510", "1,5", "0x1p3", "nan",
    "inf", "-inf", "Infinity", "1e", "--1", "1 2", "\xD9\xA1\xD9\xA2", "\xEF\xBC\x91", "\xC2\xA0" "12" "\xC2\xA0",
    "\xE3\x80\x80-7.5", "12\xE2\x80\x83", "1.5\xFF", "", "   ", "\t3.5\v", "99999999999999999999999", "1.0e+0000",
    "000000000000000000000000000000000000000000001.5", "123456789012345678901234567890123456789.5"};

// Texts and names, some in other scripts, with Unicode blanks or broken UTF-8.
const char* const OddTexts[] = {
    "PARCELS", "Stra\xC3\x9F" "e", "\xE9\x81\x93\xE8\xB7\xAF", "\xC2\xA0" "Edge\xC2\xA0", "\xE2\x80\xA8", "\xC2\xA0", "\xE3\x80\x80", "\xE3\x80\x80\xC2\xA0 ",
    "broken\xFF\xFE", "cut\xE2\x82", "caf\xE9 (ANSI_1252)", "\xEF\xBB\xBF" "marked", "caf\xC3\xA9", "\\U+00E9t\\U+00E9", "%%c25",
    "\x01\x02", "Tab\tinside", "  padded  ", "\xF0\x9F\x98\x80", "\xC0\xAF", ""};

// Type and section names in odd spellings: dotless i, long s, Kelvin sign.
const char* const OddNames[] = {"LINE", "line", "Line", "l\xC4\xB1ne", "\xC5\xBF" "ECTION", "point", "P\xC3\x96INT",
                                "lwpolyline", "TEXT ", " mtext", "\xE2\x84\xAA", "hatch", "Circle", "arc", "INSERT",
                                "VERTEX", "vertex", "SEQEND", "seqend", "ENDSEC", "endsec", "POLYLINE", "polyline"};

class DrawingWriter {
public:
    explicit DrawingWriter(std::mt19937& random)
        : m_random(random)
    {
    }

    void group(int code, const QByteArray& value)
    {
        const QByteArray codeText = QByteArray::number(code);
        m_text += pick(4) == 0 ? codeText.rightJustified(3, ' ') : codeText;
        m_text += "\n" + value + "\n";
    }

    QByteArray number(double base)
    {
        if (pick(5) == 0)
            return OddNumbers[pick(int(std::size(OddNumbers)))];
        char buffer[64];
        static const char* const formats[] = {"%.6f", "%.17g", "%g", "%.3E", "%.0f", "%.12f"};
        std::snprintf(buffer, sizeof buffer, formats[pick(int(std::size(formats)))], base);
        return buffer;
    }

    void point(double x, double y)
    {
        group(10, number(x));
        group(20, number(y));
        if (pick(3) == 0)
            group(30, number(0.0));
    }

    QByteArray text() { return pick(3) == 0 ? QByteArray(OddTexts[pick(int(std::size(OddTexts)))]) : "Layer" + QByteArray::number(pick(5)); }
    QByteArray name(const char* plain) { return pick(6) == 0 ? QByteArray(OddNames[pick(int(std::size(OddNames)))]) : QByteArray(plain); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    double coordinate() { return std::uniform_real_distribution<double>(-1000.0, 1000.0)(m_random); }
    QByteArray& bytes() { return m_text; }

private:
    std::mt19937& m_random;
    QByteArray m_text;
};

void writeEntity(DrawingWriter& out)
{
    const double x = out.coordinate();
    const double y = out.coordinate();
    const auto common = [&](const char* type) {
        out.group(0, out.name(type));
        if (out.pick(4) != 0)
            out.group(5, QByteArray::number(out.pick(100000), 16).toUpper());
        out.group(8, out.text());
    };
    switch (out.pick(10)) {
    case 0:
        common("POINT");
        out.point(x, y);
        break;
    case 1:
        common("LINE");
        out.point(x, y);
        out.group(11, out.number(x + 1));
        out.group(21, out.number(y - 1));
        break;
    case 2:
    case 3: {
        common("LWPOLYLINE");
        out.group(70, out.pick(3) == 0 ? QByteArray(OddNumbers[out.pick(int(std::size(OddNumbers)))])
                                       : QByteArray::number(out.pick(4)));
        for (int n = out.pick(6); n >= 0; --n) {
            out.point(x + n, y + n * n);
            if (out.pick(4) == 0)
                out.group(42, out.number(0.5));
        }
        break;
    }
    case 4:
        common("POLYLINE");
        out.group(66, "1");
        out.group(70, QByteArray::number(out.pick(2)));
        for (int n = out.pick(5); n >= 0; --n) {
            out.group(0, out.name("VERTEX"));
            out.group(8, out.text());
            out.point(x - n, y + n);
        }
        if (out.pick(5) != 0)
            out.group(0, out.name("SEQEND"));
        break;
    case 5:
        common(out.pick(2) == 0 ? "TEXT" : "MTEXT");
        out.point(x, y);
        out.group(1, out.text());
        break;
    case 6:
        common("CIRCLE");
        out.point(x, y);
        out.group(40, out.number(1.0 + out.pick(9)));
        break;
    case 7:
        common("ARC");
        out.point(x, y);
        out.group(40, out.number(2.5));
        out.group(50, out.number(10.0 * out.pick(72) - 360.0));
        out.group(51, out.number(15.0 * out.pick(48)));
        break;
    case 8: {
        common("HATCH");
        out.group(2, out.text());
        out.group(1, out.text());
        for (int path = out.pick(3); path >= 0; --path) {
            out.group(92, "2");
            out.group(93, out.pick(6) == 0 ? QByteArray(OddNumbers[out.pick(int(std::size(OddNumbers)))])
                                           : QByteArray::number(out.pick(7)));
            for (int n = out.pick(6); n >= 0; --n)
                out.point(x + n, y - n * 2);
            out.group(97, "0");
        }
        break;
    }
    default:
        common("INSERT");
        out.group(2, "BLOCK");
        out.point(x, y);
        break;
    }
}

// A drawing with header, blocks and entities; entities sometimes also
// outside or after the first ENTITIES section.
QByteArray drawing(unsigned seed)
{
    std::mt19937 random(seed);
    DrawingWriter out(random);
    out.group(0, "SECTION");
    out.group(2, "HEADER");
    out.group(9, "$DWGCODEPAGE");
    out.group(3, out.pick(2) == 0 ? "ANSI_1252" : "UTF-8");
    out.group(0, out.name("ENDSEC"));
    if (out.pick(3) == 0) {
        out.group(0, "SECTION");
        out.group(2, "BLOCKS");
        writeEntity(out);
        out.group(0, "ENDSEC");
    }
    out.group(0, out.pick(5) == 0 ? QByteArray("\xC5\xBF" "ection") : out.name("SECTION"));
    out.group(2, out.pick(5) == 0 ? "entities" : "ENTITIES");
    for (int n = 3 + out.pick(25); n > 0; --n)
        writeEntity(out);
    out.group(0, out.name("ENDSEC"));
    if (out.pick(2) == 0) {
        out.group(0, "SECTION");
        out.group(2, "ENTITIES");
        writeEntity(out);
        out.group(0, "ENDSEC");
    }
    out.group(0, "EOF");
    QByteArray bytes = out.bytes();
    if (out.pick(4) == 0)
        bytes.replace("\n", "\r\n");
    if (out.pick(6) == 0)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

// Lines inserted, dropped or replaced, and stray bytes put anywhere.
QByteArray mutated(QByteArray bytes, unsigned seed)
{
    static const QByteArray fragments[] = {"0\n", "\n", "\r", "10\n", "20\n", "  ", "\xC2\xA0", "\xE2", "\xEF\xBB\xBF",
                                           "POINT\n", "0\nLINE\n", "93\n3\n", "-", "1e", QByteArray("\0", 1), "ENDSEC\n", "x"};
    std::mt19937 random(seed);
    const auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    for (int edits = 1 + int(pick(6)); edits > 0 && !bytes.isEmpty(); --edits) {
        const qsizetype at = pick(bytes.size());
        switch (pick(3)) {
        case 0:
            bytes.insert(at, fragments[pick(qsizetype(std::size(fragments)))]);
            break;
        case 1:
            bytes.remove(at, 1 + pick(12));
            break;
        default:
            bytes[at] = char(pick(256));
            break;
        }
    }
    return bytes;
}

class GisLayerDXFEqualityTest : public TemporaryFolderTest {
protected:
    void expectSameAsReference(const QByteArray& content, const std::string& label)
    {
        const QString file = path(QStringLiteral("drawing.dxf"));
        ASSERT_TRUE(writeTextFile(file, content));
        GisLayerDXF layer(file);
        ReferenceDxfLayer reference(file);
        EXPECT_EQ(dumpOpened(layer), dumpOpened(reference)) << label;
    }
};

TEST_F(GisLayerDXFEqualityTest, FuzzCorpusGivesWhatTheEarlierReaderGave)
{
    QDir corpus(QStringLiteral("tests/formats/gdal/vector/dxf/fuzz/corpus/dxf_reader"));
    if (!corpus.exists())
        corpus.setPath(qEnvironmentVariable("VANTREL_TEST_SOURCE_DIR")
                       + QStringLiteral("/tests/formats/gdal/vector/dxf/fuzz/corpus/dxf_reader"));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        expectSameAsReference(content, name.toStdString());
        for (unsigned seed = 1; seed <= 20; ++seed)
            expectSameAsReference(mutated(content, seed), name.toStdString() + " mutation " + std::to_string(seed));
    }
}

TEST_F(GisLayerDXFEqualityTest, SeededDrawingsGiveWhatTheEarlierReaderGave)
{
    for (unsigned seed = 1; seed <= 150; ++seed) {
        expectSameAsReference(drawing(seed), "drawing " + std::to_string(seed));
        if (HasFailure())
            return;
    }
}

TEST_F(GisLayerDXFEqualityTest, MutatedDrawingsGiveWhatTheEarlierReaderGave)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        expectSameAsReference(mutated(drawing(seed + 1000), seed), "mutated drawing " + std::to_string(seed));
        if (HasFailure())
            return;
    }
}

TEST_F(GisLayerDXFEqualityTest, MissingFileGivesTheSameMessage)
{
    GisLayerDXF layer(path(QStringLiteral("missing.dxf")));
    ReferenceDxfLayer reference(path(QStringLiteral("missing.dxf")));
    EXPECT_EQ(dumpOpened(layer), dumpOpened(reference));
}

} // namespace
