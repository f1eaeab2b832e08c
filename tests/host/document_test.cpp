// The document model: tree operations, objects, tags, polygon objects, clones, names,
// parameters, links and the host's document list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
namespace fs = std::filesystem;

// Both plug-in tag tests register CountingTag under this id, so the counters below describe that
// one registration.
constexpr Int32 kTestTag = 1990001;

// A plug-in tag that counts what the host does with it.
struct TagCounters
{
  // Counts only the calls to Alloc that return data; a refused allocation leaves it unchanged.
  int allocations = 0;
  int inits = 0;
  int frees = 0;
  // Counted in the destructor, apart from frees, so a test can see both that the host called Free
  // and that it deleted the data.
  int destroyed = 0;
  // Becomes Init's return value, so a test can make MakeTag fail after the data was already
  // allocated.
  bool initSucceeds = true;
  // Makes Alloc return null before counting, to test how the host handles a plug-in that cannot
  // allocate.
  bool allocationFails = false;
};
// A global because Alloc is a plain function pointer with no context; SetUp resets it before every
// test.
TagCounters counters;

class CountingTag : public TagData
{
public:
  // Each deletion of plug-in data shows up here, including data of a tag whose Init failed.
  ~CountingTag() override { ++counters.destroyed; }
  Bool Init(GeListNode* node) override
  {
    ++counters.inits;
    // Writes 42 at container id 1, which lets a test tell an initialised tag from a clone, whose
    // container holds whatever was copied.
    static_cast<BaseList2D*>(node)->GetDataInstance()->SetInt32(1, 42);
    return counters.initSucceeds;
  }
  void Free(GeListNode*) override { ++counters.frees; }

  // Passed to RegisterTagPlugin; the host calls it for a made tag, an allocated tag and every
  // clone.
  static NodeData* Alloc()
  {
    if (counters.allocationFails)
      return nullptr;
    ++counters.allocations;
    return NewObj<CountingTag>();
  }
};

// Each test starts from a fresh host and gets its own empty document in document_, which TearDown
// frees.
class DocumentTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    // The counters are global and would otherwise carry over from an earlier test.
    counters = TagCounters();
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
  }
  void TearDown() override
  {
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  // With a parent the object becomes its last child, so repeated calls keep the order of creation;
  // without one it is loose and the caller must insert or free it.
  BaseObject* Null(const char* name, BaseObject* parent = nullptr)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String(name));
    if (parent)
      object->InsertUnderLast(parent);
    return object;
  }

  BaseObject* TopLevel(const char* name)
  {
    BaseObject* object = Null(name);
    // The current last object is passed as the predecessor, so the new one is appended; a null
    // predecessor would put it first.
    document_->InsertObject(object, nullptr, LastTopLevel());
    return object;
  }

  // Walks the whole top level each time, which is linear in the number of top-level objects.
  BaseObject* LastTopLevel() const
  {
    BaseObject* last = document_->GetFirstObject();
    while (last && last->GetNext())
      last = last->GetNext();
    return last;
  }

  BaseDocument* document_ = nullptr;
};

// Names of the children, checking every sibling and parent link on the way.
std::string Children(const GeListNode* parent)
{
  // Builds a comma-joined list of child names, for example "a,b,c", or an empty string for a
  // parent without children.
  std::string names;
  const GeListNode* pred = nullptr;
  for (const GeListNode* child = parent->GetDown(); child; child = child->GetNext())
  {
    // Checks every child's parent link and predecessor link while walking the next links.
    EXPECT_EQ(child->GetUp(), parent);
    EXPECT_EQ(child->GetPred(), pred);
    names += (names.empty() ? "" : ",") + static_cast<const BaseList2D*>(child)->GetName().ToUtf8();
    pred = child;
  }
  // After the loop pred is the last child, or null when there are none, so GetDownLast must agree
  // in both cases.
  EXPECT_EQ(parent->GetDownLast(), pred);
  return names;
}

std::string TopLevelNames(const BaseDocument* document)
{
  std::string names;
  // Reads only names along the top level; unlike Children it does not check the links.
  for (const BaseObject* object = document->GetFirstObject(); object; object = object->GetNext())
    names += (names.empty() ? "" : ",") + object->GetName().ToUtf8();
  return names;
}

// ---- Tree ----

struct TreeNodes
{
  BaseObject *root, *other, *a, *b, *c, *d;
};

// The three strings are the expected Children lists of root, other and b after the operation,
// empty for none.
struct TreeCase
{
  const char* name;
  std::function<void(TreeNodes&)> operation;
  const char* rootChildren;
  const char* otherChildren;
  const char* bChildren;
};

