// The built-in tags with data of their own: a texture tag's placement and material, a UVW
// tag's coordinates that follow the polygons of their object, and phong tags.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// Each test gets a fresh host and its own document. TearDown frees the document, and the objects
// inserted into it are left to it.
class TagsTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
  }
  void TearDown() override
  {
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  // A polygon object in the document with `polygons` polygons and a UVW tag for them whose
  // entry i has the corners (i, 0, 0), (0, i, 0), (0, 0, i), (i, i, i).
  PolygonObject* MeshWithUvw(Int32 polygons)
  {
    // 4 points and `polygons` polygons. The UVW tag gets the same count, so entry i belongs to
    // polygon i, and it is filled before it is attached.
    PolygonObject* mesh = PolygonObject::Alloc(4, polygons);
    document_->InsertObject(mesh, nullptr, nullptr);
    UVWTag* uvw = UVWTag::Alloc(polygons);
    for (Int32 i = 0; i < polygons; ++i)
      EXPECT_TRUE(uvw->SetSlow(i, Entry(i)));
    mesh->InsertTag(uvw);
    return mesh;
  }

  // Entry(0) is all zeros, the same as a default UVWStruct, so tests use indices above 0 to tell a
  // written entry from an empty one.
  static UVWStruct Entry(Int32 i)
  {
    const Float f = Float(i);
    return {Vector(f, 0, 0), Vector(0, f, 0), Vector(0, 0, f), Vector(f)};
  }

  BaseDocument* document_ = nullptr;
};

UVWTag* UvwOf(BaseObject* object)
{
  // The cast is unchecked; it is used only on objects given a UVW tag. GetTag with a second
  // argument reaches later UVW tags.
  return static_cast<UVWTag*>(object->GetTag(Tuvw));
}

// ---- Texture tags ----

