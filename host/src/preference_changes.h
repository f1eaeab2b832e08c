// What a run changed in the world containers since it read the preferences and another
// process's file does not hold, named as a user can act on it: the presets of the import by their stored names, the update check's server,
// any other setting by its plug-in's id and the entry's id.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "c4d_basecontainer.h"

namespace host::detail
{
// One entry of a world container as read: a digest of its JSON form, and for a preset its
// stored name (so that a removed one can be named).
struct EntryMark
{
  std::size_t digest = 0;
  std::string presetName;
  bool isPreset = false;
};

using WorldMarks = std::map<Int32, std::map<Int32, EntryMark>>;

WorldMarks MarksOf(const std::map<Int32, BaseContainer>& containers);

// The entries this run added, changed or removed (from `read` to `now`) that the file does not
// hold as this run would write them, as one list for a line: `preset "NAME", preset "OTHER"
// (removed), the update check's server`; after `maxNamed` items "and N more". `file`: the
// entries of the file as it is now, null when they cannot be known (then every change counts).
// The preset list's counters, which the options dialog counts again whenever it lists the
// presets, are not lost while the file is known. Empty when nothing is lost.
std::string DescribeLostChanges(const WorldMarks& read, const WorldMarks& now, const WorldMarks* file,
                                std::size_t maxNamed = 6);
}  // namespace host::detail
