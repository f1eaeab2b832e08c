// Import settings record: defaults, presets in the world container, scale rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
using Member = std::variant<Bool cParameters::*, Int32 cParameters::*, Float cParameters::*, String cParameters::*,
                            Filename cParameters::*>;

// Every option a preset holds: its key, its field, its default and a value other than the default.
struct KeyedField
{
  // The id under which the option is stored inside a preset container.
  Int32 key;
  const char* name;
  Member member;
  GeData defaultValue;
  // Differs from the default, so a round trip can be told apart from a record that was never
  // touched.
  GeData otherValue;
};

// Built once as a function-local static. The order here only drives the loops and differs from the
// write order; for example, 12104 comes before 12101 here but after 12110 in a stored preset.
const std::vector<KeyedField>& KeyedFields()
{
  static const std::vector<KeyedField> fields = {
    {12405, "scale", &cParameters::scale, GeData(1.0), GeData(2.5)},
    {12407, "useUnit", &cParameters::useUnit, GeData(false), GeData(true)},
    {12408, "unitLength", &cParameters::unitLength, GeData(1.0), GeData(3.0)},
    {12409, "unit", &cParameters::unit, GeData(Int32(2)), GeData(Int32(8))},
    {12104, "groupByMaterial", &cParameters::groupByMaterial, GeData(true), GeData(false)},
    {12101, "groupByStory", &cParameters::groupByStory, GeData(false), GeData(true)},
    {12102, "groupByClass", &cParameters::groupByClass, GeData(false), GeData(true)},
    {12103, "groupByLayer", &cParameters::groupByLayer, GeData(true), GeData(false)},
    {12110, "groupByElement", &cParameters::groupByElement, GeData(false), GeData(true)},
    {12112, "separator", &cParameters::separator, GeData(String("::")), GeData(String(" / "))},
    {12113, "separatorSpaces", &cParameters::separatorSpaces, GeData(true), GeData(false)},
    {12105, "useInstances", &cParameters::useInstances, GeData(true), GeData(false)},
    {12106, "reserved12106", &cParameters::reserved12106, GeData(false), GeData(true)},
    {12301, "importLights", &cParameters::importLights, GeData(true), GeData(false)},
    {12302, "importCameras", &cParameters::importCameras, GeData(true), GeData(false)},
    {12210, "useMaterials", &cParameters::useMaterials, GeData(true), GeData(false)},
    {12201, "createMaterials", &cParameters::createMaterials, GeData(true), GeData(false)},
    {12203, "oneObjectPerGroup", &cParameters::oneObjectPerGroup, GeData(false), GeData(true)},
    {12107, "materialTarget", &cParameters::materialTarget, GeData(Int32(0)), GeData(Int32(1))},
    {12206, "textureProjection", &cParameters::textureProjection, GeData(Int32(6)), GeData(Int32(3))},
    {12204, "useTextures", &cParameters::useTextures, GeData(true), GeData(false)},
    {12205, "textureFolder", &cParameters::textureFolder, GeData(Filename("tex")), GeData(Filename("maps/wood"))},
    {12380, "useUvw", &cParameters::useUvw, GeData(true), GeData(false)},
    {12381, "uvwScale", &cParameters::uvwScale, GeData(1.0), GeData(0.25)},
    {12370, "usePhong", &cParameters::usePhong, GeData(true), GeData(false)},
    {12371, "phongAngle", &cParameters::phongAngle, GeData(0.5235987755982988), GeData(0.75)},
    {12372, "phongCommand", &cParameters::phongCommand, GeData(true), GeData(false)},
    {12303, "useFileNormals", &cParameters::useFileNormals, GeData(true), GeData(false)},
    {12304, "normalsCommand", &cParameters::normalsCommand, GeData(true), GeData(false)},
    {12501, "optimize", &cParameters::optimize, GeData(true), GeData(false)},
    {12504, "optimizeParam2077", &cParameters::optimizeParam2077, GeData(true), GeData(false)},
    {12503, "optimizeParam2079", &cParameters::optimizeParam2079, GeData(true), GeData(false)},
    {12505, "optimizeTolerance", &cParameters::optimizeTolerance, GeData(0.01), GeData(0.5)},
    {12502, "optimizeParam2078", &cParameters::optimizeParam2078, GeData(true), GeData(false)},
    {12510, "command222", &cParameters::command222, GeData(true), GeData(false)},
    {12511, "command222Param2121", &cParameters::command222Param2121, GeData(true), GeData(false)},
    {12512, "command222Param2143", &cParameters::command222Param2143, GeData(false), GeData(true)},
    {12513, "command222Angle", &cParameters::command222Angle, GeData(0.0017453292519943296), GeData(0.2)},
    {12602, "reserved12602", &cParameters::reserved12602, GeData(true), GeData(false)},
    {12601, "useUndo", &cParameters::useUndo, GeData(true), GeData(false)},
    {12606, "removeEmptiedObjects", &cParameters::removeEmptiedObjects, GeData(false), GeData(true)},
    {12603, "sortObjects", &cParameters::sortObjects, GeData(true), GeData(false)},
    {12604, "sortImportedOnly", &cParameters::sortImportedOnly, GeData(true), GeData(false)},
    {12605, "moveToOrigin", &cParameters::moveToOrigin, GeData(false), GeData(true)},
  };
  return fields;
}