TEST_F(DocumentTest, TreeOperationsLinkTheNodeWhereAskedAndKeepEveryLinkConsistent)
{
  const TreeCase cases[] = {
      {"InsertUnder makes the first child", [](TreeNodes& n) { n.d->InsertUnder(n.root); }, "d,a,b,c", "", ""},
      {"InsertUnderLast makes the last child", [](TreeNodes& n) { n.d->InsertUnderLast(n.root); }, "a,b,c,d", "", ""},
      {"InsertBefore the first", [](TreeNodes& n) { n.d->InsertBefore(n.a); }, "d,a,b,c", "", ""},
      {"InsertBefore a middle one", [](TreeNodes& n) { n.d->InsertBefore(n.b); }, "a,d,b,c", "", ""},
      {"InsertAfter the last", [](TreeNodes& n) { n.d->InsertAfter(n.c); }, "a,b,c,d", "", ""},
      {"moving among siblings unlinks first", [](TreeNodes& n) { n.a->InsertAfter(n.c); }, "b,c,a", "", ""},
      {"moving next to itself changes nothing", [](TreeNodes& n) { n.b->InsertAfter(n.a); }, "a,b,c", "", ""},
      {"remove first and last", [](TreeNodes& n) { n.a->Remove(); n.c->Remove(); }, "b", "", ""},
      {"a subtree moves with its children",
       [](TreeNodes& n) {
         // d goes under b first, so moving b under other must carry d along, which leaves root
         // with "a,c".
         n.d->InsertUnder(n.b);
         n.b->InsertUnder(n.other);
       },
       "a,c", "b", "d"},
      {"a node cannot go into its own subtree",
       [](TreeNodes& n) {
         // b under d would put b inside its own subtree, and so would b after d; both are refused,
         // so b stays between a and c with d as its child.
         n.d->InsertUnder(n.b);
         n.b->InsertUnder(n.d);
         n.b->InsertAfter(n.d);
       },
       "a,b,c", "", "d"},
      {"a node cannot be its own sibling", [](TreeNodes& n) { n.a->InsertAfter(n.a); }, "a,b,c", "", ""},
  };
  // Every case builds its own document, so one case's changes cannot leak into the next.
  for (const TreeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    BaseDocument* document = BaseDocument::Alloc();
    TreeNodes n;
    n.root = Null("root");
    n.other = Null("other");
    // Both inserts pass a null predecessor and so go to the front: other first, then root in front
    // of it, giving "root,other".
    document->InsertObject(n.other, nullptr, nullptr);
    document->InsertObject(n.root, nullptr, nullptr);
    n.a = Null("a", n.root);
    n.b = Null("b", n.root);
    n.c = Null("c", n.root);
    n.d = Null("d");

    c.operation(n);

    EXPECT_EQ(Children(n.root), c.rootChildren);
    EXPECT_EQ(Children(n.other), c.otherChildren);
    EXPECT_EQ(Children(n.b), c.bChildren);
    // The operations only rearrange nodes below root and other, so the top level must stay as it
    // was.
    EXPECT_EQ(TopLevelNames(document), "root,other");
    EXPECT_EQ(n.root->GetUp(), nullptr);
    EXPECT_EQ(n.root->GetDocument(), document);
    for (BaseObject* node : {n.a, n.b, n.c, n.d})
    {
      // Nodes left without a parent, such as d when unused or a and c after removal, belong to no
      // document; moving them under other hands them to the document so freeing it frees them.
      if (!node->GetUp())
      {
        EXPECT_EQ(node->GetDocument(), nullptr);
        node->InsertUnderLast(n.other);  // so the document frees it
      }
      EXPECT_EQ(node->GetDocument(), document);
    }
    BaseDocument::Free(document);
  }
  // Freeing the fixture's document too and expecting no live allocations shows that every case's
  // document and nodes were released.
  BaseDocument::Free(document_);
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST_F(DocumentTest, WideAndDeepTreesAreBuiltClonedAndFreedWithoutRecursion)
{
  // A tree 100000 levels deep checks that building, cloning and freeing do not recurse once per
  // level.
  constexpr int kCount = 100000;
  BaseObject* wide = TopLevel("wide");
  for (int i = 0; i < kCount; ++i)
    Null("child", wide);
  BaseObject* deep = TopLevel("deep");
  BaseObject* last = deep;
  // Each new link becomes the only child of the previous one, so the chain ends kCount levels
  // below deep.
  for (int i = 0; i < kCount; ++i)
    last = Null("link", last);

  int width = 0;
  for (BaseObject* child = wide->GetDown(); child; child = child->GetNext())
    ++width;
  EXPECT_EQ(width, kCount);
  // The bottom of the chain, 100000 levels down, still reports the document.
  EXPECT_EQ(last->GetDocument(), document_);

  // The clone is not inserted anywhere, so it is freed by hand further down.
  auto* copy = static_cast<BaseObject*>(deep->GetClone(COPYFLAGS::NONE));
  ASSERT_NE(copy, nullptr);
  int depth = 0;
  for (BaseObject* node = copy->GetDown(); node; node = node->GetDown())
    ++depth;
  EXPECT_EQ(depth, kCount);

  BaseObject::Free(copy);
  // Frees a node from the middle of the wide sibling list, and the test then checks that Free
  // cleared the variable.
  BaseObject* middle = wide->GetDown()->GetNext();
  BaseObject::Free(middle);
  EXPECT_EQ(middle, nullptr);
  BaseDocument::Free(document_);
  EXPECT_EQ(host::LiveAllocations(), 0);
}

// ---- Objects and polygon objects ----

TEST_F(DocumentTest, ObjectsOfKnownTypesAreMadeAndOthersAreNot)
{
  for (Int32 type : {Onull, Opolygon, Olight, Ocamera, Oinstance})
  {
    SCOPED_TRACE(type);
    BaseObject* object = BaseObject::Alloc(type);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetType(), type);
    EXPECT_EQ(object->GetRelScale(), Vector(1.0, 1.0, 1.0));
    // Of the types tried, only Opolygon yields a PolygonObject.
    EXPECT_EQ(dynamic_cast<PolygonObject*>(object) != nullptr, type == Opolygon);
    BaseObject::Free(object);
  }
  // An id the host does not make gives null rather than a generic object.
  EXPECT_EQ(BaseObject::Alloc(5101), nullptr);
  // With every allocation failing from here on, both kinds of object come back as null.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(BaseObject::Alloc(Onull), nullptr);
  EXPECT_EQ(BaseObject::Alloc(Opolygon), nullptr);
}

