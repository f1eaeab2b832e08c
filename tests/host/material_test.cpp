// Materials, their channels and shader trees: channel data live in the material (so they
// clone and undo with it), shader trees are owned, copied and freed with their node, and a
// copy's links lead to its own shaders. Also the folders that texture files go into.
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

// Type and parameter ids passed to the host. The hair material serves only to show that a
// non-standard material has no channels, and the filter shader to hold another shader in its own
// list.
constexpr Int32 kHairMaterial = 1017730;
constexpr Int32 kFilterShader = 1011128;
constexpr Int32 kMaterialBumpShader = 8006;
constexpr Int32 kShaderInput = 1001;

// Gives every test a fresh document inside the FreshHost state.
class MaterialTest : public FreshHost
{
protected:
  void SetUp() override
  {
    // The base set-up runs first, so the document is allocated in the fresh host.
    FreshHost::SetUp();
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
  }
  void TearDown() override
  {
    // The document is freed before the base tear-down runs.
    BaseDocument::Free(document_);
    FreshHost::TearDown();
  }

  // A standard material with a bump filter shader (linked by 8006) whose input is a bitmap
  // shader (linked by the filter's 1001) held in the filter's own shader list.
  BaseMaterial* BumpedMaterial(const char* name)
  {
    // The caller owns the returned material, which is not yet in any document.
    BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
    material->SetName(String(name));
    BaseShader* filter = BaseShader::Alloc(kFilterShader);
    BaseShader* bitmap = BaseShader::Alloc(Xbitmap);
    bitmap->GetDataInstance()->SetFilename(BITMAPSHADER_FILENAME, Filename("tex/brick.jpg"));
    // The filter's input link and its shader list both name the same bitmap, which the copy tests
    // use to check that links follow the copied shaders.
    filter->GetDataInstance()->SetLink(kShaderInput, bitmap);
    EXPECT_TRUE(filter->InsertShader(bitmap));
    material->GetDataInstance()->SetLink(kMaterialBumpShader, filter);
    EXPECT_TRUE(material->InsertShader(filter));
    return material;
  }

  BaseDocument* document_ = nullptr;
};

// Runs make with the allocation after 0, 1, 2, ... successes failing until it succeeds;
// every failed attempt must leave no block behind. Returns the number of failed attempts.
int FailEachAllocationOnce(const std::function<bool()>& make)
{
  // The cap of 1000 ends the loop if make never succeeds.
  int failures = 0;
  for (Int64 successes = 0; failures < 1000; ++successes)
  {
    // The count before the attempt is what a failed attempt must return to.
    const Int64 before = host::LiveAllocations();
    // The allocation after `successes` successful ones fails: 0 fails the first, 1 lets one
    // through and fails the second, and so on.
    host::FailAllocationsAfter(successes);
    const bool made = make();
    // Failure injection is cleared before any check, so cleanup and later code allocate normally.
    host::ClearAllocationFailure();
    if (made)
      break;
    ++failures;
    EXPECT_EQ(host::LiveAllocations(), before) << "after " << successes << " successes";
  }
  return failures;
}

// ---- Channels ----

TEST_F(MaterialTest, ChannelsAreViewsOnTheMaterialsOwnData)
{
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  ASSERT_NE(material, nullptr);
  BaseChannel* color = material->GetChannel(CHANNEL_COLOR);
  ASSERT_NE(color, nullptr);
  // Repeated GetChannel calls return one view object per channel.
  EXPECT_EQ(material->GetChannel(CHANNEL_COLOR), color) << "one view per channel";
  EXPECT_EQ(color->GetId(), CHANNEL_COLOR);
  EXPECT_EQ(color->GetData().GetVector(BASECHANNEL_COLOR_EX), Vector(0.8));
  EXPECT_NE(material->GetChannel(CHANNEL_NORMAL), nullptr);
  // -1, CHANNEL_COUNT and 1000 are not channel ids, so each gives null.
  for (Int32 id : {-1, CHANNEL_COUNT, 1000})
    EXPECT_EQ(material->GetChannel(id), nullptr) << id;

  // Written entries join the channel's others; other channels are untouched.
  BaseContainer texture;
  texture.SetString(BASECHANNEL_TEXTURE, String("brick.jpg"));
  texture.SetFilename(BASECHANNEL_SUGGESTEDFOLDER, Filename("/project/tex"));
  // SetData merges the given entries into the channel: the texture container has no color entry,
  // yet the written data still hold the default 0.8.
  color->SetData(texture);
  BaseContainer written = color->GetData();
  EXPECT_EQ(written.GetString(BASECHANNEL_TEXTURE).ToUtf8(), "brick.jpg");
  EXPECT_EQ(written.GetVector(BASECHANNEL_COLOR_EX), Vector(0.8));
  EXPECT_EQ(material->GetChannel(CHANNEL_ALPHA)->GetData().GetString(BASECHANNEL_TEXTURE).ToUtf8(), "");

  // The data are the material's: a copy carries them and has views of its own.
  auto* copy = static_cast<BaseMaterial*>(material->GetClone(COPYFLAGS::NONE));
  ASSERT_NE(copy, nullptr);
  BaseChannel* copiedColor = copy->GetChannel(CHANNEL_COLOR);
  EXPECT_NE(copiedColor, color);
  EXPECT_EQ(copiedColor->GetData(), written);
  copiedColor->SetData(BaseContainer());
  BaseContainer red;
  red.SetVector(BASECHANNEL_COLOR_EX, Vector(1, 0, 0));
  copiedColor->SetData(red);
  EXPECT_EQ(color->GetData().GetVector(BASECHANNEL_COLOR_EX), Vector(0.8)) << "the copy has its own data";
  BaseMaterial::Free(copy);
  BaseMaterial::Free(material);

  BaseMaterial* hair = BaseMaterial::Alloc(kHairMaterial);
  ASSERT_NE(hair, nullptr);
  EXPECT_EQ(hair->GetChannel(CHANNEL_COLOR), nullptr) << "only the standard material has channels";
  BaseMaterial::Free(hair);
}

