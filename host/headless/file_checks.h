// The files and folders the headless host is given, checked before anything runs: an input
// must be a readable regular file, an output must be one the host may replace (a regular file
// the process may write, or none, in a folder that takes new files and lets the process rename
// over it), the temporary folder must be a usable folder. A FIFO or a device is recognised by its type and
// never opened, so no check (and no later open) can block.
#pragma once

#include <optional>
#include <string>

#include "headless.h"

namespace headless
{
// The first refusal as one line naming the path and the reason ("cannot read scene.VARKO:
// No such file or directory"), or nothing when every file and folder given is usable. A
// preferences file that does not exist is usable (the host starts with none and writes it at
// the end), as long as its folder takes new files.
std::optional<std::string> CheckFiles(const Options& options);

// The refusal when --save and --prefs name one file, so that the preferences written at the
// end would replace the saved document ("--save and --prefs name the same file p.json"), or
// nothing. The files their writes replace (links followed) are compared by their absolute
// paths with every link, "." and ".." of their folders resolved, and by device and inode when
// both exist (another spelling, a link or a hard link). Only types and names are looked at;
// nothing is opened.
std::optional<std::string> CheckOutputsApart(const Options& options);
}  // namespace headless