TEST_F(DocumentTest, PolygonObjectsResizeKeepingTheirEntriesAndFailCleanly)
{
  // A negative point or polygon count is refused.
  EXPECT_EQ(PolygonObject::Alloc(-1, 0), nullptr);
  EXPECT_EQ(PolygonObject::Alloc(0, -1), nullptr);
  PolygonObject* mesh = PolygonObject::Alloc(2, 1);
  ASSERT_NE(mesh, nullptr);
  // New points start at the zero vector.
  EXPECT_EQ(mesh->GetPointR()[1], Vector());
  mesh->GetPointW()[0] = Vector(1, 2, 3);
  mesh->GetPointW()[1] = Vector(4, 5, 6);
  // The three-index form; the IsTriangle check below confirms it counts as a triangle.
  mesh->GetPolygonW()[0] = CPolygon(0, 1, 1);

  // Growing from 2 points and 1 polygon to 3 and 2 keeps the old entries and zero-fills the new
  // ones, so the new polygon equals CPolygon(0, 0, 0, 0).
  ASSERT_TRUE(mesh->ResizeObject(3, 2));
  EXPECT_EQ(mesh->GetPointR()[0], Vector(1, 2, 3));
  EXPECT_EQ(mesh->GetPointR()[1], Vector(4, 5, 6));
  EXPECT_EQ(mesh->GetPointR()[2], Vector());
  EXPECT_EQ(mesh->GetPolygonR()[0], CPolygon(0, 1, 1));
  EXPECT_EQ(mesh->GetPolygonR()[1], CPolygon(0, 0, 0, 0));
  EXPECT_TRUE(mesh->GetPolygonR()[0].IsTriangle());

  // Shrinking keeps the leading entries, and zero polygons is allowed.
  ASSERT_TRUE(mesh->ResizeObject(1, 0));
  EXPECT_EQ(mesh->GetPointCount(), 1);
  EXPECT_EQ(mesh->GetPolygonCount(), 0);
  EXPECT_EQ(mesh->GetPointR()[0], Vector(1, 2, 3));

  EXPECT_FALSE(mesh->ResizeObject(-1, 0));
  // A resize whose allocation fails returns false and leaves the mesh as it was: still one point,
  // still (1, 2, 3).
  host::FailAllocationsAfter(0);
  EXPECT_FALSE(mesh->ResizeObject(1000, 1000));
  EXPECT_EQ(PolygonObject::Alloc(10, 10), nullptr);
  // Cleared before the checks that follow, so those calls are not affected by the failure.
  host::ClearAllocationFailure();
  EXPECT_EQ(mesh->GetPointCount(), 1);
  EXPECT_EQ(mesh->GetPointR()[0], Vector(1, 2, 3));

  // Free clears the variable it is given, as checked elsewhere in this file, so a BaseObject*
  // variable is passed instead of mesh.
  BaseObject* object = mesh;
  BaseObject::Free(object);
  BaseDocument::Free(document_);
  EXPECT_EQ(host::LiveAllocations(), 0);
}