// std::visit picks the member's type and wraps the field in GeData, so values of every type
// compare against the table's GeData.
GeData ReadMember(const cParameters& record, const Member& member)
{
  return std::visit([&record](auto field) { return GeData(record.*field); }, member);
}

// The if-constexpr chain picks the GeData getter that matches the field's type. Filename is the
// last of the five variant types, so it takes the final else.
void WriteMember(cParameters& record, const Member& member, const GeData& value)
{
  std::visit(
    [&](auto field) {
      using T = std::remove_cvref_t<decltype(record.*field)>;
      if constexpr (std::is_same_v<T, Bool>)
        record.*field = value.GetBool();
      else if constexpr (std::is_same_v<T, Int32>)
        record.*field = value.GetInt32();
      else if constexpr (std::is_same_v<T, Float>)
        record.*field = value.GetFloat();
      else if constexpr (std::is_same_v<T, String>)
        record.*field = value.GetString();
      else
        record.*field = value.GetFilename();
    },
    member);
}

// Gives every keyed field its otherValue, so a later Restore can be seen to overwrite each one.
void SetEveryOptionToOtherValue(cParameters& record)
{
  for (const KeyedField& field : KeyedFields())
    WriteMember(record, field.member, field.otherValue);
}

// The world plugin container holds the presets and their counters. In a fresh host it is null
// until the first Store.
const BaseContainer* World()
{
  return GetWorldPluginData(PresetWorld::containerId);
}

// Presets are sub-containers stored under their own id. The result is null when there is no world
// or no container under that id.
const BaseContainer* StoredPreset(Int32 id)
{
  const BaseContainer* world = World();
  return world ? world->GetContainerInstance(id) : nullptr;
}

struct Counters
{
  Int32 count;
  Int32 firstId;
  Int32 lastId;
  bool operator==(const Counters&) const = default;
};

// Reads entries 1006, 1007 and 1008 as count, first id and last id. All three are -1 when the
// world is missing, so that case never equals real counters.
Counters WorldCounters()
{
  const BaseContainer* world = World();
  if (!world)
    return {-1, -1, -1};
  return {world->GetInt32(1006), world->GetInt32(1007), world->GetInt32(1008)};
}

// Collects only the container entries, which skips the counter entries, in the container's index
// order. After storing the defaults and then the last-used preset, the list is {1003, 1002}.
std::vector<Int32> StoredPresetIds()
{
  std::vector<Int32> ids;
  const BaseContainer* world = World();
  for (Int32 index = 0; world && index < world->GetCount(); ++index)
    if (world->GetIndexData(index)->GetType() == DA_CONTAINER)
      ids.push_back(world->GetIndexId(index));
  return ids;
}

// The world is reachable only through a const pointer, so it is copied, changed and written back
// whole. It must already exist, because World() is dereferenced.
void ReplaceStoredPreset(Int32 id, const BaseContainer& preset)
{
  BaseContainer world = *World();
  world.SetContainer(id, preset);
  SetWorldPluginData(PresetWorld::containerId, world, false);
}

// Used to play the options dialog overwriting a counter behind the record's back.
void SetWorldCounter(Int32 entry, Int32 value)
{
  BaseContainer world = *World();
  world.SetInt32(entry, value);
  SetWorldPluginData(PresetWorld::containerId, world, false);
}

