// What the headless host may replace: an output (the saved document, the preferences) is
// written beside its target and renamed over it, so every reason that rename would be refused
// is found before the run, and no run does its work and then cannot keep it.
#pragma once

#include <filesystem>
#include <string>

namespace headless
{
// Why replacing the file at `path` (links followed, as a save or the preferences replace it)
// would be refused: a target that is no regular file, one the process may not write (as an
// in-place write would find it), a folder that takes no new file (the temporary file is made
// there and removed), a sticky folder where the file belongs to another user. The reason is the
// system's text or the target's kind, empty when the replace would go through; folder is the
// target's folder when it is the reason, else empty.
struct ReplaceProblem
{
  std::string reason;
  std::string folder;
};
ReplaceProblem FindReplaceProblem(const std::filesystem::path& path);
}  // namespace headless
