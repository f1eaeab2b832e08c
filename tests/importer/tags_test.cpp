// The import-record tag and the marker tags, made by the host through the registrations of a
// real plug-in start: Init values, the record's round trip, a tag no import wrote, choices out
// of range, and the descriptions.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"

namespace
{
// The Init values of 30408 and 30611, in radians: pi / 6 and pi / 1800.
constexpr Float PI_OVER_6 = 0.5235987755982988;
constexpr Float PI_OVER_1800 = 0.0017453292519943296;

using Field = std::variant<Bool cParameters::*, Int32 cParameters::*, Float cParameters::*, String cParameters::*,
                           Filename cParameters::*>;

// An option the import record carries, and a value for it that differs from its default.
struct RecordedOption
{
  // The container id under which the tag stores the option.
  Int32 id;
  // Used only to name the option in failure messages.
  const char* name;
  // Points to the matching cParameters member; the variant holds one of five member types, so one
  // table covers all of them.
  Field field;
  // A value of the member's own type that differs from its default, set by SetOtherValues and
  // expected back after a round trip.
  GeData other;
};

// A function-local static, built on first use and shared by the round-trip, defaults and
// description tests. It holds 38 options, and the origin is handled separately through
// OTHER_ORIGIN. Choices here are plain indexes: materialTarget 1, textureProjection 8 and unit 9
// appear in the tag as 30291, 30398 and 30589.
const std::vector<RecordedOption>& RecordedOptions()
{
  static const std::vector<RecordedOption> options = {
    {30202, "groupByStory", &cParameters::groupByStory, GeData(true)},
    {30203, "groupByClass", &cParameters::groupByClass, GeData(true)},
    {30204, "groupByLayer", &cParameters::groupByLayer, GeData(false)},
    {30206, "groupByMaterial", &cParameters::groupByMaterial, GeData(false)},
    {30207, "useInstances", &cParameters::useInstances, GeData(false)},
    {30208, "materialTarget", &cParameters::materialTarget, GeData(Int32(1))},
    {30209, "groupByElement", &cParameters::groupByElement, GeData(true)},
    {30211, "separator", &cParameters::separator, GeData(String(" / "))},
    {30212, "separatorSpaces", &cParameters::separatorSpaces, GeData(false)},
    {30301, "createMaterials", &cParameters::createMaterials, GeData(false)},
    {30302, "textureProjection", &cParameters::textureProjection, GeData(Int32(8))},
    {30303, "useTextures", &cParameters::useTextures, GeData(false)},
    {30304, "textureFolder", &cParameters::textureFolder, GeData(Filename("maps/wood"))},
    {30402, "importLights", &cParameters::importLights, GeData(false)},
    {30403, "importCameras", &cParameters::importCameras, GeData(false)},
    {30405, "normalsCommand", &cParameters::normalsCommand, GeData(false)},
    {30407, "usePhong", &cParameters::usePhong, GeData(false)},
    {30408, "phongAngle", &cParameters::phongAngle, GeData(0.75)},
    {30411, "useUvw", &cParameters::useUvw, GeData(false)},
    {30412, "uvwScale", &cParameters::uvwScale, GeData(0.25)},
    {30507, "scale", &cParameters::scale, GeData(2.5)},
    {30509, "useUnit", &cParameters::useUnit, GeData(true)},
    {30510, "unitLength", &cParameters::unitLength, GeData(3.0)},
    {30511, "unit", &cParameters::unit, GeData(Int32(9))},
    {30602, "optimize", &cParameters::optimize, GeData(false)},
    {30603, "optimizeParam2078", &cParameters::optimizeParam2078, GeData(false)},
    {30604, "optimizeParam2079", &cParameters::optimizeParam2079, GeData(false)},
    {30605, "optimizeParam2077", &cParameters::optimizeParam2077, GeData(false)},
    {30606, "optimizeTolerance", &cParameters::optimizeTolerance, GeData(0.5)},
    {30608, "command222", &cParameters::command222, GeData(false)},
    {30609, "command222Param2121", &cParameters::command222Param2121, GeData(false)},
    {30610, "command222Param2143", &cParameters::command222Param2143, GeData(true)},
    {30611, "command222Angle", &cParameters::command222Angle, GeData(0.125)},
    {30701, "useUndo", &cParameters::useUndo, GeData(false)},
    {30702, "sortObjects", &cParameters::sortObjects, GeData(false)},
    {30703, "sortImportedOnly", &cParameters::sortImportedOnly, GeData(false)},
    {30704, "moveToOrigin", &cParameters::moveToOrigin, GeData(true)},
    {30708, "removeEmptiedObjects", &cParameters::removeEmptiedObjects, GeData(true)},
  };
  return options;
}

// A fractional, a negative and a large component, each different, so every axis differs from zero
// and from the others.
const Vector OTHER_ORIGIN(1.5, -2.25, 1e6);

// std::visit calls the lambda with the member pointer the variant holds, and the member's value is
// wrapped in GeData so that values of every type compare with one ==.
GeData ValueOf(const cParameters& settings, const Field& field)
{
  return std::visit([&](auto member) { return GeData(settings.*member); }, field);
}

void SetValue(cParameters& settings, const Field& field, const GeData& value)
{
  // The branch is picked at compile time from the member's type, so each instantiation reads the
  // value with the matching GeData getter; the final branch covers Filename, the one type left in
  // Field.
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(settings.*member)>;
        if constexpr (std::is_same_v<T, Bool>)
          settings.*member = value.GetBool();
        else if constexpr (std::is_same_v<T, Int32>)
          settings.*member = value.GetInt32();
        else if constexpr (std::is_same_v<T, Float>)
          settings.*member = value.GetFloat();
        else if constexpr (std::is_same_v<T, String>)
          settings.*member = value.GetString();
        else
          settings.*member = value.GetFilename();
      },
      field);
}