// ---- Tags ----

TEST_F(DocumentTest, BuiltInTagsAreMadeFoundAndKilledInTheirOrder)
{
  BaseObject* object = TopLevel("object");
  // With a predecessor MakeTag places the tag after it, otherwise first; the list ends up
  // textureFirst, phong, uvw, textureLast.
  BaseTag* phong = object->MakeTag(Tphong);
  BaseTag* uvw = object->MakeTag(Tuvw, phong);
  BaseTag* textureLast = object->MakeTag(Ttexture, uvw);
  BaseTag* textureFirst = object->MakeTag(Ttexture);
  ASSERT_TRUE(phong && uvw && textureLast && textureFirst);
  // A tag type with no built-in or registered plug-in gives null.
  EXPECT_EQ(object->MakeTag(1999999), nullptr);
  // TreeText lists the tag types in order, so the first and last numbers are the two texture tags.
  EXPECT_EQ(host::TreeText(document_), "Onull \"object\" tags[5616,5612,5671,5616]\n");

  EXPECT_EQ(object->GetFirstTag(), textureFirst);
  EXPECT_EQ(object->GetLastTag(), textureLast);
  EXPECT_EQ(object->GetTag(Ttexture), textureFirst);
  // The index counts only tags of that type, from zero; there are two texture tags, so index 2
  // gives null.
  EXPECT_EQ(object->GetTag(Ttexture, 1), textureLast);
  EXPECT_EQ(object->GetTag(Ttexture, 2), nullptr);
  EXPECT_EQ(object->GetTag(Tphong), phong);
  EXPECT_EQ(uvw->GetObject(), object);
  EXPECT_EQ(uvw->GetDocument(), document_);
  // A tag knows its object and document but is not a child in the object tree, so GetUp is null.
  EXPECT_EQ(uvw->GetUp(), nullptr);

  // Index 0 picks the first texture tag, the one at the front.
  object->KillTag(Ttexture, 0);
  EXPECT_EQ(host::TreeText(document_), "Onull \"object\" tags[5612,5671,5616]\n");
  // Takes the tag off the object without freeing it, so it can be inserted again.
  phong->RemoveFromObject();
  EXPECT_EQ(phong->GetObject(), nullptr);
  EXPECT_EQ(object->GetFirstTag(), uvw);
  // Inserted after textureLast, phong becomes the last tag: uvw, textureLast, phong.
  object->InsertTag(phong, textureLast);
  EXPECT_EQ(host::TreeText(document_), "Onull \"object\" tags[5671,5616,5612]\n");
  EXPECT_EQ(object->GetLastTag(), phong);

  BaseTag* loose = BaseTag::Alloc(Tphong);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->GetObject(), nullptr);
  // Free clears the caller's pointer, which the next line checks.
  BaseTag::Free(loose);
  EXPECT_EQ(loose, nullptr);
}