// Derives from FreshHost so each test starts without a world container.
class ParametersTest : public FreshHost
{
protected:
};

// A preset lists its entries in the order they are written: name, id, listed flag, then the
// options in their fixed order.
TEST_F(ParametersTest, APresetHoldsItsEntriesInTheirWriteOrder)
{
  cParameters record;
  ASSERT_TRUE(record.Store(PresetId::lastUsed, true, String("Last")));
  const BaseContainer* preset = StoredPreset(PresetId::lastUsed);
  ASSERT_NE(preset, nullptr);
  std::vector<Int32> ids;
  for (Int32 index = 0; index < preset->GetCount(); ++index)
    ids.push_back(preset->GetIndexId(index));
  // The first three ids are the name, id and listed entries. The option keys follow in the fixed
  // write order.
  const std::vector<Int32> expected = {
    11401, 11402, 11403, 12405, 12407, 12408, 12409, 12101, 12102, 12103, 12110, 12104, 12112, 12113, 12107,
    12105, 12106, 12301, 12302, 12210, 12201, 12203, 12206, 12204, 12205, 12380, 12381, 12370, 12371, 12372,
    12303, 12304, 12501, 12504, 12503, 12505, 12502, 12510, 12511, 12512, 12513, 12602, 12601, 12606, 12603,
    12604, 12605};
  EXPECT_EQ(ids, expected);
}

// Checks the defaults three ways: on a fresh record, in the stored preset, and after restoring
// onto a record whose every option was changed. The last check shows that Restore writes every
// keyed field.
TEST_F(ParametersTest, EveryOptionHasItsDefaultBeforeAndAfterAPresetRoundTrip)
{
  cParameters fresh;
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(ReadMember(fresh, field.member), field.defaultValue) << field.name;
  EXPECT_EQ(fresh.effectiveScale, 1.0);
  EXPECT_EQ(fresh.unitScale, 1.0);

  ASSERT_TRUE(fresh.Store(PresetId::defaults, true, String("Defaults")));
  const BaseContainer* preset = StoredPreset(PresetId::defaults);
  ASSERT_NE(preset, nullptr);
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(preset->GetData(field.key), field.defaultValue) << "stored " << field.name;

  cParameters changed;
  SetEveryOptionToOtherValue(changed);
  ASSERT_TRUE(changed.Restore(PresetId::defaults));
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(ReadMember(changed, field.member), field.defaultValue) << "restored " << field.name;
}

TEST_F(ParametersTest, EveryOptionTravelsUnderItsOwnKey)
{
  cParameters source;
  SetEveryOptionToOtherValue(source);
  ASSERT_TRUE(source.Store(1010, true, String("Mine")));

  const BaseContainer* preset = StoredPreset(1010);
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->GetString(PresetEntry::name), String("Mine"));
  EXPECT_EQ(preset->GetInt32(PresetEntry::id), 1010);
  EXPECT_TRUE(preset->GetBool(PresetEntry::listed));
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(preset->GetData(field.key), field.otherValue) << "stored " << field.name;

  // Seeds the unkeyed fields to see which of them Restore touches.
  cParameters target;
  target.effectiveScale = 7.0;
  target.unitScale = 42.0;
  target.importMode = 2;
  ASSERT_TRUE(target.Restore(1010));
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(ReadMember(target, field.member), field.otherValue) << "restored " << field.name;
  // Restore resets unitScale to 1.0 but leaves effectiveScale and importMode alone.
  EXPECT_EQ(target.unitScale, 1.0);
  EXPECT_EQ(target.effectiveScale, 7.0) << "fields without a key stay";
  EXPECT_EQ(target.importMode, 2);
}

// Storing the defaults (id 1003) in a fresh host creates the counters as count 1, first id 1002
// and last id 1003. It also copies them into the record's own preset fields.
TEST_F(ParametersTest, FirstStoreInAFreshHostCreatesTheCounters)
{
  ASSERT_EQ(World(), nullptr);
  cParameters record;
  ASSERT_TRUE(record.Store(PresetId::defaults, true, String("Defaults")));

  EXPECT_EQ(WorldCounters(), (Counters{1, 1002, 1003}));
  EXPECT_EQ(StoredPresetIds(), std::vector<Int32>{1003});
  EXPECT_EQ(record.presetCount, 1);
  EXPECT_EQ(record.presetFirstId, 1002);
  EXPECT_EQ(record.presetLastId, 1003);
}