TEST_F(MaterialTest, UndoingAChangeRestoresChannelDataAndKeepsTheViewsWorking)
{
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  document_->InsertMaterial(material);
  BaseChannel* color = material->GetChannel(CHANNEL_COLOR);
  ASSERT_TRUE(document_->StartUndo());
  // The change record is added before the edit, so undo can restore the earlier data.
  ASSERT_TRUE(document_->AddUndo(UNDOTYPE::CHANGE, material));
  BaseContainer red;
  red.SetVector(BASECHANNEL_COLOR_EX, Vector(1, 0, 0));
  color->SetData(red);
  ASSERT_TRUE(document_->EndUndo());

  ASSERT_TRUE(document_->DoUndo());
  // After undo the same view object is returned, so pointers held to views stay usable.
  EXPECT_EQ(material->GetChannel(CHANNEL_COLOR), color);
  EXPECT_EQ(color->GetData().GetVector(BASECHANNEL_COLOR_EX), Vector(0.8));
  ASSERT_TRUE(document_->DoRedo());
  EXPECT_EQ(color->GetData().GetVector(BASECHANNEL_COLOR_EX), Vector(1, 0, 0));
  // The view still writes into the material in the document, not into the undo copy.
  color->SetData(BaseContainer());
  BaseContainer blue;
  blue.SetVector(BASECHANNEL_COLOR_EX, Vector(0, 0, 1));
  color->SetData(blue);
  EXPECT_EQ(document_->GetFirstMaterial()->GetChannel(CHANNEL_COLOR)->GetData().GetVector(BASECHANNEL_COLOR_EX),
            Vector(0, 0, 1));
}

TEST_F(MaterialTest, UpdatesAreCountedUntilTheHostIsReset)
{
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  EXPECT_EQ(host::MaterialUpdateCount(), 0);
  // Each Update call adds one to the host's counter, whatever its arguments.
  material->Update(true, true);
  material->Update(true, true);
  EXPECT_EQ(host::MaterialUpdateCount(), 2);
  BaseMaterial::Free(material);
  host::Reset();
  // Only host::Reset clears the counter; freeing the material leaves it alone.
  EXPECT_EQ(host::MaterialUpdateCount(), 0);
}

// ---- Shaders ----

