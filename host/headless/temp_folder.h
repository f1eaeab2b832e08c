// The host's temporary folder (path kind 9, where the plug-in keeps its material files) and its
// preferences folder (path kind 1). The temporary folder belongs to the user running the host:
// "c4d_headless-UID", mode 700, below --temp DIR or the system's temporary folder (TMPDIR, else
// /tmp). A folder of that name that is not the user's own private folder is never used, since
// whoever may write to it could give the plug-in files of their choosing; nor is a base folder
// in which another user could swap it during the run (one that others, or a group with other
// users in it, may write to, without the sticky bit).
#pragma once

#include <optional>
#include <string>

#include "headless.h"

namespace headless
{
// The folder below which the host's temporary folder is made: --temp DIR when given (checked
// with the other files), else TMPDIR, else /tmp. A TMPDIR that names no usable folder (missing,
// not a folder, not writable, empty) is refused as one line that names it
// ("cannot use the temporary folder TMPDIR=/nosuch: No such file or directory"), and so is a
// folder, however it was given, where another user could swap the user's folder
// ("... /shared: others may write to it and it has no sticky bit, so another user could swap
// this run's folder in it; give another folder with --temp, or make it sticky with chmod +t
// /shared").
std::optional<std::string> SystemTemporaryFolder(const Options& options, std::string& folder);

// The name of the user's own folder below the base folder: "c4d_headless-UID".
std::string UserFolderName();

// Makes the user's folder below the base folder, or takes the one there after checking it:
// a real folder (no symbolic link), owned by the user, that neither group nor others may write
// to. It is checked through a descriptor opened without following links, so what is checked
// is what is used, and then set to mode 700. Answers the refusal as one line that says what to
// do ("cannot use the temporary folder /tmp/c4d_headless-1000: its group may write to it; make
// it private with chmod 700 /tmp/c4d_headless-1000, or give another folder with --temp"), or
// nothing with the folder's path in folder.
std::optional<std::string> PrepareUserFolder(const std::string& base, std::string& folder);

// Settles the host's folders before anything runs: the temporary folder as above, and the
// preferences folder (the folder of the --prefs file, else the temporary folder). Answers the
// refusal line, or nothing when the host knows both folders.
std::optional<std::string> SetHostFolders(const Options& options);
}  // namespace headless
