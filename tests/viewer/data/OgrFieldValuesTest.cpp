#include "viewer/data/OgrFieldValues.h"

#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Vantrel::Viewer::FeatureSources::OgrFieldValues {
namespace {

struct DefinitionRelease {
    void operator()(OGRFeatureDefn* definition) const { definition->Release(); }
};

// Text fields come back as fromUtf8 would make them, row after row, whether
// the value repeats, collides with another in the kept texts or is too long
// to be kept; a repeated short value shares the text of the row before.
TEST(OgrFieldValuesTest, TextValuesOverManyRows)
{
    std::unique_ptr<OGRFeatureDefn, DefinitionRelease> definition(new OGRFeatureDefn("rows"));
    definition->Reference();
    for (const char* name : {"category", "label", "note"}) {
        OGRFieldDefn field(name, OFTString);
        definition->AddFieldDefn(&field);
    }
    const std::string longText(40, 'x');
    const struct {
        const char* name;
        std::vector<std::string> values; // one per row, in field 0
        bool sharesRepeats;
    } cases[] = {
        {"few repeating", {"park", "road", "park", "park", "road"}, true},
        {"many distinct", [] {
             std::vector<std::string> v;
             for (int i = 0; i < 200; ++i)
                 v.push_back("value " + std::to_string(i % 50));
             return v;
         }(), false},
        {"empty", {"", "", "a", ""}, false},
        {"too long to keep", {longText, longText + "y", longText}, false},
        {"not utf-8", {"caf\xe9", "caf\xe9", "\xff\xfe"}, false},
        {"utf-8", {"Stra\xc3\x9f" "e", "Stra\xc3\x9f" "e"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString previous;
        std::string previousRaw;
        for (std::size_t row = 0; row < c.values.size(); ++row) {
            OGRFeature feature(definition.get());
            feature.SetField(0, c.values[row].c_str());
            feature.SetField(1, ("label " + std::to_string(row)).c_str());
            const QVariant value = fieldValue(&feature, 0);
            ASSERT_EQ(value.typeId(), QMetaType::QString);
            const QString text = value.toString();
            EXPECT_EQ(text, QString::fromUtf8(c.values[row].c_str()));
            EXPECT_EQ(text.isNull(), QString::fromUtf8(c.values[row].c_str()).isNull());
            EXPECT_EQ(fieldValue(&feature, 1).toString(), QString::fromUtf8(("label " + std::to_string(row)).c_str()));
            EXPECT_FALSE(fieldValue(&feature, 2).isValid());
            if (c.sharesRepeats && row > 0 && c.values[row] == previousRaw)
                EXPECT_EQ(text.constData(), previous.constData());
            previous = text;
            previousRaw = c.values[row];
        }
    }
}

// A field whose texts do not repeat is read without the kept texts for a
// while; its values stay exact, and once its texts repeat again they are
// shared again. (Its own field index: the kept texts are per thread.)
TEST(OgrFieldValuesTest, DistinctTextsThenRepeats)
{
    std::unique_ptr<OGRFeatureDefn, DefinitionRelease> definition(new OGRFeatureDefn("rows"));
    definition->Reference();
    for (const char* name : {"a", "b", "c", "d", "name"}) {
        OGRFieldDefn field(name, OFTString);
        definition->AddFieldDefn(&field);
    }
    std::vector<std::string> values;
    for (int i = 0; i < 600; ++i)
        values.push_back("name " + std::to_string(i));
    values.insert(values.end(), 6000, "park");
    QString previous;
    for (std::size_t row = 0; row < values.size(); ++row) {
        OGRFeature feature(definition.get());
        feature.SetField(4, values[row].c_str());
        const QString text = fieldValue(&feature, 4).toString();
        ASSERT_EQ(text, QString::fromStdString(values[row])) << row;
        if (row + 1 == values.size())
            EXPECT_EQ(text.constData(), previous.constData());
        previous = text;
    }
}

// A row holds every field by name, in whatever order the definition lists
// them; of two fields with one name the later one's value stays, as QMap's
// insert would leave it; a feature without fields gives an empty row.
TEST(OgrFieldValuesTest, RowMapOfEveryField)
{
    std::unique_ptr<OGRFeatureDefn, DefinitionRelease> definition(new OGRFeatureDefn("rows"));
    definition->Reference();
    const std::pair<const char*, OGRFieldType> fields[] = {
        {"zeta", OFTString}, {"alpha", OFTInteger}, {"zeta", OFTReal}, {"mid", OFTInteger64}, {"empty", OFTString}};
    for (const auto& [name, type] : fields) {
        OGRFieldDefn field(name, type);
        definition->AddFieldDefn(&field);
    }
    OGRFeature feature(definition.get());
    feature.SetField(0, "first");
    feature.SetField(1, 7);
    feature.SetField(2, 2.5);
    feature.SetField(3, static_cast<GIntBig>(1) << 40);
    feature.SetFieldNull(4);
    const QMap<QString, QVariant> row = featureRowMap(&feature);
    QMap<QString, QVariant> expected;
    for (int i = 0; i < definition->GetFieldCount(); ++i)
        expected.insert(QString::fromUtf8(definition->GetFieldDefn(i)->GetNameRef()), fieldValue(&feature, i));
    EXPECT_EQ(row, expected);
    EXPECT_EQ(row.value(QStringLiteral("zeta")), QVariant(2.5));
    EXPECT_EQ(row.size(), 4);

    std::unique_ptr<OGRFeatureDefn, DefinitionRelease> none(new OGRFeatureDefn("none"));
    none->Reference();
    OGRFeature bare(none.get());
    EXPECT_TRUE(featureRowMap(&bare).isEmpty());
    EXPECT_TRUE(featureRowMap(nullptr).isEmpty());
}

} // namespace
} // namespace Vantrel::Viewer::FeatureSources::OgrFieldValues
