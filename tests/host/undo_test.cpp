// Undo as a user sees it: after an import, a clean, a sort or a move, DoUndo brings the
// document back exactly (compared through its document file), and DoRedo repeats the change.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
class UndoTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    // SetUp stops on this assertion when the document cannot be allocated, so BuildScene never
    // runs on a null document.
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
    BuildScene();
  }
  void TearDown() override
  {
    // The document and everything in it is freed while the host is still set up, because
    // FreshHost::TearDown runs only after this.
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  // A      (null, phong tag)
  //   B    (polygon object, UVW tag, texture tag linking Brick, on layer Walls)
  //     C  (light)
  //   D    (null)
  // E      (instance linking B)
  void BuildScene()
  {
    // The material is kept in brick_ so that tests can compare the texture tag's link against it;
    // a test that frees the material must not use the pointer afterwards.
    brick_ = BaseMaterial::Alloc(Mmaterial);
    brick_->SetName(String("Brick"));
    document_->InsertMaterial(brick_);
    LayerObject* walls = LayerObject::Alloc();
    walls->SetName(String("Walls"));
    document_->GetLayerObjectRoot()->InsertLast(walls);

    BaseObject* a = Object(Onull, "A", nullptr);
    a->MakeTag(Tphong);
    PolygonObject* b = PolygonObject::Alloc(8, 6);
    b->SetName(String("B"));
    // One known point and one known polygon make the mesh data part of the document file, so a
    // change step that loses the mesh shows up in the File() comparison.
    b->GetPointW()[3] = Vector(1, 2, 3);
    b->GetPolygonW()[2] = CPolygon(0, 1, 2, 3);
    b->SetLayerObject(walls);
    b->InsertUnder(a);
    // Link 1010 of the texture tag names Brick; the deletion and material tests read this same
    // entry back after undo.
    b->MakeTag(Ttexture)->GetDataInstance()->SetLink(1010, brick_);
    b->MakeTag(Tuvw);
    Object(Olight, "C", b);
    // D is first appended under A and then moved after B; since B is A's only other child, D ends
    // up as A's second child either way.
    Object(Onull, "D", a)->InsertAfter(b);
    BaseObject* e = Object(Oinstance, "E", nullptr);
    // E is made at the top level and then moved behind A, giving the top-level order A, E.
    e->InsertAfter(a);
    // Entry 1001 of the instance links to B, and the deletion test checks that this link finds B
    // again after undo.
    e->GetDataInstance()->SetLink(1001, b);
  }

  // Object allocates and names a node, then appends it as the last child of parent, or puts it at
  // the document's top level when parent is null.
  BaseObject* Object(Int32 type, const char* name, BaseObject* parent)
  {
    BaseObject* object = BaseObject::Alloc(type);
    object->SetName(String(name));
    if (parent)
      object->InsertUnderLast(parent);
    else
      document_->InsertObject(object, nullptr, nullptr);
    return object;
  }

  BaseObject* Find(const char* name) const { return document_->SearchObject(String(name)); }
  // The document's JSON text is what "brought back exactly" means in these tests: two states are
  // equal when their files are equal.
  std::string File() const { return host::DocumentToJson(document_); }

  BaseDocument* document_ = nullptr;
  BaseMaterial* brick_ = nullptr;
};

// Children joins the names of parent's direct children in order with commas, for example
// "c1,c2,c3", and returns an empty string when there are none.
std::string Children(const BaseObject* parent)
{
  std::string names;
  for (const BaseObject* child = parent->GetDown(); child; child = child->GetNext())
    names += (names.empty() ? "" : ",") + child->GetName().ToUtf8();
  return names;
}