// Every recorded option and the origin at their non-default values.
void SetOtherValues(cParameters& settings)
{
  // Only the options in the table are touched; fields such as fileName keep the values they had.
  for (const RecordedOption& option : RecordedOptions())
    SetValue(settings, option.field, option.other);
  settings.origin = OTHER_ORIGIN;
}

// Each test runs on a fresh host with the plug-in started through c4d_main, and owns one null
// object, object_, that receives the tags.
class TagTest : public FreshHost
{
protected:
  void SetUp() override { Restart(); }

  void TearDown() override
  {
    // The object goes before FreshHost::TearDown so that its tags are freed while the plug-ins
    // still exist.
    FreeObject();
    FreshHost::TearDown();
  }

  // A fresh host with the plug-in started and a null object to put tags on.
  void Restart()
  {
    // The old object and its tags go before the host is reset and the plug-in is started again.
    FreeObject();
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.Path()));
    object_ = BaseObject::Alloc(Onull);
    ASSERT_NE(object_, nullptr);
  }

  // Tags hold plug-in data, which must go before the plug-ins end.
  void FreeObject()
  {
    // Setting object_ to nullptr makes a repeated call do nothing.
    if (object_)
      BaseObject::Free(object_);
    object_ = nullptr;
  }

  BaseTag* MakeTag(Int32 type)
  {
    // Uses EXPECT rather than ASSERT, so the helper returns nullptr to the test, which then checks
    // it with ASSERT_NE.
    BaseTag* tag = object_->MakeTag(type);
    EXPECT_NE(tag, nullptr) << type;
    return tag;
  }

  // Supplies the plug-in folder path that StartPlugin receives on every Restart.
  PluginFolder folder_;
  BaseObject* object_ = nullptr;
};

