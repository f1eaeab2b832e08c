// The frame the clean and sort commands share: the selection listed without memory fails the
// command with an error box and leaves the document, its undo history and the mouse pointer
// as they were; with memory the same run does its work in one undo group.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VARKO_import_c4d_Cleaner.h"
#include "VARKO_import_c4d_Sort.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
constexpr Int32 IDS_OUT_OF_MEMORY = 10005;

class SelectionCommandTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    host::SetStringResource(IDS_OUT_OF_MEMORY, "Not enough memory");
    document_ = BaseDocument::Alloc();
    ASSERT_NE(document_, nullptr);
    BaseObject* top = Add("top", nullptr);
    Add("b", top);
    Add("a", top);
    top->SetBit(BIT_ACTIVE);
  }
  void TearDown() override
  {
    BaseDocument::Free(document_);
    host::ClearAllocationFailure();
    FreshHost::TearDown();
  }

  BaseObject* Add(const char* name, BaseObject* parent)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String(name));
    document_->InsertObject(object, parent, parent ? parent->GetDownLast() : nullptr);
    return object;
  }

  BaseDocument* document_ = nullptr;
};

TEST_F(SelectionCommandTest, WithoutMemoryForTheSelectionNothingIsDoneAndTheCommandFails)
{
  cCommandCleaner clean;
  cCommandSorter sort;
  struct Case
  {
    const char* name;
    CommandData* command;
    const char* treeAfter;  // what the command does with memory
  };
  const Case cases[] = {
      {"clean", &clean, ""},  // empty nulls, the selected one too
      {"sort", &sort, "Onull \"top\"\n  Onull \"a\"\n  Onull \"b\"\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string before = host::TreeText(document_);
    const size_t boxes = host::ShownBoxes().size();
    host::FailOneAllocationAfter(0);
    EXPECT_FALSE(c.command->Execute(document_, nullptr));
    host::ClearAllocationFailure();
    ASSERT_EQ(host::ShownBoxes().size(), boxes + 1);
    EXPECT_EQ(host::ShownBoxes().back().text, "Not enough memory");
    EXPECT_EQ(host::TreeText(document_), before);
    EXPECT_EQ(document_->GetUndoGroupCount(), 0);
    EXPECT_NE(host::LastMousePointer(), MOUSE_BUSY);

    ASSERT_TRUE(c.command->Execute(document_, nullptr));
    EXPECT_EQ(host::TreeText(document_), c.treeAfter);
    EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
    ASSERT_EQ(document_->GetUndoGroupCount(), 1);
    ASSERT_TRUE(document_->DoUndo());
    EXPECT_EQ(host::TreeText(document_), before);
  }
}
}  // namespace
