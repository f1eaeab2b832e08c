// What the clean and sort commands share: the selected objects they work on, and the frame
// of a command run over them (threads stopped, busy pointer, one undo group).
#pragma once

#include "c4d.h"

// The selected objects in document order, without those that lie below another selected one:
// work on one of them can never free or move another.
class TopSelection
{
public:
  explicit TopSelection(const BaseDocument* document);
  ~TopSelection();
  TopSelection(const TopSelection&) = delete;
  TopSelection& operator=(const TopSelection&) = delete;

  // True when objects are selected but there was no memory to list them.
  Bool Failed() const { return failed_; }
  Int32 Count() const { return count_; }
  BaseObject* operator[](Int32 index) const { return objects_[index]; }
  BaseObject* const* Objects() const { return objects_; }

private:
  BaseObject** objects_ = nullptr;
  Int32 count_ = 0;
  Bool failed_ = false;
};

// True while the document has a selected object (what enables both commands).
Bool HasSelectedObject(const BaseDocument* document);

// Shows the plug-in's out-of-memory message in an error box, for a command that could not do
// its work for want of memory.
void ShowOutOfMemoryError();

// The two ends of RunOnSelection. Begin: true when the work is to run (busy pointer, undo group
// open); otherwise answer holds the command's result. End: normal pointer, undo group closed.
Bool BeginSelectionCommand(BaseDocument* document, const TopSelection& selection, Bool& answer);
Bool EndSelectionCommand(BaseDocument* document);

// Runs a command's work, work(selection), on the top selection of the document, after the
// host's threads are stopped. The work runs with the busy pointer inside one undo group, and
// the pointer is normal again afterwards. The answer is:
// - false without a document;
// - true at once when nothing is selected;
// - false, without running the work, when the selection cannot be listed for want of memory
//   (shown in an error box);
// - false, without running the work, when the undo group cannot be opened;
// - false when the work answers false (a failure it has shown);
// - false when the undo group cannot be closed;
// - true otherwise.
template <typename Work>
Bool RunOnSelection(BaseDocument* document, Work&& work)
{
  if (!document)
    return false;
  StopAllThreads();
  const TopSelection selection(document);
  Bool answer = true;
  if (!BeginSelectionCommand(document, selection, answer))
    return answer;
  const Bool done = work(selection);
  return EndSelectionCommand(document) && done;
}