// One outer group holds NEWOBJ steps, a nested group of CHANGE steps, and nodes freed without a
// step of their own; one DoUndo must return to the file before the group and one DoRedo to the
// file after it.
TEST_F(UndoTest, ImportGroupIsUndoneCompletelyAndRedone)
{
  const std::string before = File();

  ASSERT_TRUE(document_->StartUndo());
  BaseObject* root = Object(Onull, "Import", nullptr);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, root));
  BaseObject* empty = Object(Onull, "Empty group", root);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, empty));
  BaseObject* story = Object(Onull, "Story", root);
  // Story and Slab get no step of their own; because they sit under root, which has a NEWOBJ step,
  // the comparison with before expects them to leave together with root.
  PolygonObject* slab = PolygonObject::Alloc(4, 1);
  slab->SetName(String("Slab"));
  slab->InsertUnder(story);
  slab->MakeTag(Tphong);
  BaseMaterial* concrete = BaseMaterial::Alloc(Mmaterial);
  concrete->SetName(String("Concrete"));
  document_->InsertMaterial(concrete);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, concrete));
  LayerObject* storyLayer = LayerObject::Alloc();
  // The layer is put at the front of the layer list and recorded before Slab is assigned to it, so
  // undo has to take away both the layer and the assignment.
  document_->GetLayerObjectRoot()->InsertFirst(storyLayer);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, storyLayer));
  slab->SetLayerObject(storyLayer);

  ASSERT_TRUE(document_->StartUndo());  // a nested group joins the open one
  BaseObject* existing = Find("A");
  // The CHANGE step is recorded before the name, position, data entry and new tag are changed, so
  // the step holds A as it was before all four changes.
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, existing));
  existing->SetName(String("A (updated)"));
  existing->SetRelPos(Vector(10, 0, 0));
  existing->GetDataInstance()->SetInt32(7, 1);
  existing->MakeTag(Ttexture)->GetDataInstance()->SetLink(1010, concrete);
  auto* mesh = static_cast<PolygonObject*>(Find("B"));
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, mesh));
  // ResizeObject takes B from 8 points and 6 polygons down to 2 and 0; undo has to bring back all
  // 8 points, including point 3 at (1, 2, 3).
  ASSERT_TRUE(mesh->ResizeObject(2, 0));
  // This closes only the nested group: the outer group stays open, and the count of 1 below shows
  // that both groups became a single group.
  EXPECT_TRUE(document_->EndUndo());

  BaseObject* temporary = Object(Onull, "Temporary", root);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, temporary));
  // The import's own clean-up frees nodes without steps of their own.
  BaseObject::Free(empty);
  BaseObject::Free(temporary);
  EXPECT_TRUE(document_->EndUndo());
  const std::string after = File();
  EXPECT_EQ(document_->GetUndoGroupCount(), 1);

  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(File(), before);
  EXPECT_EQ(document_->GetUndoGroupCount(), 0);
  // With the only group undone nothing is left to undo, and after the redo below nothing is left
  // to redo.
  EXPECT_FALSE(document_->DoUndo());
  ASSERT_TRUE(document_->DoRedo());
  EXPECT_EQ(File(), after);
  EXPECT_FALSE(document_->DoRedo());
  // A second undo after the redo must reach the same file again, so the redo has to leave the
  // history as usable as the first undo left it.
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(File(), before);
}

// A delete case lists objects to remove one by one within one group, each with a DELETEOBJ step
// recorded just before it is freed.
struct DeleteCase
{
  const char* name;
  std::vector<const char*> deleted;  // in the order the command deletes them
};

TEST_F(UndoTest, DeletedObjectsComeBackInTheirPlaceWithSubtreeTagsAndLinks)
{
  // Each case deletes in a different order: children before their parents, a parent with its whole
  // subtree followed by E (which links into that subtree), two siblings taken from the middle, and
  // a single leaf.
  const DeleteCase cases[] = {
      {"children first", {"C", "B", "D", "A"}},
      {"parent first", {"A", "E"}},
      {"siblings from the middle", {"D", "B"}},
      {"a leaf", {"C"}},
  };
  const std::string before = File();
  for (const DeleteCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(document_->StartUndo());
    for (const char* name : c.deleted)
    {
      BaseObject* object = Find(name);
      ASSERT_NE(object, nullptr);
      EXPECT_TRUE(document_->AddUndo(UNDOTYPE::DELETEOBJ, object));
      // The node is freed right after its step, so the step has to hold everything needed to
      // rebuild the object in its place.
      BaseObject::Free(object);
    }
    EXPECT_TRUE(document_->EndUndo());
    const std::string after = File();
    // Only the first deleted name is checked; in the parent-first case the later names belong to
    // nodes already freed as part of A's subtree.
    EXPECT_EQ(Find(c.deleted.front()), nullptr);

    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(File(), before);
    // Links that named the deleted objects find the copies that came back.
    EXPECT_EQ(Find("E")->GetDataInstance()->GetLink(1001), Find("B"));
    EXPECT_EQ(Find("B")->GetTag(Ttexture)->GetDataInstance()->GetLink(1010), brick_);
    // The case ends with a redo and a second undo, leaving the document at before so the next case
    // starts from the same scene.
    ASSERT_TRUE(document_->DoRedo());
    EXPECT_EQ(File(), after);
    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(File(), before);
  }
}