// The second store of the last-used preset replaces the first in place. The counters stay the
// same, there are still two containers, and the stored scale is 3.0. Id 1002 lies below last id
// 1003, so neither store raises the count.
TEST_F(ParametersTest, StoringAPresetTwiceKeepsOneHoldingTheSecondOptions)
{
  cParameters record;
  ASSERT_TRUE(record.Store(PresetId::defaults, true, String("Defaults")));
  record.scale = 2.0;
  ASSERT_TRUE(record.Store(PresetId::lastUsed, true, String("Last")));
  const Counters afterFirst = WorldCounters();
  record.scale = 3.0;
  ASSERT_TRUE(record.Store(PresetId::lastUsed, true, String("Last")));

  EXPECT_EQ(WorldCounters(), afterFirst);
  EXPECT_EQ(afterFirst, (Counters{1, 1002, 1003}));
  EXPECT_EQ(StoredPresetIds(), (std::vector<Int32>{1003, 1002}));
  EXPECT_EQ(StoredPreset(PresetId::lastUsed)->GetFloat(ParamKey::scale), 3.0);
}

// A listed store above the last id raises both: after 1003, storing 1010 gives count 2 and last id
// 1010, then 1011 gives count 3 and last id 1011.
TEST_F(ParametersTest, ListedPresetAboveTheLastIdIsCounted)
{
  cParameters record;
  ASSERT_TRUE(record.Store(PresetId::defaults, true, String("Defaults")));
  ASSERT_TRUE(record.Store(1010, true, String("User")));
  EXPECT_EQ(WorldCounters(), (Counters{2, 1002, 1010}));
  ASSERT_TRUE(record.Store(1011, true, String("User 2")));
  EXPECT_EQ(WorldCounters(), (Counters{3, 1002, 1011}));
  EXPECT_EQ(record.presetCount, 3);
  EXPECT_EQ(record.presetLastId, 1011);
}

// The options dialog rewrites entry 1008 from its list (the id of the last line, which can be
// preset 1001 stored after the user's presets). A store must lift it back over every id in
// use, or the next new preset would overwrite an existing one.
TEST_F(ParametersTest, LastIdNeverStaysBelowAStoredPreset)
{
  cParameters record;
  ASSERT_TRUE(record.Store(PresetId::defaults, true, String("Defaults")));
  ASSERT_TRUE(record.Store(1010, true, String("A")));
  ASSERT_TRUE(record.Store(1011, true, String("B")));
  ASSERT_TRUE(record.Store(PresetId::updateSource, true, String("Update")));
  EXPECT_EQ(WorldCounters().lastId, 1011);

  // Puts the update-source id into entry 1008, as the dialog can. The next store must bring the
  // last id back to 1011, the highest stored id, so the next new id is 1012.
  SetWorldCounter(PresetWorld::lastId, PresetId::updateSource);
  ASSERT_TRUE(record.Store(PresetId::lastUsed, true, String("Last")));
  EXPECT_EQ(WorldCounters().lastId, 1011);
  EXPECT_EQ(record.presetLastId, 1011);
  EXPECT_EQ(cParameters::NextUserPresetId(), 1012);

  // An unlisted store is not counted, but its id is in use all the same.
  const Int32 countBefore = WorldCounters().count;
  ASSERT_TRUE(record.Store(1020, false, String("Hidden")));
  EXPECT_EQ(WorldCounters().count, countBefore);
  EXPECT_EQ(WorldCounters().lastId, 1020);
  EXPECT_EQ(cParameters::HighestStoredPresetId(), 1020);
  EXPECT_EQ(cParameters::NextUserPresetId(), 1021);
}

// Storing only the built-in defaults preset does not move the next user id off firstUser.
TEST_F(ParametersTest, NextUserPresetIdStartsAtTheFirstUserId)
{
  EXPECT_EQ(cParameters::NextUserPresetId(), PresetId::firstUser);
  cParameters record;
  ASSERT_TRUE(record.Store(PresetId::defaults, true, String("Defaults")));
  EXPECT_EQ(cParameters::NextUserPresetId(), PresetId::firstUser);
}