// The 38 entries must be exactly what Init writes: GetCount matches the table's size, and every id
// holds the listed type and value. Choices are stored with their bases (30290 is materialTarget 0,
// 30396 is projection 6, 30582 is unit 2). groupByElement, separator and separatorSpaces (30209,
// 30211, 30212) are absent, and 30705 to 30707 hold 0.0.
TEST_F(TagTest, NewImportRecordTagHoldsTheInitValuesOnly)
{
  struct Entry
  {
    Int32 id;
    GeData value;
  };
  const Entry expected[] = {
    {30202, GeData(false)}, {30203, GeData(false)}, {30204, GeData(true)}, {30206, GeData(true)},
    {30207, GeData(true)}, {30208, GeData(Int32(30290))}, {30301, GeData(true)}, {30302, GeData(Int32(30396))},
    {30303, GeData(true)}, {30304, GeData(Filename("tex"))}, {30402, GeData(true)}, {30403, GeData(true)},
    {30405, GeData(true)}, {30407, GeData(true)}, {30408, GeData(PI_OVER_6)}, {30411, GeData(true)},
    {30412, GeData(1.0)}, {30507, GeData(1.0)}, {30509, GeData(false)}, {30510, GeData(1.0)},
    {30511, GeData(Int32(30582))}, {30602, GeData(true)}, {30603, GeData(true)}, {30604, GeData(true)},
    {30605, GeData(true)}, {30606, GeData(0.01)}, {30608, GeData(true)}, {30609, GeData(true)},
    {30610, GeData(false)}, {30611, GeData(PI_OVER_1800)}, {30701, GeData(true)}, {30702, GeData(true)},
    {30703, GeData(true)}, {30704, GeData(false)}, {30705, GeData(0.0)}, {30706, GeData(0.0)},
    {30707, GeData(0.0)}, {30708, GeData(false)},
  };
  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  const BaseContainer* data = tag->GetDataInstance();
  // Any extra entry written by Init makes the count differ and fails here.
  EXPECT_EQ(data->GetCount(), Int32(std::size(expected)));
  for (const Entry& entry : expected)
  {
    const GeData* stored = data->GetDataPointer(entry.id);
    ASSERT_NE(stored, nullptr) << entry.id;
    EXPECT_EQ(stored->GetType(), entry.value.GetType()) << entry.id;
    EXPECT_TRUE(*stored == entry.value) << entry.id;
  }
}

TEST_F(TagTest, WrittenRecordReadsBackEveryOption)
{
  cParameters written;
  SetOtherValues(written);
  // The file name is split on writing: its folder goes to 30104 without a trailing slash, and the
  // bare file name goes to 30106.
  written.fileName = Filename("/scenes/house/Villa Nord.VARKO");
  cLoader reader(nullptr, &written);
  // versionText and headerInfo of the loader are what appear under 30102 and 30108.
  reader.versionText = String("2.50");
  reader.headerInfo = String("ArchiCAD 26 - Villa Nord");

  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  ASSERT_TRUE(cTagVarkoPlugin::WriteImportRecord(tag, &written, &reader));

  const BaseContainer* data = tag->GetDataInstance();
  EXPECT_EQ(data->GetString(30102).ToUtf8(), "2.50");
  EXPECT_EQ(data->GetString(30104).ToUtf8(), "/scenes/house");
  EXPECT_EQ(data->GetString(30106).ToUtf8(), "Villa Nord.VARKO");
  EXPECT_EQ(data->GetString(30108).ToUtf8(), "ArchiCAD 26 - Villa Nord");
  // Choices are stored from their bases on.
  EXPECT_EQ(data->GetInt32(30208), 30291);
  EXPECT_EQ(data->GetInt32(30302), 30398);
  EXPECT_EQ(data->GetInt32(30511), 30589);

  // Read into a record whose other fields hold values of their own: those stay.
  cParameters read;
  // These fields have no entry in the record, so ReadImportSettings must leave the values set here
  // in place.
  read.useMaterials = false;
  read.phongCommand = false;
  read.importMode = 2;
  read.effectiveScale = 4.0;
  ASSERT_TRUE(cTagVarkoPlugin::ReadImportSettings(tag, &read));
  for (const RecordedOption& option : RecordedOptions())
    EXPECT_TRUE(ValueOf(read, option.field) == option.other) << option.name;
  EXPECT_EQ(read.origin, OTHER_ORIGIN);
  EXPECT_FALSE(read.useMaterials);
  EXPECT_FALSE(read.phongCommand);
  EXPECT_EQ(read.importMode, 2);
  EXPECT_EQ(read.effectiveScale, 4.0);
  // The folder and file written to 30104 and 30106 are not read back into fileName.
  EXPECT_TRUE(read.fileName.IsEmpty());
}