// record chooses the nodes that get CHANGE steps, change edits the tree, and the two strings are
// the children expected under P and under Q once the change is made.
struct ChangeCase
{
  const char* name;
  std::function<void(BaseDocument*, BaseObject* parent, BaseObject* other)> record;
  std::function<void(BaseObject* parent, BaseObject* other)> change;
  const char* changedChildren;
  const char* changedOtherChildren;
};

TEST_F(UndoTest, ChangeStepsRestoreStatePlaceAndChildOrder)
{
  // recordChildren gives each child of parent its own CHANGE step, in the current child order.
  auto recordChildren = [](BaseDocument* document, BaseObject* parent) {
    for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
      EXPECT_TRUE(document->AddUndo(UNDOTYPE::CHANGE, child));
  };
  // reverse first collects the children, because moving a child breaks the GetNext walk; it then
  // puts each child at the front in turn, so c1..c5 becomes c5,c4,c3,c2,c1, and it renames P as
  // well.
  auto reverse = [](BaseObject* parent, BaseObject*) {
    std::vector<BaseObject*> children;
    for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
      children.push_back(child);
    for (BaseObject* child : children)
      child->InsertUnder(parent);
    parent->SetName(String("P (sorted)"));
  };
  // The sort cases differ only in whether P's step comes before, after, or without the children's
  // steps; the move case records only c2, P's second child, and moves it under Q, leaving
  // "c1,c3,c4,c5" and "c2".
  const ChangeCase cases[] = {
      {"sort, parent recorded first",
       [&](BaseDocument* d, BaseObject* p, BaseObject*) {
         EXPECT_TRUE(d->AddUndo(UNDOTYPE::CHANGE, p));
         recordChildren(d, p);
       },
       reverse, "c5,c4,c3,c2,c1", ""},
      {"sort, parent recorded last",
       [&](BaseDocument* d, BaseObject* p, BaseObject*) {
         recordChildren(d, p);
         EXPECT_TRUE(d->AddUndo(UNDOTYPE::CHANGE, p));
       },
       reverse, "c5,c4,c3,c2,c1", ""},
      {"sort, parent only", [](BaseDocument* d, BaseObject* p, BaseObject*) { d->AddUndo(UNDOTYPE::CHANGE, p); },
       reverse, "c5,c4,c3,c2,c1", ""},
      {"move to another parent",
       [](BaseDocument* d, BaseObject* p, BaseObject*) { d->AddUndo(UNDOTYPE::CHANGE, p->GetDown()->GetNext()); },
       [](BaseObject* p, BaseObject* other) { p->GetDown()->GetNext()->InsertUnder(other); }, "c1,c3,c4,c5", "c2"},
      {"small change keeps the order",
       [](BaseDocument* d, BaseObject* p, BaseObject*) { d->AddUndo(UNDOTYPE::CHANGE_SMALL, p); },
       [](BaseObject* p, BaseObject*) {
         p->GetDataInstance()->SetString(1, String("x"));
         p->SetRelScale(Vector(3, 3, 3));
       },
       "c1,c2,c3,c4,c5", ""},
  };
  // P gets five null children c1 to c5 in order, and Q starts empty; every case starts from this
  // tree.
  BaseObject* parent = Object(Onull, "P", nullptr);
  BaseObject* other = Object(Onull, "Q", nullptr);
  for (const char* name : {"c1", "c2", "c3", "c4", "c5"})
    Object(Onull, name, parent);
  const std::string before = File();
  for (const ChangeCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(document_->StartUndo());
    c.record(document_, parent, other);
    c.change(parent, other);
    EXPECT_TRUE(document_->EndUndo());
    const std::string after = File();
    EXPECT_EQ(Children(parent), c.changedChildren);
    EXPECT_EQ(Children(other), c.changedOtherChildren);

    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(File(), before);
    ASSERT_TRUE(document_->DoRedo());
    EXPECT_EQ(File(), after);
    ASSERT_TRUE(document_->DoUndo());
    // After the final undo P again holds c1 to c5, so the next case starts from the same order.
    EXPECT_EQ(Children(parent), "c1,c2,c3,c4,c5");
  }
}