TEST_F(DocumentTest, PluginTagsGetTheirDataFromTheAllocatorAndAreInitialisedOnlyWhenMade)
{
  // The description name "Ttest" is also the file name the parameter test below looks up.
  ASSERT_TRUE(RegisterTagPlugin(kTestTag, String("Test"), 0, CountingTag::Alloc, String("Ttest"), nullptr, 0));
  BaseObject* object = TopLevel("object");
  // Taken after the object exists, so the later comparisons count only what the tags allocate.
  const Int64 before = host::LiveAllocations();

  // Making the tag calls Alloc once and then Init, which writes 42 at id 1.
  BaseTag* tag = object->MakeTag(kTestTag);
  ASSERT_NE(tag, nullptr);
  EXPECT_NE(tag->GetNodeData<CountingTag>(), nullptr);
  EXPECT_EQ(tag->GetDataInstance()->GetInt32(1), 42);
  EXPECT_EQ(counters.inits, 1);

  tag->GetDataInstance()->SetInt32(1, 7);
  // Cloning allocates new plug-in data, so allocations reaches 2, and copies the container, so the
  // value 7 arrives, but Init does not run again.
  auto* copy = static_cast<BaseTag*>(tag->GetClone(COPYFLAGS::NONE));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(counters.allocations, 2);
  EXPECT_EQ(counters.inits, 1) << "a copy is not initialised";
  EXPECT_NE(copy->GetNodeData(), tag->GetNodeData());
  EXPECT_EQ(copy->GetDataInstance()->GetInt32(1), 7);

  // Freeing the copy and killing the original each run Free and delete the data, giving 2 frees
  // and 2 destructions.
  BaseTag::Free(copy);
  object->KillTag(kTestTag);
  EXPECT_EQ(counters.frees, 2);
  EXPECT_EQ(counters.destroyed, 2);
  EXPECT_EQ(host::LiveAllocations(), before);

  // A failing Init makes MakeTag return null and delete the data it allocated, so the destroyed
  // count reaches 3 and no tag stays on the object.
  counters.initSucceeds = false;
  EXPECT_EQ(object->MakeTag(kTestTag), nullptr);
  EXPECT_EQ(counters.destroyed, 3) << "the data of a tag whose Init failed is freed";
  counters.initSucceeds = true;
  // With Alloc refusing, the tag cannot be made at all and nothing is left allocated.
  counters.allocationFails = true;
  EXPECT_EQ(BaseTag::Alloc(kTestTag), nullptr);
  EXPECT_EQ(object->GetFirstTag(), nullptr);
  EXPECT_EQ(host::LiveAllocations(), before);
}

TEST_F(DocumentTest, ParametersReadTheContainerThenTheDescriptionDefault)
{
  // The process id in the folder name keeps concurrent runs of this test apart.
  const fs::path folder = fs::temp_directory_path() / ("document_test_" + std::to_string(::getpid()));
  fs::create_directories(folder / "res" / "description");
  // Parameter 1000 declares the default 7; parameter 1001 declares a type but no default.
  std::ofstream(folder / "res" / "description" / "Ttest.json")
      << R"({"parameters": [{"id": 1000, "type": "long", "default": 7}, {"id": 1001, "type": "real"}]})";
  // The folder holds res/description/Ttest.json, which matches the description name given at
  // registration.
  host::SetPluginPath(folder.string());
  ASSERT_TRUE(RegisterTagPlugin(kTestTag, String("Test"), 0, CountingTag::Alloc, String("Ttest"), nullptr, 0));
  BaseTag* tag = BaseTag::Alloc(kTestTag);
  ASSERT_NE(tag, nullptr);

  // Starting at 99 makes it visible that each read overwrites the value.
  GeData value(Int32(99));
  // The container has no entry for 1000, so the description default 7 is read; 1001 has no default
  // and reads as 0.0, the zero of its declared type.
  EXPECT_TRUE(tag->GetParameter(DescID(1000), value));
  EXPECT_EQ(value, GeData(Int32(7)));
  EXPECT_TRUE(tag->GetParameter(DescID(1001), value));
  EXPECT_EQ(value, GeData(0.0));
  // Init already wrote 42 at id 1, so the container's value is read even though the description
  // has no such parameter.
  EXPECT_TRUE(tag->GetParameter(DescID(1), value)) << "set by Init";
  EXPECT_EQ(value, GeData(Int32(42)));
  // An id in neither the container nor the description returns false and clears the value to nil
  // instead of leaving the previous 42.
  EXPECT_FALSE(tag->GetParameter(DescID(2000), value));
  EXPECT_TRUE(value.IsNil());
  EXPECT_FALSE(tag->GetParameter(DescID(), value));

  // Only the first level of the id is used, so the value lands at container id 1000, and reading
  // 1000 then gives 3 instead of the default 7.
  EXPECT_TRUE(tag->SetParameter(DescID(DescLevel(1000), DescLevel(5)), GeData(Int32(3))));
  EXPECT_EQ(tag->GetDataInstance()->GetInt32(1000), 3);
  EXPECT_TRUE(tag->GetParameter(DescID(1000), value));
  EXPECT_EQ(value, GeData(Int32(3)));
  EXPECT_FALSE(tag->SetParameter(DescID(), GeData(Int32(1))));

  BaseObject* light = BaseObject::Alloc(Olight);
  // A built-in object whose container lacks the id reports no value.
  EXPECT_FALSE(light->GetParameter(DescID(123456), value)) << "no default for an unknown parameter";
  BaseObject::Free(light);
  BaseTag::Free(tag);
  fs::remove_all(folder);
}

// ---- Clones ----

