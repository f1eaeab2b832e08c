// The cleaner's walks (clearing an earlier import, removing empty objects, removing empty
// polygon objects, removing new-null tags) and the clean command with its undo group.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Cleaner.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Null.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// A rule of 37 '=' characters; the clean command's report is framed by it.
const std::string RULE_37(37, '=');

// Trees are written one object per line, two blanks of indent per level:
//   <type> <name> [+g] [!u] [!n] [*]
// type: N null, P polygon object, L light, C camera, I instance. +g: a polygon object with
// 3 points, 1 polygon and a UVW tag for it; !u: a no-update tag; !n: a new-null tag;
// *: selected. Outline writes a document back in the same notation.
struct TypeLetter
{
  char letter;
  Int32 type;
};
// Read in both directions: TypeOfLetter for Build, LetterOfType for Outline.
constexpr TypeLetter TYPE_LETTERS[] = {
    {'N', Onull}, {'P', Opolygon}, {'L', Olight}, {'C', Ocamera}, {'I', Oinstance},
};

Int32 TypeOfLetter(char letter)
{
  for (const TypeLetter& entry : TYPE_LETTERS)
  {
    if (entry.letter == letter)
      return entry.type;
  }
  // An unknown letter gives type 0, which MakeObject passes to BaseObject::Alloc as it is.
  return 0;
}

char LetterOfType(Int32 type)
{
  for (const TypeLetter& entry : TYPE_LETTERS)
  {
    if (entry.type == type)
      return entry.letter;
  }
  // Types outside the table print as '?', so an unexpected object shows in an outline mismatch.
  return '?';
}

BaseObject* MakeObject(char letter, Bool withGeometry)
{
  // Only a 'P' with +g gets geometry; a plain 'P' is allocated with no points and no polygons.
  if (letter != 'P' || !withGeometry)
    return BaseObject::Alloc(TypeOfLetter(letter));
  PolygonObject* polygons = PolygonObject::Alloc(3, 1);
  polygons->GetPointW()[1] = Vector(1, 0, 0);
  polygons->GetPointW()[2] = Vector(0, 1, 0);
  // Points 0, 1 and 2 make the one triangle; the UVW tag below has one entry for it.
  polygons->GetPolygonW()[0] = CPolygon(0, 1, 2);
  UVWTag* uvw = UVWTag::Alloc(1);
  EXPECT_TRUE(uvw->SetSlow(0, UVWStruct{Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 1, 0)}));
  polygons->InsertTag(uvw);
  return polygons;
}

// Builds the tree into the document after its existing objects.
void Build(BaseDocument* document, const std::string& text)
{
  // Resized to the current depth before each insert, so its last entry is the parent.
  std::vector<BaseObject*> path;  // the last object made at each depth
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
  {
    // Two blanks of indent per level; blank lines, such as the first one of a raw string, are
    // skipped.
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos)
      continue;
    std::istringstream words(line.substr(indent));
    std::string letter, name, flag;
    // The first word is the type letter and the second the name, so names hold no blanks; the rest
    // are flags.
    words >> letter >> name;
    std::vector<std::string> flags;
    while (words >> flag)
      flags.push_back(flag);
    auto has = [&](const char* wanted) { return std::find(flags.begin(), flags.end(), wanted) != flags.end(); };

    BaseObject* object = MakeObject(letter[0], has("+g"));
    ASSERT_NE(object, nullptr) << line;
    object->SetName(String(name.c_str()));
    if (has("!u"))
    {
      ASSERT_NE(object->MakeTag(ID_VARKO_NOUPDATE_TAG), nullptr);
    }
    if (has("!n"))
    {
      ASSERT_NE(object->MakeTag(ID_VARKO_NEWNULL_TAG), nullptr);
    }
    if (has("*"))
      object->SetBit(BIT_ACTIVE);

    const size_t depth = indent / 2;
    // A line may go at most one level deeper than the one before it.
    ASSERT_LE(depth, path.size()) << line;
    path.resize(depth);
    BaseObject* parent = depth > 0 ? path.back() : nullptr;
    // Each object goes after its parent's last child, or after the last top-level object, so the
    // document keeps the text's order.
    BaseObject* pred = parent ? parent->GetDownLast() : nullptr;
    if (!parent)
      for (BaseObject* top = document->GetFirstObject(); top; top = top->GetNext())
        pred = top;
    document->InsertObject(object, parent, pred);
    path.push_back(object);
  }
}