// Removes two entries from a stored preset. Restoring it should give their defaults (false and
// "::") while keeping unit 5, which is still stored.
TEST_F(ParametersTest, MissingEntriesOfAPresetReadAsDefaults)
{
  cParameters record;
  record.groupByElement = true;
  record.separator = String("/");
  record.unit = 5;
  ASSERT_TRUE(record.Store(PresetId::lastUsed, true, String("Last")));
  // A copy, because the stored preset is reachable only as const.
  BaseContainer preset = *StoredPreset(PresetId::lastUsed);
  ASSERT_TRUE(preset.RemoveData(ParamKey::groupByElement));
  ASSERT_TRUE(preset.RemoveData(ParamKey::separator));
  ReplaceStoredPreset(PresetId::lastUsed, preset);

  cParameters restored;
  restored.groupByElement = true;
  restored.separator = String("/");
  ASSERT_TRUE(restored.Restore(PresetId::lastUsed));
  EXPECT_FALSE(restored.groupByElement);
  EXPECT_EQ(restored.separator, String("::"));
  EXPECT_EQ(restored.unit, 5);
}

// When the world exists but the id was never stored, Restore returns false yet still resets every
// keyed field to its default and unitScale to 1.0. importMode has no key and stays 0.
TEST_F(ParametersTest, RestoreOfAnIdNeverStoredGivesDefaults)
{
  cParameters stored;
  ASSERT_TRUE(stored.Store(PresetId::defaults, true, String("Defaults")));

  cParameters record;
  SetEveryOptionToOtherValue(record);
  record.unitScale = 5.0;
  record.importMode = 0;
  EXPECT_FALSE(record.Restore(PresetId::lastUsed));
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(ReadMember(record, field.member), field.defaultValue) << field.name;
  EXPECT_EQ(record.unitScale, 1.0);
  EXPECT_EQ(record.importMode, 0);

  // A counter entry is no preset either.
  SetEveryOptionToOtherValue(record);
  // Entry 1008 holds an Int32 counter, not a container, so restoring it fails. It still resets the
  // options, so scale reads 1.0.
  EXPECT_FALSE(record.Restore(PresetWorld::lastId));
  EXPECT_EQ(record.scale, 1.0);
}

// Without a world, Restore returns false, changes nothing, and does not create the world either.
TEST_F(ParametersTest, RestoreWithoutWorldContainerChangesNothing)
{
  cParameters record;
  SetEveryOptionToOtherValue(record);
  record.unitScale = 5.0;
  EXPECT_FALSE(record.Restore(PresetId::lastUsed));
  for (const KeyedField& field : KeyedFields())
    EXPECT_EQ(ReadMember(record, field.member), field.otherValue) << field.name;
  EXPECT_EQ(record.unitScale, 5.0);
  EXPECT_EQ(World(), nullptr);
}

// The unit code is kept whatever it holds (a code outside the table scales by 1); the other
// choices read out-of-range values as their defaults.
TEST_F(ParametersTest, ChoiceValuesOutsideTheirRangeReadAsDefaultsButTheUnitCodeIsKept)
{
  struct Case
  {
    Int32 key;
    Int32 stored;
    Int32 expected;
  };
  // materialTarget keeps only 0 and 1, so 2 and -5 read as 0. textureProjection keeps 8 but reads
  // 9 and the smallest Int32 as 6. unit keeps even -1 and 10.
  const Case cases[] = {
    {ParamKey::unit, 9, 9},          {ParamKey::unit, 10, 10},          {ParamKey::unit, -1, -1},
    {ParamKey::unit, 0, 0},          {ParamKey::materialTarget, 1, 1},  {ParamKey::materialTarget, 2, 0},
    {ParamKey::materialTarget, -5, 0}, {ParamKey::textureProjection, 8, 8}, {ParamKey::textureProjection, 9, 6},
    {ParamKey::textureProjection, LIMIT_MIN_INT32, 6},
  };
  cParameters writer;
  ASSERT_TRUE(writer.Store(PresetId::lastUsed, true, String("Last")));
  for (const Case& c : cases)
  {
    // Each case edits a fresh copy of the stored preset and writes it back before a new record
    // restores it, so the cases do not affect each other.
    BaseContainer preset = *StoredPreset(PresetId::lastUsed);
    preset.SetInt32(c.key, c.stored);
    ReplaceStoredPreset(PresetId::lastUsed, preset);

    cParameters record;
    ASSERT_TRUE(record.Restore(PresetId::lastUsed));
    const Int32 read = c.key == ParamKey::unit             ? record.unit
                       : c.key == ParamKey::materialTarget ? record.materialTarget
                                                           : record.textureProjection;
    EXPECT_EQ(read, c.expected) << "key " << c.key << " stored " << c.stored;
  }
}