TEST_F(TagsTest, TextureTagsKeepPlacementAndMaterialThroughCopiesAndLoseAFreedMaterial)
{
  BaseObject* object = BaseObject::Alloc(Onull);
  document_->InsertObject(object, nullptr, nullptr);
  // dynamic_cast checks that MakeTag creates the TextureTag subclass, not a plain BaseTag.
  auto* tag = dynamic_cast<TextureTag*>(object->MakeTag(Ttexture));
  ASSERT_NE(tag, nullptr) << "MakeTag makes the texture tag class";
  EXPECT_EQ(tag->GetScale(), Vector(1.0));
  EXPECT_EQ(tag->GetPos(), Vector());
  EXPECT_EQ(tag->GetRot(), Vector());
  EXPECT_EQ(tag->GetMaterial(), nullptr);

  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  document_->InsertMaterial(material);
  tag->SetMaterial(material);
  tag->SetPos(Vector(1, 2, 3));
  tag->SetScale(Vector(0.5, 1, 2));
  tag->SetRot(Vector(0, 0, -0.25));
  // Offsets and projection are set as parameters, and the copy must carry them in its data
  // container.
  tag->SetParameter(DescID(TEXTURETAG_OFFSETX), GeData(Float(-2.5)));
  tag->SetParameter(DescID(TEXTURETAG_OFFSETY), GeData(Float(3.0)));
  tag->SetParameter(DescID(TEXTURETAG_PROJECTION), GeData(Int32(6)));
  EXPECT_EQ(tag->GetMaterial(), material);
  // The material is held as a link in the data container, so GetMaterial and the container agree.
  EXPECT_EQ(tag->GetDataInstance()->GetLink(TEXTURETAG_MATERIAL), material);

  auto* copy = dynamic_cast<TextureTag*>(static_cast<BaseTag*>(tag->GetClone(COPYFLAGS::NONE)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetMaterial(), material);
  EXPECT_EQ(copy->GetPos(), Vector(1, 2, 3));
  EXPECT_EQ(copy->GetScale(), Vector(0.5, 1, 2));
  EXPECT_EQ(copy->GetRot(), Vector(0, 0, -0.25));
  EXPECT_EQ(copy->GetDataInstance()->GetFloat(TEXTURETAG_OFFSETX), -2.5);
  EXPECT_EQ(copy->GetDataInstance()->GetFloat(TEXTURETAG_OFFSETY), 3.0);
  EXPECT_EQ(copy->GetDataInstance()->GetInt32(TEXTURETAG_PROJECTION), 6);

  BaseMaterial::Free(material);
  // Freeing the material clears the link in both the tag and its copy, so neither holds a pointer
  // to freed memory.
  EXPECT_EQ(tag->GetMaterial(), nullptr);
  EXPECT_EQ(copy->GetMaterial(), nullptr);
  BaseMaterial* other = BaseMaterial::Alloc(Mmaterial);
  document_->InsertMaterial(other);
  // A material allocated after the free must not be reported in place of the old one, even if it
  // reuses the same memory.
  EXPECT_EQ(tag->GetMaterial(), nullptr) << "a new material never takes a freed one's place";
  BaseTag* loose = copy;
  BaseTag::Free(loose);
  // A tag allocated by type id is also the TextureTag subclass.
  EXPECT_NE(dynamic_cast<TextureTag*>(loose = BaseTag::Alloc(Ttexture)), nullptr);
  BaseTag::Free(loose);
}

TEST_F(TagsTest, UndoingAChangeOfATagRestoresItsData)
{
  PolygonObject* mesh = MeshWithUvw(2);
  auto* texture = static_cast<TextureTag*>(mesh->MakeTag(Ttexture));
  texture->SetScale(Vector(2.0));
  UVWTag* uvw = UvwOf(mesh);

  // Both tags are recorded before they change, and EndUndo closes the step, so one DoUndo reverts
  // the scale, the entry and the resize together.
  ASSERT_TRUE(document_->StartUndo());
  ASSERT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, texture));
  ASSERT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, uvw));
  texture->SetScale(Vector(3.0));
  EXPECT_TRUE(uvw->SetSlow(1, Entry(7)));
  ASSERT_TRUE(uvw->Resize(3));
  ASSERT_TRUE(document_->EndUndo());

  ASSERT_TRUE(document_->DoUndo());
  // The tags are looked up again, so the checks hold whether undo restores them in place or puts
  // new tag objects there.
  texture = static_cast<TextureTag*>(mesh->GetTag(Ttexture));
  uvw = UvwOf(mesh);
  EXPECT_EQ(texture->GetScale(), Vector(2.0));
  ASSERT_EQ(uvw->GetDataCount(), 2);
  EXPECT_EQ(uvw->GetSlow(1), Entry(1));
  ASSERT_TRUE(document_->DoRedo());
  EXPECT_EQ(static_cast<TextureTag*>(mesh->GetTag(Ttexture))->GetScale(), Vector(3.0));
  EXPECT_EQ(UvwOf(mesh)->GetDataCount(), 3);
  EXPECT_EQ(UvwOf(mesh)->GetSlow(1), Entry(7));
}

// ---- UVW tags ----