BaseObject* NextInDocument(const BaseObject* object)
{
  // Pre-order step without recursion: first child, else the next sibling of the nearest object
  // upward that has one; null after the last object.
  if (object->GetDown())
    return object->GetDown();
  while (object && !object->GetNext())
    object = object->GetUp();
  return object ? object->GetNext() : nullptr;
}

Int32 Depth(const BaseObject* object)
{
  Int32 depth = 0;
  while ((object = object->GetUp()) != nullptr)
    ++depth;
  return depth;
}

Bool HasGeometry(const BaseObject* object)
{
  // Only polygon objects can show +g. Points, polygons or UVW entries each count, so an object
  // emptied by a walk prints without +g.
  const auto* polygons = dynamic_cast<const PolygonObject*>(object);
  if (!polygons)
    return false;
  const auto* uvw = static_cast<const UVWTag*>(object->GetTag(Tuvw));
  return polygons->GetPointCount() > 0 || polygons->GetPolygonCount() > 0 || (uvw && uvw->GetDataCount() > 0);
}

std::string Outline(const BaseDocument* document)
{
  std::string text;
  for (const BaseObject* object = document->GetFirstObject(); object; object = NextInDocument(object))
  {
    text += std::string(size_t(Depth(object)) * 2, ' ') + LetterOfType(object->GetType()) + " ";
    text += object->GetName().ToUtf8();
    if (HasGeometry(object))
      text += " +g";
    if (object->GetTag(ID_VARKO_NOUPDATE_TAG))
      text += " !u";
    if (object->GetTag(ID_VARKO_NEWNULL_TAG))
      text += " !n";
    if (object->GetBit(BIT_ACTIVE))
      text += " *";
    text += "\n";
  }
  return text;
}

// Expected outlines are written as raw strings that start on the line after the quote.
std::string Tree(const char* text)
{
  // Drops the newline right after R"( so the text starts with the first object, as Outline does.
  return text[0] == '\n' ? std::string(text + 1) : std::string(text);
}

Int32 CountObjects(const BaseDocument* document)
{
  Int32 count = 0;
  for (const BaseObject* object = document->GetFirstObject(); object; object = NextInDocument(object))
    ++count;
  return count;
}

class CleanerTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    // Registering both tag plugins lets MakeTag in Build make the !n and !u tags.
    ASSERT_TRUE(RegisterTagPlugin(ID_VARKO_NEWNULL_TAG, "New", 0, cTagNewNullPlugin::Alloc, "", nullptr, 0));
    ASSERT_TRUE(RegisterTagPlugin(ID_VARKO_NOUPDATE_TAG, "No Update", 0, cTagUpdatePlugin::Alloc, "", nullptr, 0));
    document_ = BaseDocument::Alloc();
    cleaner_.document = document_;
  }

  void TearDown() override
  {
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  // A new empty document and a cleaner with its counters at 0, for each case of a table.
  void StartAfresh()
  {
    BaseDocument::Free(document_);
    document_ = BaseDocument::Alloc();
    // A fresh cleaner, so the counters compared after each case hold only that case's work.
    cleaner_ = cCleaner();
    cleaner_.document = document_;
  }

  BaseObject* Root(const char* tree)
  {
    Build(document_, Tree(tree));
    return document_->GetFirstObject();
  }

  BaseDocument* document_ = nullptr;
  cCleaner cleaner_;
};

// ---- ClearPreviousImport ----

struct ClearCase
{
  const char* name;
  const char* tree;
  Bool isRoot;
  const char* expected;
  Int32 deleted;
  Int32 emptied;
};

TEST_F(CleanerTest, ClearPreviousImportKeepsNullsEmptiesPolygonsAndDeletesTheRest)
{
  // Nulls stay, polygon objects stay but lose their geometry, and other objects go with all that
  // lies below them, even a no-update null (camera takes under and deep). A no-update tag on a
  // null below the root keeps that subtree as it was. In the second case part is emptied and lamp
  // deleted, one each.
  const ClearCase cases[] = {
      {"earlier import", R"(
N root
  N group
    P wall +g
    P bare
    L lamp
      N lampchild
      P lamppoly +g
  N keep !u
    P keptpoly +g
    C cam
  C camera
    N under !u
      P deep +g
  I inst
  N outer
    N inner !u
      L kept
)",
       true, R"(
N root
  N group
    P wall
    P bare
  N keep !u
    P keptpoly +g
    C cam
  N outer
    N inner !u
      L kept
)",
       3, 3},
      {"the root's own no-update tag does not protect it", R"(
N root !u
  P part +g
  L lamp
)",
       true, R"(