// The record lists its entries in the order they are written.
TEST_F(TagTest, TheRecordHoldsItsEntriesInTheirWriteOrder)
{
  cParameters written;
  cLoader reader(nullptr, &written);
  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  // Flushing Init's entries first means every id found afterwards, and its position, comes from
  // WriteImportRecord alone.
  tag->GetDataInstance()->FlushAll();
  ASSERT_TRUE(cTagVarkoPlugin::WriteImportRecord(tag, &written, &reader));

  const BaseContainer* data = tag->GetDataInstance();
  std::vector<Int32> ids;
  for (Int32 index = 0; index < data->GetCount(); ++index)
    ids.push_back(data->GetIndexId(index));
  // The 45 ids are the 38 table options, the four header strings 30102 to 30108, and 30705 to
  // 30707. They are not in id order: for instance 30209 comes before 30206, and 30208 follows
  // 30212.
  const std::vector<Int32> expected = {
    30507, 30509, 30510, 30511, 30102, 30104, 30106, 30108, 30202, 30203, 30204, 30209, 30206, 30211, 30212,
    30208, 30207, 30402, 30403, 30301, 30302, 30303, 30304, 30411, 30412, 30407, 30408, 30405, 30602, 30605,
    30604, 30606, 30603, 30608, 30609, 30610, 30611, 30701, 30708, 30702, 30703, 30704, 30705, 30706, 30707};
  EXPECT_EQ(ids, expected);
}

TEST_F(TagTest, TagNoImportWroteReadsAsTheDefaults)
{
  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  cParameters read;
  // Reading into non-default values shows that every option is overwritten, including the three
  // that Init does not write.
  SetOtherValues(read);
  ASSERT_TRUE(cTagVarkoPlugin::ReadImportSettings(tag, &read));

  // The Init values are the defaults of the settings, and the entries Init leaves out
  // (groupByElement, separator, separatorSpaces) read as their defaults too.
  const cParameters defaults;
  for (const RecordedOption& option : RecordedOptions())
    EXPECT_TRUE(ValueOf(read, option.field) == ValueOf(defaults, option.field)) << option.name;
  // With Init's 0.0 entries the origin reads back as the zero vector.
  EXPECT_EQ(read.origin, Vector());
}

// Material target and projection read an out-of-range value as a missing entry; the unit
// keeps its code, which the scale rules then count as a factor of 1.
TEST_F(TagTest, ChoiceOutsideItsRangeReadsAsAMissingEntryButTheUnitCodeIsKept)
{
  struct Case
  {
    Int32 id;
    Int32 stored;
    Int32 cParameters::*field;
    Int32 expected;
  };
  // materialTarget accepts only 30290 and 30291, so 30292 and 30289 read as missing, which gives
  // 0. textureProjection accepts 30390 to 30390 + TEXTURE_PROJECTION_MAX, and one step outside
  // either end reads 6. unit is the stored value minus 30580 with no range check: 30579 gives -1
  // and 0 gives -30580, but INT32_MIN is kept as it is rather than wrapping.
  const Case cases[] = {
    {30208, 30290, &cParameters::materialTarget, 0},
    {30208, 30291, &cParameters::materialTarget, 1},
    {30208, 30292, &cParameters::materialTarget, 0},
    {30208, 30289, &cParameters::materialTarget, 0},
    {30302, 30390, &cParameters::textureProjection, 0},
    {30302, 30390 + TEXTURE_PROJECTION_MAX, &cParameters::textureProjection, TEXTURE_PROJECTION_MAX},
    {30302, 30391 + TEXTURE_PROJECTION_MAX, &cParameters::textureProjection, 6},
    {30302, 30389, &cParameters::textureProjection, 6},
    {30511, 30580, &cParameters::unit, 0},
    {30511, 30589, &cParameters::unit, 9},
    {30511, 30590, &cParameters::unit, 10},
    {30511, 30579, &cParameters::unit, -1},
    {30511, 0, &cParameters::unit, -30580},
    {30511, std::numeric_limits<Int32>::min(), &cParameters::unit, std::numeric_limits<Int32>::min()},
    {30511, std::numeric_limits<Int32>::max(), &cParameters::unit, std::numeric_limits<Int32>::max() - 30580},
  };
  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  for (const Case& c : cases)
  {
    tag->GetDataInstance()->SetInt32(c.id, c.stored);
    cParameters read;
    // Starting from 5 shows that an out-of-range entry rewrites the field with its default instead
    // of leaving it alone.
    read.*c.field = 5;
    ASSERT_TRUE(cTagVarkoPlugin::ReadImportSettings(tag, &read));
    EXPECT_EQ(read.*c.field, c.expected) << c.id << " holding " << c.stored;
    // Removing the entry keeps one case's value from reaching a later case with the same id.
    tag->GetDataInstance()->RemoveData(c.id);
  }

  // A custom unit of 3 with a code outside the table scales by 1, not by 1 / 3 cm.
  tag->GetDataInstance()->SetInt32(30511, 30590);
  cParameters read;
  ASSERT_TRUE(cTagVarkoPlugin::ReadImportSettings(tag, &read));
  // useUnit and unitLength are set after the read, so only the stored unit code, read as 10,
  // decides the factor.
  read.useUnit = true;
  read.unitLength = 3.0;
  EXPECT_EQ(read.ComputeUnitScale(1.0), 1.0);
}