// A tag keeps its values no larger than they need; a value that needs more (double precision,
// a w other than +0) widens the whole tag, and every value written reads back bit for bit,
// through resizing and copying too. Without memory for the widening the write fails and the
// tag stays as it was.
TEST_F(TagsTest, UvwTagsGiveEveryValueBackBitForBit)
{
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  const Float inf = std::numeric_limits<Float>::infinity();
  // Each corner needs more than the narrow form. 0.1, 1e300 and 1e-300 need double precision; -0.0
  // and 2.0 are a w other than +0; NaN and the infinities must come back exactly.
  const Vector wide[] = {Vector(0.1, 0.5, 0.0), Vector(0.5, 0.5, -0.0), Vector(0.5, 0.5, 2.0),
                         Vector(1e300, 0.0, 0.0), Vector(nan, 1e-300, 0.0), Vector(inf, -inf, 0.0)};
  // Raw 64-bit patterns are compared, so -0.0 differs from 0.0 and a NaN equals itself, which ==
  // on Float would not show.
  const auto sameBits = [](const UVWStruct& a, const UVWStruct& b) {
    const Vector* x[] = {&a.a, &a.b, &a.c, &a.d};
    const Vector* y[] = {&b.a, &b.b, &b.c, &b.d};
    for (Int32 c = 0; c < 4; ++c)
    {
      for (Float Vector::*axis : {&Vector::x, &Vector::y, &Vector::z})
      {
        if (std::bit_cast<UInt64>(x[c]->*axis) != std::bit_cast<UInt64>(y[c]->*axis))
          return false;
      }
    }
    return true;
  };
  const UVWStruct plain{Vector(0.25, -0.5, 0), Vector(1, 0, 0), Vector(1, -1, 0), Vector(0, -1, 0)};
  for (const Vector& corner : wide)
  {
    UVWTag* uvw = UVWTag::Alloc(3);
    ASSERT_NE(uvw, nullptr);
    ASSERT_TRUE(uvw->SetSlow(0, plain));
    const UVWStruct entry{plain.a, corner, plain.c, corner};

    // Writing a wide entry needs the tag to widen, which needs memory, so the write fails and slot
    // 1 still reads as zero.
    host::FailAllocationsAfter(0);
    EXPECT_FALSE(uvw->SetSlow(1, entry)) << corner.x << " " << corner.y << " " << corner.z;
    host::ClearAllocationFailure();
    EXPECT_TRUE(sameBits(uvw->GetSlow(1), UVWStruct()));

    ASSERT_TRUE(uvw->SetSlow(1, entry));
    EXPECT_TRUE(uvw->SetSlow(2, plain)) << "a widened tag takes narrow values";
    // Growing to 4 keeps the widened values and adds a zero entry at index 3.
    ASSERT_TRUE(uvw->Resize(4));
    for (Int32 i = 0; i < 4; ++i)
    {
      const UVWStruct expected = i == 1 ? entry : (i == 3 ? UVWStruct() : plain);
      EXPECT_TRUE(sameBits(uvw->GetSlow(i), expected)) << i << " with " << corner.x << " " << corner.z;
    }
    BaseTag* tag = uvw;
    BaseTag::Free(tag);
  }
}

TEST_F(TagsTest, UvwTagsHoldOneEntryPerPolygonAndIgnoreIndicesOutside)
{
  // A negative size is refused with null.
  EXPECT_EQ(UVWTag::Alloc(-1), nullptr);
  UVWTag* uvw = UVWTag::Alloc(3);
  ASSERT_NE(uvw, nullptr);
  EXPECT_EQ(uvw->GetType(), Tuvw);
  ASSERT_EQ(uvw->GetDataCount(), 3);
  EXPECT_EQ(uvw->GetSlow(2), UVWStruct());
  EXPECT_TRUE(uvw->SetSlow(0, Entry(5)));
  EXPECT_TRUE(uvw->SetSlow(2, Entry(6)));
  // Writes outside [0, count) report success but store nothing, and reads there give a zero entry.
  for (Int32 outside : {-1, 3, LIMIT_MAX_INT32})
  {
    EXPECT_TRUE(uvw->SetSlow(outside, Entry(9)));
    EXPECT_EQ(uvw->GetSlow(outside), UVWStruct()) << outside;
  }
  EXPECT_EQ(uvw->GetSlow(0), Entry(5));

  EXPECT_TRUE(uvw->Resize(5));
  EXPECT_EQ(uvw->GetSlow(2), Entry(6));
  EXPECT_EQ(uvw->GetSlow(4), UVWStruct());
  // Shrinking to 1 drops entries, so index 1 now lies outside and reads as zero.
  EXPECT_TRUE(uvw->Resize(1));
  EXPECT_EQ(uvw->GetSlow(0), Entry(5));
  EXPECT_EQ(uvw->GetSlow(1), UVWStruct());
  // A negative size fails and keeps the count at 1.
  EXPECT_FALSE(uvw->Resize(-1));
  EXPECT_EQ(uvw->GetDataCount(), 1);
  EXPECT_TRUE(uvw->Resize(0));
  EXPECT_EQ(uvw->GetSlow(0), UVWStruct());
  BaseTag* tag = uvw;
  BaseTag::Free(tag);

  PolygonObject* mesh = PolygonObject::Alloc(4, 2);
  document_->InsertObject(mesh, nullptr, nullptr);
  // Even on a mesh with 2 polygons, a UVW tag made through MakeTag starts with 0 entries.
  auto* made = dynamic_cast<UVWTag*>(mesh->MakeTag(Tuvw));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetDataCount(), 0) << "made through MakeTag, the caller sizes it";
}