TEST_F(DocumentTest, CloneCopiesTheSubtreeWithTagsAndGeometryIndependently)
{
  BaseObject* root = TopLevel("Root");
  root->SetRelPos(Vector(1, 2, 3));
  root->SetRelRot(Vector(0.5, 0, 0));
  root->SetRelScale(Vector(2, 2, 2));
  root->GetDataInstance()->SetString(5, String("data"));
  root->SetBit(BIT_ACTIVE);
  root->MakeTag(Tphong);
  // Index 7 is the last point and index 5 the last polygon, so the later checks show that the
  // arrays are copied to their ends.
  PolygonObject* wall = PolygonObject::Alloc(8, 6);
  wall->SetName(String("Wall"));
  wall->GetPointW()[7] = Vector(9, 9, 9);
  wall->GetPolygonW()[5] = CPolygon(4, 5, 6, 7);
  wall->MakeTag(Ttexture);
  wall->MakeTag(Tuvw);
  // Wall becomes root's first child and Second is appended after it, which gives the tree text
  // shown below.
  wall->InsertUnder(root);
  Null("Lamp", wall);
  Null("Second", root);
  LayerObject* layer = LayerObject::Alloc();
  document_->GetLayerObjectRoot()->InsertFirst(layer);
  wall->SetLayerObject(layer);
  // The document as JSON before cloning, to compare with the document that holds the clone
  // instead.
  const std::string original = host::DocumentToJson(document_);

  auto* copy = static_cast<BaseObject*>(root->GetClone(COPYFLAGS::NONE));
  ASSERT_NE(copy, nullptr);
  // The original is taken out but stays allocated until the end of the test, so the document now
  // holds only the copy.
  root->Remove();
  document_->InsertObject(copy, nullptr, nullptr);
  EXPECT_EQ(host::DocumentToJson(document_), original);
  EXPECT_EQ(host::TreeText(document_),
            "Onull \"Root\" tags[5612]\n"
            "  Opolygon \"Wall\" points=8 polys=6 tags[5671,5616]\n"
            "    Onull \"Lamp\"\n"
            "  Onull \"Second\"\n");
  // With COPYFLAGS::NONE the clone keeps the bits, including BIT_ACTIVE.
  EXPECT_TRUE(copy->GetBit(BIT_ACTIVE));
  // The layer is not copied; the cloned Wall links to the same layer object.
  EXPECT_EQ(copy->GetDown()->GetLayerObject(), layer);

  // Changing the copy's geometry and tag name leaves the original's point and tag name untouched,
  // so neither is shared.
  static_cast<PolygonObject*>(copy->GetDown())->GetPointW()[7] = Vector();
  copy->GetFirstTag()->SetName(String("changed"));
  EXPECT_EQ(wall->GetPointR()[7], Vector(9, 9, 9));
  EXPECT_TRUE(root->GetFirstTag()->GetName().IsEmpty());

  // Without hierarchy the clone has no children, yet its tags are copied and belong to the clone,
  // and its geometry is copied in full.
  auto* alone = static_cast<BaseObject*>(wall->GetClone(COPYFLAGS::NO_HIERARCHY | COPYFLAGS::NO_BITS));
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->GetDown(), nullptr);
  EXPECT_EQ(alone->GetTag(Tuvw)->GetObject(), alone);
  EXPECT_EQ(static_cast<PolygonObject*>(alone)->GetPolygonR()[5], CPolygon(4, 5, 6, 7));
  BaseObject::Free(alone);

  // Out of memory at any point: null and nothing left behind.
  const Int64 before = host::LiveAllocations();
  // Each pass lets one more allocation succeed, starting at none, until the clone goes through;
  // every failed pass must return null and leave the live count at before.
  int failures = 0;
  for (Int64 successes = 0;; ++successes)
  {
    host::FailAllocationsAfter(successes);
    auto* attempt = static_cast<BaseObject*>(root->GetClone(COPYFLAGS::NONE));
    // Cleared at once so that freeing the result and counting allocations are not affected.
    host::ClearAllocationFailure();
    if (attempt)
    {
      BaseObject::Free(attempt);
      break;
    }
    ++failures;
    EXPECT_EQ(host::LiveAllocations(), before);
  }
  // Root, Wall, Lamp and Second, their three tags, and Wall's point and polygon arrays make nine
  // allocations, each of which can fail.
  EXPECT_GE(failures, 9) << "every node, tag and geometry array of the subtree";
  // Root was removed from the document, so it is freed here by hand.
  BaseObject::Free(root);
}

// ---- Names ----

