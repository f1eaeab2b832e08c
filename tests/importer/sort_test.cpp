// The sorter: name order, placement around no-sort tags and objects of earlier imports,
// stability, the selection sort, failures that leave a level as it was, and the command.
#include <gtest/gtest.h>

#include <algorithm>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Sort.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "host_testing.h"
#include "import_tags.h"

namespace
{
class SortTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    // Registered here so that Add can make the no-sort and new-null tags for names that start with
    // '#' or '+'.
    ASSERT_TRUE(RegisterImportTags());
    // SORTRESULT::NO_COMMON_PARENT also serves as a string resource id; the command test expects
    // this text in its warning box.
    host::SetStringResource(SORTRESULT::NO_COMMON_PARENT, "Not one parent");
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
    parent_ = Add("parent", nullptr);
  }
  void TearDown() override
  {
    BaseDocument::Free(document_);
    // Clearing here keeps a failure that a test armed but never used from reaching the next test.
    host::ClearAllocationFailure();
    host::Reset();
  }

  // Appends a null; a name starting with '#' gets a no-sort tag, '+' a new-null tag.
  BaseObject* Add(const std::string& spec, BaseObject* parent)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    std::string name = spec;
    // '#' is checked before '+', so "#+x" gets both tags and the name "x", while "+#x" gets only
    // the new-null tag and keeps the name "#x".
    if (!name.empty() && name[0] == '#')
    {
      object->MakeTag(ID_VARKO_NOSORT_TAG);
      name = name.substr(1);
    }
    if (!name.empty() && name[0] == '+')
    {
      object->MakeTag(ID_VARKO_NEWNULL_TAG);
      name = name.substr(1);
    }
    object->SetName(String(name));
    // Inserting after the current last child appends, so children keep the order in which they
    // were added; with no parent there is no predecessor and the object goes to the top level.
    BaseObject* last = parent ? parent->GetDownLast() : nullptr;
    document_->InsertObject(object, parent, last);
    return object;
  }

  void AddChildren(BaseObject* parent, const std::vector<std::string>& specs)
  {
    for (const std::string& spec : specs)
      Add(spec, parent);
  }

  // Reads the children's names in their current order, first to last, as UTF-8.
  static std::vector<std::string> Names(BaseObject* parent)
  {
    std::vector<std::string> names;
    for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
      names.push_back(child->GetName().ToUtf8());
    return names;
  }

  BaseDocument* document_ = nullptr;
  BaseObject* parent_ = nullptr;
};