TEST_F(TagsTest, UvwTagsFollowTheirObjectsPolygonsAndCopies)
{
  PolygonObject* mesh = MeshWithUvw(3);
  // A second, empty UVW tag goes after the first; GetTag(Tuvw, 1) finds it.
  mesh->InsertTag(UVWTag::Alloc(0), mesh->GetLastTag());
  UVWTag* empty = static_cast<UVWTag*>(mesh->GetTag(Tuvw, 1));

  // Resizing the object resizes every UVW tag. Growing to 5 keeps entries 0 to 2 and zeroes the
  // new ones, and shrinking to 2 drops the rest.
  ASSERT_TRUE(mesh->ResizeObject(4, 5));
  EXPECT_EQ(UvwOf(mesh)->GetDataCount(), 5);
  EXPECT_EQ(UvwOf(mesh)->GetSlow(2), Entry(2));
  EXPECT_EQ(UvwOf(mesh)->GetSlow(4), UVWStruct()) << "new polygons get zero coordinates";
  EXPECT_EQ(empty->GetDataCount(), 5) << "every UVW tag follows";
  ASSERT_TRUE(mesh->ResizeObject(4, 2));
  EXPECT_EQ(UvwOf(mesh)->GetDataCount(), 2);
  EXPECT_EQ(UvwOf(mesh)->GetSlow(1), Entry(1));

  // The clone gets its own UVW store, so the write to the original afterwards leaves the copy's
  // entry 1 at Entry(1).
  auto* copy = static_cast<PolygonObject*>(mesh->GetClone(COPYFLAGS::NONE));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(UvwOf(mesh)->SetSlow(1, Entry(8)));
  ASSERT_EQ(UvwOf(copy)->GetDataCount(), 2);
  EXPECT_EQ(UvwOf(copy)->GetSlow(1), Entry(1)) << "the copy has its own coordinates";
  BaseObject* copied = copy;
  BaseObject::Free(copied);
}

TEST_F(TagsTest, AFailedResizeLeavesGeometryAndEveryUvwTagAsTheyWere)
{
  PolygonObject* mesh = MeshWithUvw(3);
  mesh->InsertTag(UVWTag::Alloc(3), mesh->GetLastTag());
  // Allowing 0, 1, 2 and so on successful allocations moves the failure through each allocation of
  // ResizeObject until one attempt succeeds. Each failed attempt must give back what it took and
  // leave the points, polygons and both UVW tags at 3.
  const int failures = [&] {
    int failed = 0;
    for (Int64 successes = 0; failed < 100; ++successes)
    {
      const Int64 before = host::LiveAllocations();
      host::FailAllocationsAfter(successes);
      const Bool resized = mesh->ResizeObject(6, 6);
      host::ClearAllocationFailure();
      if (resized)
        break;
      ++failed;
      EXPECT_EQ(host::LiveAllocations(), before);
      EXPECT_EQ(mesh->GetPolygonCount(), 3);
      EXPECT_EQ(UvwOf(mesh)->GetDataCount(), 3);
      EXPECT_EQ(static_cast<UVWTag*>(mesh->GetTag(Tuvw, 1))->GetDataCount(), 3);
    }
    return failed;
  }();
  // Successes 0 to 3 fail and 4 succeeds, which matches four allocations.
  EXPECT_EQ(failures, 4) << "points, polygons and one array per UVW tag";
  // After the successful resize the second tag has 6 entries, and the first still holds entry 2.
  EXPECT_EQ(static_cast<UVWTag*>(mesh->GetTag(Tuvw, 1))->GetDataCount(), 6);
  EXPECT_EQ(UvwOf(mesh)->GetSlow(2), Entry(2));
}