N root !u
  P part
)",
       1, 1},
  };
  for (const ClearCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    StartAfresh();

    cleaner_.ClearPreviousImport(Root(c.tree), c.isRoot, false);
    EXPECT_EQ(Outline(document_), Tree(c.expected));
    EXPECT_EQ(cleaner_.deletedObjects, c.deleted);
    EXPECT_EQ(cleaner_.emptiedPolygonObjects, c.emptied);
    // Clearing touches none of the removal counters.
    EXPECT_EQ(cleaner_.removedNulls + cleaner_.removedPolygonObjects + cleaner_.keptPolygonObjects, 0);
  }
}

// ---- RemoveEmptyObjects ----

struct RemoveCase
{
  const char* name;
  const char* tree;
  Bool onlyNew;
  Bool emptyPolygons;
  const char* expected;
  Int32 nulls;
  Int32 polygons;
  Int32 kept;
};

TEST_F(CleanerTest, RemoveEmptyObjectsByOnlyNewAndEmptyPolygons)
{
  // new1 and new2 are tagged nulls holding nothing; old is an untagged empty null; newfull holds
  // geometry; empty is a tagged polygon object without geometry.
  const char* importTree = R"(
N root
  N new1 !n
    N new2 !n
  N old
  N newfull !n
    P full +g
  P empty !n
  L lamp
)";
  // With onlyNew, new2 and new1 go (2); without it old goes too (3). With emptyPolygons off, full
  // and empty count as kept (2); with it on, empty is removed (1) and only full is kept (1).
  const RemoveCase cases[] = {
      {"import clean-up: new nulls only, polygons kept", importTree, true, false, R"(
N root
  N old
  N newfull !n
    P full +g
  P empty !n
  L lamp
)",
       2, 0, 2},
      {"every null, polygons kept", importTree, false, false, R"(
N root
  N newfull !n
    P full +g
  P empty !n
  L lamp
)",
       3, 0, 2},
      {"new nulls and empty polygons", importTree, true, true, R"(
N root
  N old
  N newfull !n
    P full +g
  L lamp
)",
       2, 1, 1},
      {"every null and empty polygons", importTree, false, true, R"(
N root
  N newfull !n
    P full +g
  L lamp
)",
       3, 1, 1},
      {"a chain of empty nulls goes with its start object", R"(
N root
  N a
    N b
)",
       false, false, "", 3, 0, 0},
      {"a polygon object with a child is not counted", R"(
P parent
  L lamp
)",
       false, true, R"(
P parent
  L lamp
)",
       0, 0, 0},
  };
  for (const RemoveCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    StartAfresh();

    cleaner_.RemoveEmptyObjects(Root(c.tree), c.onlyNew, c.emptyPolygons, false);
    EXPECT_EQ(Outline(document_), Tree(c.expected));
    EXPECT_EQ(cleaner_.removedNulls, c.nulls);
    EXPECT_EQ(cleaner_.removedPolygonObjects, c.polygons);
    EXPECT_EQ(cleaner_.keptPolygonObjects, c.kept);
  }
}

// ---- RemoveEmptyPolygonObjects ----

TEST_F(CleanerTest, RemoveEmptyPolygonObjectsTakesOnlyChildlessUnprotectedOnes)
{
  const struct
  {
    const char* name;
    const char* tree;
    const char* expected;
    Int32 removed;
  } cases[] = {
      {"below an update root", R"(
N root
  P empty
  P full +g
  P emptyparent
    P emptychild
  P emptywithlamp
    L lamp
  N protected !u
    P emptyunder
  P emptytagged !u
  N group
    P emptydeep
)",
       R"(
N root
  P full +g
  P emptywithlamp
    L lamp
  N protected !u
    P emptyunder
  P emptytagged !u
  N group
)",
       4},
      {"the start object itself stays", "P start\n", "P start\n", 0},
      {"the start object's own no-update tag does not protect what lies below", R"(
N root !u
  P empty
)",
       "N root !u\n", 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    StartAfresh();

    cleaner_.RemoveEmptyPolygonObjects(Root(c.tree), false);
    EXPECT_EQ(Outline(document_), Tree(c.expected));
    EXPECT_EQ(cleaner_.removedPolygonObjects, c.removed);
    // This walk changes no other counter.
    EXPECT_EQ(cleaner_.removedNulls + cleaner_.keptPolygonObjects + cleaner_.deletedObjects, 0);
  }
}