TEST_F(DocumentTest, CheckedNamesGetTheFirstFreeNumber)
{
  struct Insert
  {
    const char* name;
    const char* parent;
    Bool checknames;
    const char* expected;
  };
  // Wall is numbered .1 and .2; Wall under Door gets .3, so numbering spans the whole document;
  // without the check the name stays Wall; "Wall.1" becomes "Wall.1.1", a number appended to the
  // full name.
  const Insert inserts[] = {
      {"Wall", nullptr, true, "Wall"},      {"Wall", nullptr, true, "Wall.1"},  {"Wall", nullptr, true, "Wall.2"},
      {"Door", nullptr, true, "Door"},      {"Wall", "Door", true, "Wall.3"},   {"Wall", nullptr, false, "Wall"},
      {"Wall.1", "Door", true, "Wall.1.1"}, {"Window", "Door", true, "Window"},
  };
  BaseObject* last = nullptr;
  for (const Insert& insert : inserts)
  {
    SCOPED_TRACE(insert.expected);
    BaseObject* object = Null(insert.name);
    // Only Door is used as a parent, and SearchObject finds it by name.
    BaseObject* parent = insert.parent ? document_->SearchObject(String(insert.parent)) : nullptr;
    // Top-level objects go after the previous top-level one, keeping list order; objects placed
    // under a parent get a null predecessor and go first.
    document_->InsertObject(object, parent, parent ? nullptr : last, insert.checknames);
    last = parent ? last : object;
    EXPECT_EQ(object->GetName().ToUtf8(), insert.expected);
  }
  // Freeing Wall.1 leaves a gap, and the next checked Wall takes the first free number, 1, instead
  // of 4.
  BaseObject* gap = document_->SearchObject(String("Wall.1"));
  BaseObject::Free(gap);
  BaseObject* filler = Null("Wall");
  document_->InsertObject(filler, nullptr, nullptr, true);
  EXPECT_EQ(filler->GetName().ToUtf8(), "Wall.1");
  // An object moved inside the document does not clash with itself.
  document_->InsertObject(filler, nullptr, last, true);
  EXPECT_EQ(filler->GetName().ToUtf8(), "Wall.1");

  BaseMaterial* glass = BaseMaterial::Alloc(Mmaterial);
  BaseMaterial* secondGlass = BaseMaterial::Alloc(Mmaterial);
  glass->SetName(String("Glass"));
  secondGlass->SetName(String("Glass"));
  document_->InsertMaterial(glass);
  // Inserted after glass, the second material is renamed Glass.1 because Glass is taken.
  document_->InsertMaterial(secondGlass, glass, true);
  EXPECT_EQ(secondGlass->GetName().ToUtf8(), "Glass.1");
  EXPECT_EQ(glass->GetNext(), secondGlass);
  EXPECT_EQ(document_->SearchMaterial(String("Glass.1")), secondGlass);
  EXPECT_EQ(document_->SearchMaterial(String("Stone")), nullptr);
  // An unknown material type gives null.
  EXPECT_EQ(BaseMaterial::Alloc(5702), nullptr);
}

TEST_F(DocumentTest, SelectionAndSearchWalkTheWholeTree)
{
  BaseObject* top = TopLevel("top");
  // inner sits two levels down, under middle under top, so the search must descend.
  BaseObject* inner = Null("inner", Null("middle", top));
  BaseObject* other = TopLevel("other");
  EXPECT_EQ(document_->SearchObject(String("inner")), inner);
  EXPECT_EQ(document_->SearchObject(String("none")), nullptr);
  EXPECT_EQ(document_->GetActiveObject(), nullptr);

  document_->SetActiveObject(inner);
  // After passing 1 with other, the active object is still inner; after passing 2 with inner, it
  // becomes other.
  document_->SetActiveObject(other, 1);
  EXPECT_EQ(document_->GetActiveObject(), inner);
  document_->SetActiveObject(inner, 2);
  EXPECT_EQ(document_->GetActiveObject(), other);
  // Without a mode the call replaces the whole selection, so other loses its active bit.
  document_->SetActiveObject(top);
  EXPECT_EQ(document_->GetActiveObject(), top);
  EXPECT_FALSE(other->GetBit(BIT_ACTIVE));
}

// ---- Links ----