TEST_F(TagTest, WithoutTagOrSettingsNothingHappens)
{
  cParameters settings;
  SetOtherValues(settings);
  cLoader reader(nullptr, &settings);
  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  // A copy of the container, compared after the failing writes to show that none of them changed
  // the tag.
  const BaseContainer before = tag->GetData();

  EXPECT_FALSE(cTagVarkoPlugin::WriteImportRecord(nullptr, &settings, &reader));
  EXPECT_FALSE(cTagVarkoPlugin::WriteImportRecord(tag, nullptr, &reader));
  EXPECT_FALSE(cTagVarkoPlugin::WriteImportRecord(tag, &settings, nullptr));
  EXPECT_TRUE(tag->GetData() == before);

  EXPECT_FALSE(cTagVarkoPlugin::ReadImportSettings(nullptr, &settings));
  EXPECT_FALSE(cTagVarkoPlugin::ReadImportSettings(tag, nullptr));
  // The failing reads leave settings as SetOtherValues left them: unit is still 9 and origin is
  // still OTHER_ORIGIN.
  EXPECT_EQ(settings.unit, 9);
  EXPECT_EQ(settings.origin, OTHER_ORIGIN);
}

TEST_F(TagTest, ImportRecordDescriptionShowsEveryEntryDisabledWithTheStaticTexts)
{
  BaseTag* tag = MakeTag(ID_VARKO_TAG);
  ASSERT_NE(tag, nullptr);
  NodeData* data = tag->GetNodeData();
  ASSERT_NE(data, nullptr);

  Description description;
  DESCFLAGS_DESC flags = DESCFLAGS_DESC::NONE;
  ASSERT_TRUE(data->GetDDescription(tag, &description, flags));
  // GetDDescription must report success and mark the description as loaded.
  EXPECT_TRUE(flags & DESCFLAGS_DESC::LOADED);

  for (const RecordedOption& option : RecordedOptions())
    EXPECT_NE(description.Find(option.id), nullptr) << option.name;
  // The header strings and 30705 to 30707, which are not in the options table, are described as
  // well.
  for (Int32 id : {30102, 30104, 30106, 30108, 30705, 30706, 30707})
    EXPECT_NE(description.Find(id), nullptr) << id;

  // 30002 and 30003 are static texts named with their string resources, which must not be empty,
  // and each sits inside exactly one parent that is a group.
  for (Int32 textId : {30002, 30003})
  {
    const Description::Parameter* text = description.Find(textId);
    ASSERT_NE(text, nullptr) << textId;
    EXPECT_EQ(text->id[0].dtype, DTYPE_STATICTEXT);
    EXPECT_EQ(text->settings.GetString(DESC_NAME).ToUtf8(), GeLoadString(textId).ToUtf8());
    EXPECT_FALSE(GeLoadString(textId).IsEmpty());
    ASSERT_EQ(text->group.GetDepth(), 1);
    const Description::Parameter* group = description.Find(text->group[0].id);
    ASSERT_NE(group, nullptr);
    // The group's dtype is read from entry 0 of its settings.
    EXPECT_EQ(group->settings.GetInt32(0), DTYPE_GROUP);
  }

  // GetDEnabling answers false for every described parameter, static texts and groups included.
  for (const Description::Parameter& parameter : description.GetParameters())
  {
    const GeData value;
    EXPECT_FALSE(data->GetDEnabling(tag, parameter.id, value, DESCFLAGS_ENABLE::NONE, &parameter.settings))
        << parameter.id[0].id;
  }
}