TEST_F(MaterialTest, ShaderListsTakeShadersFirstOrAfterAPredecessorOfTheSameList)
{
  // Shader types 0 and below are refused.
  EXPECT_EQ(BaseShader::Alloc(0), nullptr);
  EXPECT_EQ(BaseShader::Alloc(-5), nullptr);
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  document_->InsertMaterial(material);
  BaseShader* first = BaseShader::Alloc(Xbitmap);
  BaseShader* second = BaseShader::Alloc(Xbitmap);
  BaseShader* third = BaseShader::Alloc(kFilterShader);
  BaseShader* elsewhere = BaseShader::Alloc(Xbitmap);
  EXPECT_EQ(material->GetFirstShader(), nullptr);
  // Insertion without a predecessor puts the shader first: second, then first, gives first,
  // second, and third then goes after second.
  EXPECT_TRUE(material->InsertShader(second));
  EXPECT_TRUE(material->InsertShader(first));
  EXPECT_TRUE(material->InsertShader(third, second));
  // A shader can hold its own list, and elsewhere is placed in third's list.
  EXPECT_TRUE(third->InsertShader(elsewhere));
  EXPECT_FALSE(material->InsertShader(nullptr));
  EXPECT_EQ(material->GetFirstShader(), first);
  EXPECT_EQ(first->GetNext(), second);
  EXPECT_EQ(second->GetNext(), third);
  EXPECT_EQ(third->GetNext(), nullptr);
  EXPECT_EQ(third->GetFirstShader(), elsewhere);
  EXPECT_EQ(elsewhere->GetDocument(), document_) << "through the owning shader and material";

  // A predecessor from another list means "first"; a shader moves out of its old list.
  BaseShader* moved = BaseShader::Alloc(Xbitmap);
  // elsewhere sits in third's list, not the material's, so moved goes first.
  EXPECT_TRUE(material->InsertShader(moved, elsewhere));
  EXPECT_EQ(material->GetFirstShader(), moved);
  // first leaves the head and goes after third; moved stays first.
  EXPECT_TRUE(material->InsertShader(first, third));
  EXPECT_EQ(third->GetNext(), first);
  EXPECT_EQ(material->GetFirstShader(), moved);

  // A shader never goes into its own list or into a list it owns.
  EXPECT_FALSE(third->InsertShader(third));
  // elsewhere is in third's list, so putting third under elsewhere would make a cycle; the
  // insertion is refused and nothing moves.
  EXPECT_FALSE(elsewhere->InsertShader(third));
  EXPECT_EQ(elsewhere->GetFirstShader(), nullptr);
  EXPECT_EQ(third->GetPred(), second);
  EXPECT_EQ(third->GetFirstShader(), elsewhere);
}

TEST_F(MaterialTest, CopiesOwnTheirShaderTreesAndLinkToThem)
{
  BaseMaterial* material = BumpedMaterial("Brick");
  document_->InsertMaterial(material);
  BaseShader* filter = material->GetFirstShader();
  BaseShader* bitmap = filter->GetFirstShader();
  ASSERT_NE(bitmap, nullptr);
  BaseShader* child = BaseShader::Alloc(Xbitmap);
  // The child goes into the filter's hierarchy (GetDown), not its shader list.
  child->InsertUnder(filter);

  // A full clone copies the shader lists and hierarchy children, and redirects links that pointed
  // at the original's shaders to the copied ones.
  auto* copy = static_cast<BaseMaterial*>(material->GetClone(COPYFLAGS::NONE));
  ASSERT_NE(copy, nullptr);
  BaseShader* copiedFilter = copy->GetFirstShader();
  ASSERT_NE(copiedFilter, nullptr);
  EXPECT_NE(copiedFilter, filter);
  EXPECT_EQ(copiedFilter->GetType(), kFilterShader);
  ASSERT_NE(copiedFilter->GetDown(), nullptr) << "children of shaders come along";
  BaseShader* copiedBitmap = copiedFilter->GetFirstShader();
  ASSERT_NE(copiedBitmap, nullptr);
  EXPECT_EQ(copiedBitmap->GetDataInstance()->GetFilename(BITMAPSHADER_FILENAME).GetString().ToUtf8(),
            "tex/brick.jpg");
  EXPECT_EQ(copy->GetDataInstance()->GetLink(kMaterialBumpShader), copiedFilter);
  EXPECT_EQ(copiedFilter->GetDataInstance()->GetLink(kShaderInput), copiedBitmap);
  EXPECT_EQ(material->GetDataInstance()->GetLink(kMaterialBumpShader), filter) << "the original is unchanged";

  // A shader copied on its own also keeps its input; the copy outlives the original.
  auto* filterCopy = static_cast<BaseShader*>(filter->GetClone(COPYFLAGS::NO_HIERARCHY));
  ASSERT_NE(filterCopy, nullptr);
  EXPECT_EQ(filterCopy->GetDown(), nullptr);
  EXPECT_EQ(filterCopy->GetDataInstance()->GetLink(kShaderInput), filterCopy->GetFirstShader());
  BaseMaterial::Free(material);
  // The copy's links still lead to its own filter after the original is freed.
  EXPECT_EQ(copy->GetDataInstance()->GetLink(kMaterialBumpShader), copiedFilter);
  BaseShader::Free(filterCopy);
  BaseMaterial::Free(copy);
}