TEST_F(DocumentTest, LinksToFreedNodesReadAsEmpty)
{
  BaseObject* target = TopLevel("target");
  BaseObject* instance = BaseObject::Alloc(Oinstance);
  document_->InsertObject(instance, nullptr, nullptr);
  instance->GetDataInstance()->SetLink(1001, target);
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  document_->InsertMaterial(material);
  BaseTag* texture = instance->MakeTag(Ttexture);
  texture->GetDataInstance()->SetLink(1010, material);
  LayerObject* layer = LayerObject::Alloc();
  document_->GetLayerObjectRoot()->InsertLast(layer);
  instance->SetLayerObject(layer);
  BaseObject* camera = BaseObject::Alloc(Ocamera);
  document_->InsertObject(camera, nullptr, nullptr);
  // A second call keeps the view made by the first.
  document_->ForceCreateBaseDraw();
  BaseDraw* view = document_->GetActiveBaseDraw();
  ASSERT_NE(view, nullptr);
  document_->ForceCreateBaseDraw();
  EXPECT_EQ(document_->GetActiveBaseDraw(), view);
  view->SetSceneCamera(camera);
  // A link held in a GeData apart from any container, to check that such copies also notice the
  // target being freed.
  const GeData copied(static_cast<BaseList2D*>(target));

  EXPECT_EQ(instance->GetDataInstance()->GetLink(1001), target);
  EXPECT_EQ(texture->GetDataInstance()->GetLink(1010), material);
  EXPECT_EQ(instance->GetLayerObject(), layer);
  EXPECT_EQ(view->GetSceneCamera(document_), camera);
  EXPECT_TRUE(view->HasCameraLink());

  BaseObject::Free(target);
  BaseMaterial::Free(material);
  LayerObject::Free(layer);
  BaseObject::Free(camera);
  // A hundred new nodes may reuse the addresses just freed, so a link that kept only an address
  // could now point at a new node.
  for (int i = 0; i < 100; ++i)
    TopLevel("new node, possibly at a freed address");

  // The copy keeps its link type but no longer reaches a node.
  EXPECT_EQ(copied.GetLink(), nullptr);
  EXPECT_EQ(copied.GetType(), DA_ALIASLINK);
  EXPECT_EQ(instance->GetDataInstance()->GetLink(1001), nullptr);
  EXPECT_EQ(texture->GetDataInstance()->GetLink(1010), nullptr);
  EXPECT_EQ(instance->GetLayerObject(), nullptr);
  EXPECT_EQ(view->GetSceneCamera(document_), nullptr);
  EXPECT_FALSE(view->HasCameraLink());
}

// ---- The document list ----

TEST_F(DocumentTest, TheHostAlwaysHasAnActiveDocumentAndKillingOneActivatesItsNeighbour)
{
  // The fresh host starts with one document, named "Untitled 1".
  BaseDocument* untitled = GetActiveDocument();
  ASSERT_NE(untitled, nullptr);
  EXPECT_EQ(untitled->GetDocumentName().GetString().ToUtf8(), "Untitled 1");
  EXPECT_EQ(GetFirstDocument(), untitled);
  EXPECT_EQ(untitled->GetNext(), nullptr);

  BaseDocument* second = BaseDocument::Alloc();
  BaseDocument* third = BaseDocument::Alloc();
  // Insertion appends to the list; inserting an already listed document changes nothing.
  InsertBaseDocument(second);
  InsertBaseDocument(third);
  InsertBaseDocument(second);  // already listed
  EXPECT_EQ(untitled->GetNext(), second);
  EXPECT_EQ(second->GetNext(), third);
  EXPECT_EQ(GetActiveDocument(), untitled);
  // A document not in the list cannot become active and is not linked to the others.
  SetActiveDocument(document_);  // not listed: ignored
  EXPECT_EQ(GetActiveDocument(), untitled);
  EXPECT_EQ(document_->GetNext(), nullptr);

  SetActiveDocument(second);
  EXPECT_EQ(GetActiveDocument(), second);
  // Killing the active document makes the next one active, or the previous one if it was last.
  KillDocument(second);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(GetActiveDocument(), third) << "the next one";
  KillDocument(third);
  EXPECT_EQ(GetActiveDocument(), untitled) << "the one before when there is no next";
  // Once the list is empty and every allocation is gone, asking for the active document makes a
  // new one whose number continues at 2.
  KillDocument(untitled);
  BaseDocument::Free(document_);
  EXPECT_EQ(host::LiveAllocations(), 0);

  BaseDocument* fresh = GetActiveDocument();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetDocumentName().GetString().ToUtf8(), "Untitled 2");
  // Reset restarts the numbering, so the new document is "Untitled 1" again.
  host::Reset();
  EXPECT_EQ(GetActiveDocument()->GetDocumentName().GetString().ToUtf8(), "Untitled 1");
}
}  // namespace