TEST_F(UndoTest, ChangedTagsComeBackAndKeepTheirIdentity)
{
  BaseObject* object = Find("B");
  BaseTag* texture = object->GetTag(Ttexture);
  // A link to the texture tag taken before the change shows whether the tag brought back by undo
  // is the one this link names.
  const GeData linkToTexture(static_cast<BaseList2D*>(texture));
  const std::string before = File();

  ASSERT_TRUE(document_->StartUndo());
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, texture));
  texture->GetDataInstance()->SetInt32(5, 99);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, object));
  // A CHANGE step on B was recorded before its tags were changed, so undoing it has to bring back
  // the removed texture tag and take away the added phong tag.
  object->MakeTag(Tphong);
  object->KillTag(Ttexture);  // freed without a step of its own
  EXPECT_TRUE(document_->EndUndo());
  const std::string after = File();

  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(File(), before);
  // The old link must resolve to the tag now on B; an equal copy reached by a different link would
  // fail this check.
  EXPECT_EQ(linkToTexture.GetLink(), object->GetTag(Ttexture));
  ASSERT_TRUE(document_->DoRedo());
  EXPECT_EQ(File(), after);
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(File(), before);
}

TEST_F(UndoTest, TagsAndMaterialsComeBackInTheirPlace)
{
  BaseObject* b = Find("B");
  const std::string before = File();

  ASSERT_TRUE(document_->StartUndo());
  // The new phong tag is placed after B's first tag rather than at an end, so undo has to remove
  // it from the middle of the tag list.
  BaseTag* added = b->MakeTag(Tphong, b->GetFirstTag());
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, added));
  BaseTag* uvw = b->GetTag(Tuvw);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::DELETEOBJ, uvw));
  BaseTag::Free(uvw);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::DELETEOBJ, brick_));
  // After this brick_ no longer points to a live material, which is why the checks below look the
  // material up by name.
  BaseMaterial::Free(brick_);
  EXPECT_TRUE(document_->EndUndo());
  const std::string after = File();
  // Once the material is freed, the texture tag's link 1010 reads as null.
  EXPECT_EQ(b->GetTag(Ttexture)->GetDataInstance()->GetLink(1010), nullptr);

  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(File(), before);
  // After undo the link must resolve to the material that came back, found here by its name
  // "Brick".
  EXPECT_EQ(b->GetTag(Ttexture)->GetDataInstance()->GetLink(1010), document_->SearchMaterial(String("Brick")));
  ASSERT_TRUE(document_->DoRedo());
  EXPECT_EQ(File(), after);
}

TEST_F(UndoTest, StepsNeedAnOpenGroupAndAUsableNode)
{
  BaseObject* a = Find("A");
  // The address of a plain integer is passed below as a node that is not a node at all.
  Int32 notANode = 0;
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::CHANGE, a)) << "outside a group";
  EXPECT_FALSE(document_->EndUndo());
  EXPECT_FALSE(document_->DoUndo());
  EXPECT_FALSE(document_->DoRedo());

  ASSERT_TRUE(document_->StartUndo());
  EXPECT_TRUE(document_->IsUndoGroupOpen());
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::CHANGE, nullptr));
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::CHANGE, &notANode));
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::NONE, a));
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::CHANGE, document_));
  // From here on every allocation fails: the DELETEOBJ step needs a copy of A and is refused, and
  // so is the CHANGE step.
  host::FailAllocationsAfter(0);
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::DELETEOBJ, a)) << "the copy cannot be made";
  EXPECT_FALSE(document_->AddUndo(UNDOTYPE::CHANGE, a));
  host::ClearAllocationFailure();
  EXPECT_TRUE(document_->EndUndo());
  EXPECT_FALSE(document_->IsUndoGroupOpen());
  // Every step in this group was refused, so closing it leaves the group count at 0.
  EXPECT_EQ(document_->GetUndoGroupCount(), 0) << "a group without steps is dropped";

  ASSERT_TRUE(document_->StartUndo());
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, a));
  a->SetName(String("renamed"));
  // Undo is refused while a group is open; once the group is closed, the rename is undone and A
  // gets its old name back.
  EXPECT_FALSE(document_->DoUndo()) << "not while a group is open";
  EXPECT_TRUE(document_->EndUndo());
  EXPECT_EQ(document_->GetUndoGroupCount(), 1);
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(a->GetName().ToUtf8(), "A");
}