TEST_F(MaterialTest, UndoRemovesANewMaterialAndBringsADeletedOneBackWithItsShaders)
{
  ASSERT_TRUE(document_->StartUndo());
  BaseMaterial* material = BumpedMaterial("Brick");
  document_->InsertMaterial(material);
  // The NEWOBJ record is added after insertion, so undo takes the material out of the document and
  // redo puts the same object back.
  ASSERT_TRUE(document_->AddUndo(UNDOTYPE::NEWOBJ, material));
  ASSERT_TRUE(document_->EndUndo());
  ASSERT_TRUE(document_->DoUndo());
  EXPECT_EQ(document_->GetFirstMaterial(), nullptr);
  ASSERT_TRUE(document_->DoRedo());
  ASSERT_EQ(document_->GetFirstMaterial(), material);

  ASSERT_TRUE(document_->StartUndo());
  // The DELETEOBJ record is taken before Free, so the undo can rebuild the material with its
  // shaders.
  ASSERT_TRUE(document_->AddUndo(UNDOTYPE::DELETEOBJ, material));
  BaseMaterial::Free(material);
  ASSERT_TRUE(document_->EndUndo());
  ASSERT_TRUE(document_->DoUndo());
  // The restored material is found by name rather than through the freed pointer.
  BaseMaterial* restored = document_->SearchMaterial(String("Brick"));
  ASSERT_NE(restored, nullptr);
  BaseShader* filter = restored->GetFirstShader();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(restored->GetDataInstance()->GetLink(kMaterialBumpShader), filter);
  // The restored links lead to the restored shaders.
  EXPECT_EQ(filter->GetDataInstance()->GetLink(kShaderInput), filter->GetFirstShader());
}

TEST_F(MaterialTest, AllocationFailuresGiveNullAndLeakNothing)
{
  EXPECT_GE(FailEachAllocationOnce([] {
              BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
              if (!material)
                return false;
              // Asking for a channel allocates the views, so this allocation is part of each
              // attempt.
              const bool viewed = material->GetChannel(CHANNEL_BUMP) != nullptr;
              BaseMaterial::Free(material);
              return viewed;
            }),
            3)
      << "the material, the channel views and one view";
  // Shader allocation also answers null when allocation fails.
  host::FailAllocationsAfter(0);
  EXPECT_EQ(BaseShader::Alloc(Xbitmap), nullptr);
  host::ClearAllocationFailure();

  BaseMaterial* material = BumpedMaterial("Brick");
  // Each failed clone must release whatever it had already copied.
  const int failures = FailEachAllocationOnce([material] {
    auto* copy = static_cast<BaseMaterial*>(material->GetClone(COPYFLAGS::NONE));
    if (!copy)
      return false;
    BaseMaterial::Free(copy);
    return true;
  });
  EXPECT_GE(failures, 5) << "material, two shader lists and two shaders";
  BaseMaterial::Free(material);
}

// ---- Texture folders ----

TEST_F(MaterialTest, CreateDirRecMakesEveryMissingFolderAndFailsOnAFile)
{
  // The process id in the folder name keeps concurrent runs apart.
  const fs::path root = fs::temp_directory_path() / ("material_test_" + std::to_string(::getpid()));
  fs::create_directories(root);
  // A plain file supplies the cases where a folder cannot be made.
  std::ofstream(root / "file.txt") << "x";
  struct Case
  {
    const char* name;
    std::string path;
    bool made;
  };
  const Case cases[] = {
      {"several missing levels", (root / "a" / "b" / "tex").string(), true},
      {"an existing folder", root.string(), true},
      {"a trailing separator", (root / "c" / "tex").string() + "/", true},
      {"backslashes, characters of one name here", (root / "d").string() + "\\e\\tex", true},
      {"a file on the way", (root / "file.txt" / "tex").string(), false},
      {"the file itself", (root / "file.txt").string(), false},
      {"an empty name", "", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GeFCreateDirRec(Filename(String(c.path.c_str()))), c.made);
    // Existence is checked only for cases expected to succeed.
    if (c.made)
    {
      EXPECT_TRUE(GeFExist(Filename(String(c.path.c_str())), true));
    }
  }
  // The backslash path made one folder with backslashes in its name, and no folder "d".
  EXPECT_TRUE(fs::is_directory(root / "d\\e\\tex"));
  EXPECT_FALSE(fs::exists(root / "d"));
  // Removes everything the cases created.
  fs::remove_all(root);
}
}  // namespace

// A node's first shader needs its shader list: when that list cannot be allocated the
// insertion says so and the shader still belongs to the caller.
TEST_F(MaterialTest, ShaderInsertionReportsAShaderListThatCannotBeMade)
{
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  document_->InsertMaterial(material);
  BaseShader* shader = BaseShader::Alloc(Xbitmap);
  // Only the next allocation fails: the material's shader list, which the first insertion needs.
  host::FailOneAllocationAfter(0);
  EXPECT_FALSE(material->InsertShader(shader));
  host::ClearAllocationFailure();
  EXPECT_EQ(material->GetFirstShader(), nullptr);
  // The shader is neither in the material nor in the document, so it still belongs to the caller.
  EXPECT_EQ(shader->GetDocument(), nullptr);
  // Once allocation works again, the same shader inserts normally.
  EXPECT_TRUE(material->InsertShader(shader));
  EXPECT_EQ(material->GetFirstShader(), shader);
}