// ---- Undo of the deleting walks ----

TEST_F(CleanerTest, EveryDeletionWithUndoIsRecordedBeforeItAndUndoneByOneStep)
{
  // Every walk finds something to remove here: empty nulls, empty polygon objects, or, when
  // clearing, geometry to empty and a lamp and a camera to delete.
  const char* tree = R"(
N root
  N group !n
    N emptygroup !n
    P empty
    L lamp
      P lamppoly
  P full +g
  C camera
)";
  const struct
  {
    const char* name;
    std::function<void(cCleaner&, BaseObject*)> walk;
    const char* afterUndo;  // null: the tree as built
  } cases[] = {
      {"RemoveEmptyObjects", [](cCleaner& c, BaseObject* root) { c.RemoveEmptyObjects(root, false, true, true); }, nullptr},
      {"RemoveEmptyPolygonObjects", [](cCleaner& c, BaseObject* root) { c.RemoveEmptyPolygonObjects(root, true); }, nullptr},
      // The emptied polygon objects get their geometry back with the deleted objects.
      {"ClearPreviousImport", [](cCleaner& c, BaseObject* root) { EXPECT_TRUE(c.ClearPreviousImport(root, true, true)); },
       nullptr},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    StartAfresh();
    BaseObject* root = Root(tree);
    const std::string before = Outline(document_);
    const std::string beforeText = host::TreeText(document_);

    // All steps of one walk go into one open undo group; one DoUndo must restore the tree,
    // compared by Outline and by host::TreeText.
    ASSERT_TRUE(document_->StartUndo());
    c.walk(cleaner_, root);
    ASSERT_TRUE(document_->EndUndo());
    ASSERT_NE(Outline(document_), before) << "the walk removed nothing";
    ASSERT_EQ(document_->GetUndoGroupCount(), 1);

    ASSERT_TRUE(document_->DoUndo());
    if (c.afterUndo)
      EXPECT_EQ(Outline(document_), Tree(c.afterUndo));
    else
    {
      EXPECT_EQ(Outline(document_), before);
      EXPECT_EQ(host::TreeText(document_), beforeText);
    }
  }
}

TEST_F(CleanerTest, AnObjectWhoseUndoStepIsRefusedStays)
{
  // Undo asked for, but no undo group is open: the document refuses every step.
  const char* tree = R"(
N root
  N a
  P empty
  L lamp
)";
  BaseObject* root = Root(tree);
  // Both walks report the refusal with false; RemoveEmptyObjects' result is not checked, only that
  // nothing was removed.
  EXPECT_FALSE(cleaner_.RemoveEmptyPolygonObjects(root, true)) << "the refusal is reported";
  EXPECT_FALSE(cleaner_.ClearPreviousImport(root, true, true));
  cleaner_.RemoveEmptyObjects(root, false, true, true);
  EXPECT_EQ(Outline(document_), Tree(tree));
  EXPECT_EQ(cleaner_.removedNulls + cleaner_.removedPolygonObjects + cleaner_.deletedObjects, 0);
}

// The clearing ends at the first refused step: what it visited before is cleared (and
// recorded), the refused object and everything after it stay as they were.
TEST_F(CleanerTest, TheClearingStopsAtTheFirstRefusedUndoStep)
{
  const char* tree = R"(
N root
  P first +g
  L lamp
  P last +g
)";
  // Refusing DELETEOBJ lets first be emptied but stops at lamp, so last keeps its geometry.
  // Refusing CHANGE stops at emptying first, so nothing changes. Emptying is a CHANGE step,
  // deleting a DELETEOBJ step, taken in tree order.
  const struct
  {
    UNDOTYPE refused;
    const char* after;
  } cases[] = {
      {UNDOTYPE::DELETEOBJ, R"(
N root
  P first
  L lamp
  P last +g
)"},
      {UNDOTYPE::CHANGE, R"(
N root
  P first +g
  L lamp
  P last +g
)"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(int(c.refused));
    StartAfresh();
    BaseObject* root = Root(tree);
    ASSERT_TRUE(document_->StartUndo());
    host::RefuseUndoStep(c.refused);
    EXPECT_FALSE(cleaner_.ClearPreviousImport(root, true, true));
    ASSERT_TRUE(document_->EndUndo());
    EXPECT_EQ(Outline(document_), Tree(c.after));
    EXPECT_EQ(cleaner_.deletedObjects, 0);
  }
}