// ---- Phong ----

TEST_F(TagsTest, SetPhongReplacesEveryPhongTagOrOnlyRemovesThem)
{
  BaseObject* object = BaseObject::Alloc(Onull);
  document_->InsertObject(object, nullptr, nullptr);
  BaseTag* plain = object->MakeTag(Tphong);
  GeData value;
  plain->GetParameter(DescID(PHONGTAG_PHONG_ANGLE), value);
  // A new phong tag stores its 80 degree default in radians.
  EXPECT_NEAR(value.GetFloat(), 80.0 * std::numbers::pi / 180.0, 1e-12);
  // The tags end up as phong, texture, phong, so SetPhong has two phong tags to replace.
  object->MakeTag(Ttexture, plain);
  object->MakeTag(Tphong, object->GetLastTag());

  EXPECT_FALSE(SetPhong(nullptr, true, true, 0.5));
  // A null object fails. On the object, SetPhong removes both phong tags and adds one with the
  // given limit and angle, so the tree lists two tags.
  ASSERT_TRUE(SetPhong(object, true, true, 0.5));
  EXPECT_EQ(host::TreeText(document_), "Onull \"\" tags[5612,5616]\n");
  BaseTag* phong = object->GetTag(Tphong);
  EXPECT_TRUE(phong->GetDataInstance()->GetBool(PHONGTAG_PHONG_ANGLELIMIT));
  EXPECT_EQ(phong->GetDataInstance()->GetFloat(PHONGTAG_PHONG_ANGLE), 0.5);

  host::FailAllocationsAfter(0);
  // With no memory for the new tag, SetPhong fails before it removes the old one.
  EXPECT_FALSE(SetPhong(object, true, false, 0.1));
  host::ClearAllocationFailure();
  EXPECT_EQ(object->GetTag(Tphong), phong) << "a failure keeps the old tag";
  EXPECT_EQ(phong->GetDataInstance()->GetFloat(PHONGTAG_PHONG_ANGLE), 0.5);

  // With the first flag false, SetPhong only removes phong tags, which leaves one tag.
  ASSERT_TRUE(SetPhong(object, false, true, 0.5));
  EXPECT_EQ(host::TreeText(document_), "Onull \"\" tags[5616]\n");
}

TEST_F(TagsTest, TagAllocationFailuresGiveNullAndLeakNothing)
{
  PolygonObject* mesh = MeshWithUvw(4);
  // Each maker is retried with 0, 1, 2 and so on allowed allocations until it returns a tag, and
  // every null result must leave LiveAllocations where it was.
  const std::function<BaseTag*()> makers[] = {
      [] { return TextureTag::Alloc(); },
      [] { return UVWTag::Alloc(5); },
      [] { return BaseTag::Alloc(Tuvw); },
      [] { return BaseTag::Alloc(Tphong); },
      [mesh] { return static_cast<BaseTag*>(mesh->GetTag(Tuvw)->GetClone(COPYFLAGS::NONE)); },
  };
  for (size_t which = 0; which < std::size(makers); ++which)
  {
    SCOPED_TRACE(which);
    for (Int64 successes = 0; successes < 100; ++successes)
    {
      const Int64 before = host::LiveAllocations();
      host::FailAllocationsAfter(successes);
      BaseTag* tag = makers[which]();
      host::ClearAllocationFailure();
      if (tag)
      {
        BaseTag::Free(tag);
        break;
      }
      EXPECT_EQ(host::LiveAllocations(), before);
    }
  }
  host::FailAllocationsAfter(1);
  // With one allocation allowed, MakeTag must return null and attach no half-made UVW tag, so the
  // mesh keeps only its first one.
  EXPECT_EQ(mesh->MakeTag(Tuvw), nullptr) << "the tag, but not its coordinate store";
  host::ClearAllocationFailure();
  EXPECT_EQ(mesh->GetTag(Tuvw, 1), nullptr);
}
}  // namespace