// ---- Scale rules ----

class ParamScaleRules : public ParametersTest
{
};

// Codes 0 to 9 map to metres per unit; for example, code 1 gives 1.0 and code 6 gives 1609.344.
// Any code outside that range gives 0.0.
TEST_F(ParamScaleRules, UnitTableGivesMetresPerUnit)
{
  const Float expected[] = {1000.0, 1.0, 0.01, 0.001, 1e-6, 1e-9, 1609.344, 0.9144, 0.3048, 0.0254};
  for (Int32 code = 0; code < 10; ++code)
    EXPECT_EQ(cParameters::MetresPerUnit(code), expected[code]) << code;
  EXPECT_EQ(cParameters::MetresPerUnit(-1), 0.0);
  EXPECT_EQ(cParameters::MetresPerUnit(10), 0.0);
}

// With useUnit set, the expected values match 1 / (unitLength × metres per unit × factor). For one
// centimetre that is 1 / (1 × 0.01 × 1) = 100. When length or unit is unusable, only the factor is
// used: unit code 12 with factor 4 gives 1/4 = 0.25. When the factor is unusable, as with NaN or
// 0, it counts as 1, so centimetre still gives 100. A product that underflows gives 1.0.
TEST_F(ParamScaleRules, UnitScaleFromUnitLengthUnitAndFileFactor)
{
  constexpr Float inf = std::numeric_limits<Float>::infinity();
  constexpr Float nan = std::numeric_limits<Float>::quiet_NaN();
  struct Case
  {
    const char* what;
    Float unitLength;
    Int32 unit;
    Float factor;
    Float expected;
  };
  const Case cases[] = {
    {"one centimetre", 1.0, ImportUnit::centimetre, 1.0, 100.0},
    {"two feet", 2.0, ImportUnit::foot, 1.0, 1.0 / (2.0 * 0.3048)},
    {"metre with factor 0.001", 1.0, ImportUnit::metre, 0.001, 1000.0},
    {"unit code out of range", 5.0, 12, 4.0, 0.25},
    {"negative unit code", 5.0, -1, 1.0, 1.0},
    {"zero unit length", 0.0, ImportUnit::metre, 2.0, 0.5},
    {"negative unit length", -3.0, ImportUnit::metre, 1.0, 1.0},
    {"NaN unit length", nan, ImportUnit::metre, 1.0, 1.0},
    {"infinite unit length", inf, ImportUnit::metre, 1.0, 1.0},
    {"NaN factor", 1.0, ImportUnit::centimetre, nan, 100.0},
    {"zero factor", 1.0, ImportUnit::centimetre, 0.0, 100.0},
    {"product below the double range", 1e-300, ImportUnit::nanometre, 1e-300, 1.0},
  };
  for (const Case& c : cases)
  {
    host::Reset();
    cParameters record;
    record.useUnit = true;
    record.unitLength = c.unitLength;
    record.unit = c.unit;
    record.scale = 7.0;
    const Float unitScale = record.ComputeUnitScale(c.factor);
    EXPECT_DOUBLE_EQ(unitScale, c.expected) << c.what;
    EXPECT_EQ(record.unitScale, unitScale) << c.what;
    EXPECT_EQ(record.scale, 7.0) << c.what << ": the entered scale stays until FinishScale";
    EXPECT_TRUE(host::ConsoleLines().empty()) << c.what << ": the preview does not warn";
  }

  // useUnit is false by default, so the stored unitScale of 3.0 comes back unchanged.
  cParameters withoutUnit;
  withoutUnit.unitScale = 3.0;
  EXPECT_EQ(withoutUnit.ComputeUnitScale(1.0), 3.0);
}