// ---- RemoveNewNullTags ----

TEST_F(CleanerTest, RemoveNewNullTagsClearsTheSubtreeOnly)
{
  BaseObject* root = Root(R"(
N root !n
  N a !n !u
    P b +g !n
  L c
N sibling !n
)");
  // a gets a second new-null tag; after the walk neither may remain, while sibling, outside the
  // subtree, keeps its tag.
  BaseObject* twice = root->GetDown();
  ASSERT_NE(twice->MakeTag(ID_VARKO_NEWNULL_TAG), nullptr);

  cleaner_.RemoveNewNullTags(root);
  EXPECT_EQ(Outline(document_), Tree(R"(
N root
  N a !u
    P b +g
  L c
N sibling !n
)"));
  EXPECT_EQ(twice->GetTag(ID_VARKO_NEWNULL_TAG), nullptr) << "a second new-null tag stays behind";
}

// ---- The clean command ----

TEST_F(CleanerTest, CleanCommandCleansTheSelectionAsOneUndoStep)
{
  // First case: a and b go from sel1 (2), and sel2 with nested and d goes (3), making 5. emptypoly
  // and emptysel go too but are not counted. sel1 stays because it holds holder.
  const struct
  {
    const char* name;
    const char* tree;
    const char* expected;
    Int32 reportedNulls;  // -1: nothing logged
    Bool changed;
  } cases[] = {
      {"mixed selection, a selected object below another selected one", R"(
N sel1 *
  N a
    N b
  P emptypoly
  N holder
    P full +g
N unselected
  N c
P emptysel *
N sel2 *
  N nested *
    N d
)",
       R"(
N sel1 *
  N holder
    P full +g
N unselected
  N c
)",
       5, true},
      {"a selected empty polygon object goes, the report counts only nulls", R"(
N top
  P emptysel *
)",
       "N top\n", 0, true},
      {"a selected null holding geometry stays", R"(
N holder *
  P full +g
)",
       R"(
N holder *
  P full +g
)",
       0, false},
      {"nothing selected", R"(
N a
  N b
)",
       R"(
N a
  N b
)",
       -1, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The host is reset for each case, so the tag plugins are registered again before the tree is
    // built.
    BaseDocument::Free(document_);
    host::Reset();
    ASSERT_TRUE(RegisterTagPlugin(ID_VARKO_NEWNULL_TAG, "New", 0, cTagNewNullPlugin::Alloc, "", nullptr, 0));
    ASSERT_TRUE(RegisterTagPlugin(ID_VARKO_NOUPDATE_TAG, "No Update", 0, cTagUpdatePlugin::Alloc, "", nullptr, 0));
    document_ = BaseDocument::Alloc();
    Root(c.tree);
    const std::string before = Outline(document_);
    const std::string beforeText = host::TreeText(document_);

    cCommandCleaner command;
    EXPECT_TRUE(command.Execute(document_, nullptr));
    EXPECT_EQ(Outline(document_), Tree(c.expected));
    // Threads are stopped once whenever there is a document; an event is added only when the tree
    // changed.
    EXPECT_EQ(host::StopAllThreadsCount(), 1);
    EXPECT_EQ(host::EventAddCount(), c.changed ? 1 : 0);
    EXPECT_FALSE(document_->IsUndoGroupOpen());
    if (c.reportedNulls < 0)
    {
      EXPECT_TRUE(host::ConsoleLines().empty());
      EXPECT_EQ(document_->GetUndoGroupCount(), 0);
      continue;
    }
    // The normal mouse pointer must be back once the command has run.
    EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
    EXPECT_EQ(host::ConsoleLines(),
              (std::vector<std::string>{RULE_37, "Removed empty Null Objects:   " + std::to_string(c.reportedNulls),
                                        RULE_37}));
    if (!c.changed)
      continue;
    ASSERT_EQ(document_->GetUndoGroupCount(), 1);
    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(Outline(document_), before);
    EXPECT_EQ(host::TreeText(document_), beforeText);
  }
}