// The host can refuse the whole description or one parameter; some cases instead ask for a single
// id.
TEST_F(TagTest, ImportRecordDescriptionRefusals)
{
  struct Case
  {
    const char* what;
    Int32 refusedDescription;  // 0: none
    Int32 refusedParameter;    // 0: none
    Int32 askedFor;            // 0: every parameter
    Bool answer;
    Bool loadedFlag;
    std::vector<Int32> staticTexts;  // the static texts the description then holds
  };
  // A refused description answers false. Refusing 30002 leaves no static text, while refusing
  // 30003 keeps 30002, so the texts are added in that order and adding stops at the first refusal;
  // GetDDescription then still answers true but without LOADED. Asking for one id adds only that
  // static text, and asking for 30507 adds neither.
  const Case cases[] = {
    {"description refused", ID_VARKO_TAG, 0, 0, false, false, {}},
    {"first static text refused", 0, 30002, 0, true, false, {}},
    {"second static text refused", 0, 30003, 0, true, false, {30002}},
    {"one static text asked for", 0, 0, 30003, true, true, {30003}},
    {"another parameter asked for", 0, 0, 30507, true, true, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Refusals last for the host's run: every case starts from a fresh one.
    Restart();
    BaseTag* tag = MakeTag(ID_VARKO_TAG);
    ASSERT_NE(tag, nullptr);
    NodeData* data = tag->GetNodeData();
    ASSERT_NE(data, nullptr);
    if (c.refusedDescription)
      host::RefuseDescription(c.refusedDescription);
    if (c.refusedParameter)
      host::RefuseDescriptionParameter(c.refusedParameter);
    Description description;
    // SetSingleDescID limits the description to that one id.
    if (c.askedFor)
      description.SetSingleDescID(DescID(c.askedFor));
    DESCFLAGS_DESC flags = DESCFLAGS_DESC::NONE;
    EXPECT_EQ(data->GetDDescription(tag, &description, flags), c.answer);
    EXPECT_EQ(flags & DESCFLAGS_DESC::LOADED, c.loadedFlag);
    std::vector<Int32> staticTexts;
    for (Int32 textId : {30002, 30003})
    {
      if (description.Find(textId))
        staticTexts.push_back(textId);
    }
    EXPECT_EQ(staticTexts, c.staticTexts);
  }
}

TEST_F(TagTest, NoSortTagStartsOnAndItsDescriptionLoads)
{
  BaseTag* tag = MakeTag(ID_VARKO_NOSORT_TAG);
  ASSERT_NE(tag, nullptr);
  // The fallback of false in GetBool means a true result can only come from the entry that Init
  // stored.
  EXPECT_TRUE(tag->GetDataInstance()->GetBool(NOSORT_TAG_KEEP_ORDER, false));

  Description description;
  DESCFLAGS_DESC flags = DESCFLAGS_DESC::NONE;
  ASSERT_TRUE(tag->GetNodeData()->GetDDescription(tag, &description, flags));
  EXPECT_TRUE(flags & DESCFLAGS_DESC::LOADED);
  const Description::Parameter* keepOrder = description.Find(NOSORT_TAG_KEEP_ORDER);
  ASSERT_NE(keepOrder, nullptr);
  // Entry 0 of the settings holds the dtype, and DESC_DEFAULT shows the default as on.
  EXPECT_EQ(keepOrder->settings.GetInt32(0), DTYPE_BOOL);
  EXPECT_TRUE(keepOrder->settings.GetBool(DESC_DEFAULT));

  // A refused description makes GetDDescription fail and leaves LOADED unset.
  host::RefuseDescription(ID_VARKO_NOSORT_TAG);
  Description refused;
  flags = DESCFLAGS_DESC::NONE;
  EXPECT_FALSE(tag->GetNodeData()->GetDDescription(tag, &refused, flags));
  EXPECT_FALSE(flags & DESCFLAGS_DESC::LOADED);
}

TEST_F(TagTest, MarkerTagsWithoutParametersAreMadeAndDescribed)
{
  // Both marker tags store nothing, and describing them succeeds with an empty parameter list.
  for (Int32 type : {ID_VARKO_NOUPDATE_TAG, ID_VARKO_NEWNULL_TAG})
  {
    SCOPED_TRACE(type);
    BaseTag* tag = MakeTag(type);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetDataInstance()->GetCount(), 0);
    Description description;
    DESCFLAGS_DESC flags = DESCFLAGS_DESC::NONE;
    EXPECT_TRUE(tag->GetNodeData()->GetDDescription(tag, &description, flags));
    EXPECT_TRUE(description.GetParameters().empty());
  }
}
}  // namespace