// The expected values match effectiveScale = scale × factor, clamped to SCALE_FLOOR and
// SCALE_CEILING. For example, 2 × 0.5 gives 1.0, and 1e-3 × 1e-5 is raised to the floor with a
// warning. A zero, negative, NaN or infinite scale or uvwScale becomes 1.0 with a warning. A bad
// factor counts as 1, so effectiveScale equals the scale, again with a warning. With useUnit, the
// scale itself is replaced by unitScale: 100 for one centimetre.
TEST_F(ParamScaleRules, FinishScaleAppliesUnitScaleFloorsAndFactor)
{
  constexpr Float inf = std::numeric_limits<Float>::infinity();
  constexpr Float nan = std::numeric_limits<Float>::quiet_NaN();
  struct Case
  {
    const char* what;
    Bool useUnit;
    Float scale;
    Float uvwScale;
    Float factor;
    Float expectedScale;
    Float expectedUvwScale;
    Float expectedEffective;
    Bool warns;
  };
  const Case cases[] = {
    {"plain scale", false, 2.0, 1.0, 0.5, 2.0, 1.0, 1.0, false},
    {"custom unit of one centimetre", true, 5.0, 1.0, 1.0, 100.0, 1.0, 100.0, false},
    {"scale 0 is refused", false, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, true},
    {"scale just below the floor", false, 9.0e-7, 1.0, 1.0, SCALE_FLOOR, 1.0, SCALE_FLOOR, true},
    {"scale at the floor", false, SCALE_FLOOR, 1.0, 1.0, SCALE_FLOOR, 1.0, SCALE_FLOOR, false},
    {"scale at the ceiling", false, SCALE_CEILING, 1.0, 1.0, SCALE_CEILING, 1.0, SCALE_CEILING, false},
    {"scale beyond the ceiling", false, 1e308, 1e7, 1.0, SCALE_CEILING, SCALE_CEILING, SCALE_CEILING, true},
    {"negative scale is refused", false, -4.0, -1.0, 1.0, 1.0, 1.0, 1.0, true},
    {"NaN scale is refused", false, nan, nan, 1.0, 1.0, 1.0, 1.0, true},
    {"infinite scale is refused", false, inf, -inf, 1.0, 1.0, 1.0, 1.0, true},
    {"unit factor beyond the ceiling", false, 2.0, 1.0, 1e7, 2.0, 1.0, SCALE_CEILING, true},
    {"unit factor below the floor", false, 1e-3, 1.0, 1e-5, 1e-3, 1.0, SCALE_FLOOR, true},
    {"NaN factor", false, 2.0, 1.0, nan, 2.0, 1.0, 2.0, true},
    {"infinite factor", false, 2.0, 1.0, inf, 2.0, 1.0, 2.0, true},
    {"negative factor", false, 2.0, 1.0, -0.5, 2.0, 1.0, 2.0, true},
    {"zero factor", false, 2.0, 1.0, 0.0, 2.0, 1.0, 2.0, true},
  };
  for (const Case& c : cases)
  {
    host::Reset();
    cParameters record;
    record.useUnit = c.useUnit;
    record.unitLength = 1.0;
    record.unit = ImportUnit::centimetre;
    record.scale = c.scale;
    record.uvwScale = c.uvwScale;
    // ComputeUnitScale has to run first, because FinishScale reads the unitScale it leaves.
    record.ComputeUnitScale(c.factor);
    record.FinishScale(c.factor);
    EXPECT_DOUBLE_EQ(record.scale, c.expectedScale) << c.what;
    EXPECT_DOUBLE_EQ(record.uvwScale, c.expectedUvwScale) << c.what;
    EXPECT_DOUBLE_EQ(record.effectiveScale, c.expectedEffective) << c.what;
    const auto& lines = host::ConsoleLines();
    if (c.warns)
    {
      ASSERT_FALSE(lines.empty()) << c.what;
      // Every console line must begin with "Warning: "; the check runs only when this case expects
      // a warning.
      for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Warning: ", 0), 0u) << line;
    }
    else
    {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }
}

// Finite positive factors, however large, are returned unchanged and print nothing. With false as
// the second argument, -1.0 becomes 1.0 and nothing reaches the console.
TEST_F(ParamScaleRules, SanitizeFileUnitFactorKeepsUsableFactors)
{
  EXPECT_EQ(cParameters::SanitizeFileUnitFactor(0.0254), 0.0254);
  EXPECT_EQ(cParameters::SanitizeFileUnitFactor(1e300), 1e300);
  EXPECT_TRUE(host::ConsoleLines().empty());
  EXPECT_EQ(cParameters::SanitizeFileUnitFactor(-1.0, false), 1.0);
  EXPECT_TRUE(host::ConsoleLines().empty());
}
}  // namespace