TEST_F(CleanerTest, CleanCommandWithoutDocumentAndItsState)
{
  cCommandCleaner command;
  EXPECT_FALSE(command.Execute(nullptr, nullptr));
  EXPECT_EQ(host::StopAllThreadsCount(), 0);
  // 0 without a document or without a selection; 0x40000000 once any object, at any depth, is
  // selected.
  EXPECT_EQ(command.GetState(nullptr, nullptr), 0);

  Root(R"(
N a
  N b
    N c
)");
  EXPECT_EQ(command.GetState(document_, nullptr), 0) << "nothing selected";
  BaseObject* deep = document_->GetFirstObject()->GetDown()->GetDown();
  deep->SetBit(BIT_ACTIVE);
  EXPECT_EQ(command.GetState(document_, nullptr), 0x40000000) << "a selected object below the top level counts";
}

// ---- Deep trees ----

constexpr Int32 DEEP = 100000;

// A chain of `depth` objects, each the only child of the one before.
BaseObject* BuildChain(BaseDocument* document, Int32 depth, const std::function<BaseObject*(Int32 level)>& make)
{
  // The first object goes to the top level; each next one is inserted below the one made before.
  BaseObject* top = make(0);
  document->InsertObject(top, nullptr, nullptr);
  BaseObject* parent = top;
  for (Int32 level = 1; level < depth; ++level)
  {
    BaseObject* child = make(level);
    document->InsertObject(child, parent, nullptr);
    parent = child;
  }
  return top;
}

// The level is ignored; every null in the chain carries a new-null tag.
BaseObject* TaggedNull(Int32)
{
  BaseObject* null = BaseObject::Alloc(Onull);
  null->MakeTag(ID_VARKO_NEWNULL_TAG);
  return null;
}

TEST_F(CleanerTest, DeepChainsAreWalkedWithoutRecursion)
{
  {
    SCOPED_TRACE("RemoveNewNullTags, then RemoveEmptyObjects of the untagged nulls");
    BaseObject* top = BuildChain(document_, DEEP, TaggedNull);
    cleaner_.RemoveNewNullTags(top);
    EXPECT_EQ(document_->GetFirstObject()->GetDown()->GetTag(ID_VARKO_NEWNULL_TAG), nullptr);
    cleaner_.RemoveEmptyObjects(top, true, false, false);
    // RemoveNewNullTags cleared the whole chain, so with onlyNew no null qualifies; without
    // onlyNew every null goes, the top included.
    EXPECT_EQ(CountObjects(document_), DEEP) << "untagged nulls stay with onlyNew";
    cleaner_.RemoveEmptyObjects(top, false, false, false);
    EXPECT_EQ(document_->GetFirstObject(), nullptr);
    EXPECT_EQ(cleaner_.removedNulls, DEEP);
  }
  {
    SCOPED_TRACE("RemoveEmptyPolygonObjects");
    BuildChain(document_, DEEP, [](Int32 level) { return BaseObject::Alloc(level == 0 ? Onull : Opolygon); });
    // All DEEP - 1 polygon objects below the top null go; the top stays as the start object.
    cleaner_.RemoveEmptyPolygonObjects(document_->GetFirstObject(), false);
    EXPECT_EQ(CountObjects(document_), 1);
    EXPECT_EQ(cleaner_.removedPolygonObjects, DEEP - 1);
    BaseObject* top = document_->GetFirstObject();
    BaseObject::Free(top);
  }
  {
    SCOPED_TRACE("ClearPreviousImport");
    // Nulls at even levels and lights at odd ones. Deleting the lights deepest first takes each
    // null below with them, leaving only the top null after DEEP / 2 deletions.
    BuildChain(document_, DEEP, [](Int32 level) { return BaseObject::Alloc(level % 2 == 0 ? Onull : Olight); });
    cleaner_.ClearPreviousImport(document_->GetFirstObject(), true, false);
    EXPECT_EQ(CountObjects(document_), 1);
    EXPECT_EQ(cleaner_.deletedObjects, DEEP / 2) << "every light goes, the deepest first";
    BaseObject* top = document_->GetFirstObject();
    BaseObject::Free(top);
  }
  {
    SCOPED_TRACE("clean command and its undo");
    // Only the top null is selected, yet the whole tagged chain goes, and one DoUndo brings back
    // all DEEP objects.
    BuildChain(document_, DEEP, TaggedNull)->SetBit(BIT_ACTIVE);
    cCommandCleaner command;
    ASSERT_TRUE(command.Execute(document_, nullptr));
    EXPECT_EQ(document_->GetFirstObject(), nullptr);
    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(CountObjects(document_), DEEP);
  }
}
}  // namespace