TEST_F(UndoTest, ANewGroupAfterAnUndoDropsTheRedoHistoryAndWhatItKept)
{
  ASSERT_TRUE(document_->StartUndo());
  BaseObject* first = Object(Onull, "First", nullptr);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, first));
  EXPECT_TRUE(document_->EndUndo());
  // linkToFirst names First directly, so it shows whether the node is still alive after undo and
  // after the redo history is dropped.
  const GeData linkToFirst(static_cast<BaseList2D*>(first));
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(Find("First"), nullptr);
  EXPECT_EQ(linkToFirst.GetLink(), first) << "kept for redo";
  // After undo First is out of the document but still allocated, because the redo history keeps
  // it.
  EXPECT_EQ(first->GetDocument(), nullptr);

  ASSERT_TRUE(document_->StartUndo());
  // Opening a group drops nothing by itself; the redo history is freed only once the new group has
  // a step and is closed.
  EXPECT_EQ(linkToFirst.GetLink(), first) << "an empty group drops nothing";
  BaseObject* second = Object(Onull, "Second", nullptr);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, second));
  EXPECT_TRUE(document_->EndUndo());
  EXPECT_EQ(linkToFirst.GetLink(), nullptr) << "freed with the redo history";
  EXPECT_FALSE(document_->DoRedo());
  // Only the group for Second is left to undo; First's group went with the redo history.
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(Find("Second"), nullptr);
}

TEST_F(UndoTest, StepsWhoseNodesOrPlacesWereFreedAreDropped)
{
  BaseObject* a = Find("A");
  BaseObject* c = Find("C");
  ASSERT_TRUE(document_->StartUndo());
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::DELETEOBJ, c));
  // C is deleted with a step while its parent B is still under A.
  BaseObject::Free(c);
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, a));
  a->SetName(String("gone"));
  BaseObject* b = Find("B");
  b->InsertAfter(a);
  // B is moved to the top level and then A is freed without a step, so A's CHANGE step points to a
  // freed node and is dropped, while C's step can still go back under B.
  BaseObject::Free(a);  // C's parent B survives; A goes without a step
  EXPECT_TRUE(document_->EndUndo());

  ASSERT_TRUE(document_->DoUndo());
  // What comes back is B at the top level with C restored under it, followed by E; A and its child
  // D do not come back.
  EXPECT_EQ(host::TreeText(document_),
            "Opolygon \"B\" points=8 polys=6 tags[5671,5616]\n"
            "  Olight \"C\"\n"
            "Oinstance \"E\"\n");
  ASSERT_TRUE(document_->DoRedo());
  EXPECT_EQ(Find("C"), nullptr);

  // A deletion whose parent was freed later has nowhere to go back to.
  BaseObject* d = Object(Onull, "D2", b);
  ASSERT_TRUE(document_->StartUndo());
  EXPECT_TRUE(document_->AddUndo(UNDOTYPE::DELETEOBJ, d));
  BaseObject::Free(d);
  EXPECT_TRUE(document_->EndUndo());
  // B, the place D2 would go back to, is freed after the group is closed and outside any group, so
  // undoing D2's deletion has no parent to use and D2 stays gone.
  BaseObject::Free(b);
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(host::TreeText(document_), "Oinstance \"E\"\n");
}
}  // namespace

namespace
{
// Flushing drops groups without undoing them: the newest alone (the redo history with it),
// or all of them; the document stays as it is and what the groups kept is freed.
TEST_F(UndoTest, FlushingDropsTheNewestGroupOrEveryGroupWithoutUndoingThem)
{
  // Each call makes one closed group with a single NEWOBJ step for a new top-level null.
  const auto group = [this](const char* name) {
    EXPECT_TRUE(document_->StartUndo());
    BaseObject* object = Object(Onull, name, nullptr);
    EXPECT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, object));
    EXPECT_TRUE(document_->EndUndo());
  };
  group("First");
  group("Second");
  group("Third");
  // After this undo Third is on the redo history, and First and Second are the groups left to
  // undo.
  ASSERT_TRUE(document_->DoUndo());
  const std::string undone = File();

  // Flushing with true drops the newest undoable group, Second's, along with the redo history, and
  // leaves First's group as the only one.
  document_->FlushUndoBuffer(true);
  EXPECT_EQ(File(), undone) << "nothing undone by a flush";
  EXPECT_EQ(document_->GetUndoGroupCount(), 1);
  EXPECT_FALSE(document_->DoRedo()) << "the redo history went with it";
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(Find("First"), nullptr);
  // Second stays in the document because its group was dropped and never undone.
  EXPECT_NE(Find("Second"), nullptr);

  group("Fourth");
  // Flushing without an argument drops every group, and Fourth stays in the document.
  document_->FlushUndoBuffer();
  EXPECT_EQ(document_->GetUndoGroupCount(), 0);
  EXPECT_FALSE(document_->DoUndo());
  EXPECT_NE(Find("Fourth"), nullptr);
}
}  // namespace