// Each case refills parent_ with fresh children, sorts that one level with the case's onlyNew flag
// and compares the resulting names.
TEST_F(SortTest, ChildrenGoIntoNameOrderAroundTheOnesThatTakeNoPart)
{
  struct Case
  {
    const char* name;
    std::vector<std::string> children;
    Bool onlyNew;
    std::vector<std::string> expected;
  };
  // The orders follow character codes: "A" (65) comes before "a" (97), "x10" comes before "x2"
  // because '1' comes before '2', and "x" comes before both as their prefix. In the onlyNew case
  // only the '+' children a and z take part; they follow the untouched ones, which keep their
  // order.
  const Case cases[] = {
      {"capitals first", {"b", "A", "a", "B"}, false, {"A", "B", "a", "b"}},
      {"digits as characters, prefix first", {"x2", "x10", "x"}, false, {"x", "x10", "x2"}},
      {"empty names first", {"b", "", "a", ""}, false, {"", "", "a", "b"}},
      {"no-sort children stay, the sorted follow", {"c", "#b", "a"}, false, {"b", "a", "c"}},
      {"only the imported ones move", {"+z", "old", "+a", "camera"}, true, {"old", "camera", "a", "z"}},
      {"one sortable child changes nothing", {"#z", "y", "#a"}, false, {"z", "y", "a"}},
      {"code points above ASCII after it", {"\xC3\xA9", "z", "e"}, false, {"e", "z", "\xC3\xA9"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The loop depends on Free taking the child out of the tree; otherwise GetDown would keep
    // returning it.
    while (parent_->GetDown())
    {
      BaseObject* child = parent_->GetDown();
      BaseObject::Free(child);
    }
    AddChildren(parent_, c.children);
    cSorter sorter(document_, c.onlyNew);
    EXPECT_EQ(sorter.SortChildren(parent_), SORTRESULT::OK);
    EXPECT_EQ(Names(parent_), c.expected);
  }
}

// Forty children alternate "a" and "b". Comparing the objects themselves, not their names, shows
// that the twenty "a"s and then the twenty "b"s each keep their insertion order.
TEST_F(SortTest, EqualNamesKeepTheirOrder)
{
  std::vector<BaseObject*> twins;
  for (int i = 0; i < 40; ++i)
  {
    twins.push_back(Add(i % 2 ? "b" : "a", parent_));
  }
  cSorter sorter(document_, false);
  ASSERT_EQ(sorter.SortChildren(parent_), SORTRESULT::OK);
  std::vector<BaseObject*> expected;
  for (int i = 0; i < 40; i += 2)
    expected.push_back(twins[size_t(i)]);
  for (int i = 1; i < 40; i += 2)
    expected.push_back(twins[size_t(i)]);
  std::vector<BaseObject*> found;
  for (BaseObject* child = parent_->GetDown(); child; child = child->GetNext())
    found.push_back(child);
  EXPECT_EQ(found, expected);
}

// Names that end at, just before and just after the places where the sorter packs its
// chunks, long shared prefixes, the zero character and characters on both sides of one byte
// and beyond the basic plane (first deep in the names, then at their start), many times each
// in a scrambled order: the children end in the order of CompareNames, equal names in their
// earlier order. The last case adds a character beyond the code points, which the sorter
// cannot pack.
TEST_F(SortTest, ManyNamesEndInTheOrderOfCompareNamesWithTiesInTheirOrder)
{
  // Builds a String from plain text and appends each code given in tail, so a name can hold the
  // zero character and values up to 0xFFFFFFFF that a char literal cannot carry.
  const auto name = [](const char* text, std::initializer_list<Utf32Char> tail = {}) {
    String result(text);
    for (const Utf32Char character : tail)
      result += character;
    return result;
  };
  const char* sixteen = "abcdefghijklmnop";
  struct Case
  {
    const char* name;
    std::vector<String> added;
  };
  const Case cases[] = {
      {"one byte each",
       {name(""), name("a"), name("A"), name("ab"), name("abcdefghijklmno"), name(sixteen), name("abcdefghijklmnopq"),
        name("abcdefghijklmnoq"), name("abcdefghijklmnopqrstuvwxyzabcdef"), name("abcdefghijklmnopqrstuvwxyzabcdeg"),
        name("Story 0 :: Layer 1 :: Brick"), name("Story 0 :: Layer 1 :: Brick 2"), name("Story 0 :: Layer 10"),
        name("Story 0 :: Layer 1 :: Bric"), name("x10"), name("x9"), name("x"), name("a", {0}), name("a", {0xFE}),
        name("", {0xE9, 't', 0xE9}), name(sixteen, {0xFE}), name("a pair of sixteen", {'B'}),
        name("a pair of sixteen", {'A'})}},
      {"wider characters deep in the names",
       {name(sixteen, {0xFF}), name(sixteen, {0x100}), name(sixteen, {0x1F600}), name(sixteen, {0xFE, 'a'}),
        name("ponmlkjihgfedcba", {0xFF}), name("ponmlkjihgfedcba", {0xFE}), name("ponmlkjihgfedcba")}},
      {"wider characters at the start", {name("a", {0xFF}), name("x", {0x10FFFF}), name("", {0x1F600}), name("", {0xFFFF})}},
      {"characters beyond the code points", {name("abcdef", {0x110000}), name("abcdef", {0xFFFFFFFF})}},
  };
  // names grows from case to case, so each case sorts its own names together with all earlier
  // ones; the last case adds its unpackable names to every earlier kind.
  std::vector<String> names;
  for (const Case& c : cases)
  {
    names.insert(names.end(), c.added.begin(), c.added.end());
    // Each name once, last first (so a few names share a chunk); then many, scrambled.
    for (const Bool scrambled : {false, true})
    {
      SCOPED_TRACE(std::string(c.name) + (scrambled ? ", scrambled" : ", once"));
      while (parent_->GetDown())
      {
        BaseObject* child = parent_->GetDown();
        BaseObject::Free(child);
      }
      // The once pass makes one child per name, last name first; the scrambled pass makes 800
      // children with names drawn by the generator below.
      const Int32 count = scrambled ? 800 : Int32(names.size());
      std::vector<SortEntry> expected;
      UInt32 seed = 7;
      for (Int32 i = 0; i < count; ++i)
      {
        // A linear congruential step modulo 2^32. The index uses seed >> 8 because the low bits of
        // such a generator repeat with short periods, and the fixed seed 7 gives the same order on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        BaseObject* child = Add("", parent_);
        // Add only takes a std::string, so the child is made unnamed and then given the String
        // built above.
        child->SetName(names[scrambled ? (seed >> 8) % names.size() : names.size() - 1 - size_t(i)]);
        expected.push_back({child->GetName(), i, child, false});
      }
      // The expected order is CompareNames applied by std::stable_sort, which keeps equal names in
      // insertion order; the sorter must put the same objects in the same places.
      std::stable_sort(expected.begin(), expected.end(), cSorter::CompareNames);

      cSorter sorter(document_, false);
      ASSERT_EQ(sorter.SortChildren(parent_), SORTRESULT::OK);
      std::vector<BaseObject*> found;
      for (BaseObject* child = parent_->GetDown(); child; child = child->GetNext())
        found.push_back(child);
      ASSERT_EQ(found.size(), expected.size());
      for (size_t i = 0; i < found.size(); ++i)
        ASSERT_EQ(found[i], expected[i].object) << "at " << i << ": " << found[i]->GetName().ToUtf8();
    }
  }
}

TEST_F(SortTest, TreesSortEveryLevelUnlessTheParentKeepsItsOrder)
{
  // Init switches keep-order on, so keeper's own children z, y stay as they are.
  BaseObject* keeper = Add("#keeper", parent_);  // switched on by Init
  AddChildren(keeper, {"z", "y"});
  // inner is "z", whose children 2 and 1 must still be sorted.
  BaseObject* inner = keeper->GetDown();
  AddChildren(inner, {"2", "1"});
  BaseObject* open = Add("#open", parent_);
  GeData off(false);
  // With keep-order off, open still carries a no-sort tag, so it takes no part at its own level
  // while its children d, c are sorted.
  ASSERT_TRUE(open->GetTag(ID_VARKO_NOSORT_TAG)->SetParameter(DescID(NOSORT_TAG_KEEP_ORDER), off));
  AddChildren(open, {"d", "c"});
  AddChildren(parent_, {"b", "a"});

  cSorter sorter(document_, false);
  EXPECT_EQ(sorter.SortTree(parent_), SORTRESULT::OK);
  // keeper and open both carry no-sort tags, so they stay in front and the sorted a, b follow
  // them.
  EXPECT_EQ(Names(parent_), (std::vector<std::string>{"keeper", "open", "a", "b"}));
  EXPECT_EQ(Names(keeper), (std::vector<std::string>{"z", "y"}));
  EXPECT_EQ(Names(inner), (std::vector<std::string>{"1", "2"})) << "levels below a keeper are still sorted";
  EXPECT_EQ(Names(open), (std::vector<std::string>{"c", "d"}));
}

// Each of the blocks a level needs (entries, sort keys, pending runs) missing in turn, and a
// sort after the failure in the same sorter.
TEST_F(SortTest, ALevelWithoutMemoryStaysAsItWas)
{
  AddChildren(parent_, {"c", "b", "a"});
  // For failing = 0, 1 and 2 the sort must give up with OUT_OF_MEMORY, leave c, b, a untouched,
  // report an error to the host and hold neither its entries nor its keys afterwards.
  for (Int64 failing = 0; failing < 3; ++failing)
  {
    SCOPED_TRACE(failing);
    host::FailOneAllocationAfter(failing);
    cSorter sorter(document_, false);
    EXPECT_EQ(sorter.SortChildren(parent_), SORTRESULT::OUT_OF_MEMORY);
    host::ClearAllocationFailure();
    EXPECT_EQ(Names(parent_), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_GT(host::OutOfMemoryErrors(), 0);
    EXPECT_EQ(sorter.entries, nullptr);
    EXPECT_EQ(sorter.keys, nullptr);
  }
  // The same sorter runs again after a failed run; the armed failure is used up by the first call,
  // so the second call must succeed and sort.
  cSorter sorter(document_, false);
  host::FailOneAllocationAfter(0);
  EXPECT_EQ(sorter.SortChildren(parent_), SORTRESULT::OUT_OF_MEMORY);
  EXPECT_EQ(sorter.SortChildren(parent_), SORTRESULT::OK);
  EXPECT_EQ(Names(parent_), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SortTest, SelectionSortsAmongSiblingsOfOneParentOnly)
{
  AddChildren(parent_, {"d", "c", "#b", "a"});
  BaseObject* d = parent_->GetDown();
  BaseObject* c = d->GetNext();
  BaseObject* b = c->GetNext();
  BaseObject* a = b->GetNext();
  cSorter sorter(document_, false);
  // b has a no-sort tag, so d is the only sortable member; the selection is given out of sibling
  // order.
  BaseObject* onlyOneSortable[] = {b, d};
  EXPECT_EQ(sorter.SortSelection(onlyOneSortable, 2, false), SORTRESULT::OK);
  EXPECT_EQ(Names(parent_), (std::vector<std::string>{"c", "b", "a", "d"})) << "the sortable one moves to the end";

  // other sits at the top level while a and c are under parent_, so the selection has no common
  // parent and nothing moves.
  BaseObject* other = Add("other", nullptr);
  BaseObject* apart[] = {a, c, other};
  EXPECT_EQ(sorter.SortSelection(apart, 3, false), SORTRESULT::NO_COMMON_PARENT);
  EXPECT_EQ(Names(parent_), (std::vector<std::string>{"c", "b", "a", "d"}));

  // A parent that keeps its order keeps it for a selection too.
  parent_->MakeTag(ID_VARKO_NOSORT_TAG);
  // Tagging parent_ switches keep-order on through Init, so c and a stay where they are.
  BaseObject* siblings[] = {c, a};
  EXPECT_EQ(sorter.SortSelection(siblings, 2, false), SORTRESULT::OK);
  EXPECT_EQ(Names(parent_), (std::vector<std::string>{"c", "b", "a", "d"}));
}

TEST_F(SortTest, CommandSortsTheSelectionInOneUndoStepAndWarnsAboutSeparateParents)
{
  // second is a top-level sibling of parent_, and inner is "b". The two active objects, inner and
  // second's first child "y", have different parents.
  BaseObject* second = Add("second", nullptr);
  AddChildren(parent_, {"b", "a"});
  AddChildren(second, {"y", "x"});
  BaseObject* inner = parent_->GetDown();
  AddChildren(inner, {"2", "1"});
  inner->SetBit(BIT_ACTIVE);
  second->GetDown()->SetBit(BIT_ACTIVE);

  cCommandSorter command;
  EXPECT_EQ(command.GetState(document_, nullptr), CMD_ENABLED);
  // Execute still returns true: inner's children are sorted, and an exclamation box reports the
  // separate parents.
  EXPECT_TRUE(command.Execute(document_, nullptr));
  EXPECT_EQ(Names(inner), (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  EXPECT_EQ(host::ShownBoxes()[0].text, "Not one parent");
  EXPECT_EQ(host::ShownBoxes()[0].flags, GEMB::ICONEXCLAMATION);

  // A single DoUndo restores inner's order, so the sort was recorded as one undo step.
  EXPECT_TRUE(document_->DoUndo());
  EXPECT_EQ(Names(inner), (std::vector<std::string>{"2", "1"}));
  // Without a document Execute returns false.
  EXPECT_FALSE(command.Execute(nullptr, nullptr));
}
}  // namespace
