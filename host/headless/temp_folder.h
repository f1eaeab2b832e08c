// The host's temporary folder (path kind 9, where the plug-in keeps its material files) and its
// preferences folder (path kind 1). The temporary folder belongs to the user running the host:
// "c4d_headless-UID", mode 700, below --temp DIR or the system's temporary folder (TMPDIR, else
// /tmp). A folder of that name that is not the user's own private folder is never used, since
// whoever may write to it could give the plug-in files of their choosing.
#pragma once

#include <optional>
#include <string>

#include "headless.h"

namespace headless
{
// The folder below which the host's temporary folder is made: --temp DIR when given (checked
// with the other files), else TMPDIR, else /tmp. A TMPDIR that names no usable folder (missing,
// not a folder, not writable, empty) is refused as one line that names it
// ("cannot use the temporary folder TMPDIR=/nosuch: No such file or directory").
std::optional<std::string> SystemTemporaryFolder(const Options& options, std::string& folder);

// The name of the user's own folder below the base folder: "c4d_headless-UID".
std::string UserFolderName();

// Makes the user's folder below the base folder, or takes the one there after checking it:
// a real folder (no symbolic link), owned by the user, that neither group nor others may write
// to. It is checked through a descriptor opened without following links, so what is checked
// is what is used, and then set to mode 700. Answers the refusal as one line
// ("cannot use the temporary folder /tmp/c4d_headless-1000: another user owns it"), or
// nothing with the folder's path in folder.
std::optional<std::string> PrepareUserFolder(const std::string& base, std::string& folder);

// Settles the host's folders before anything runs: the temporary folder as above, and the
// preferences folder (the folder of the --prefs file, else the temporary folder). Answers the
// refusal line, or nothing when the host knows both folders.
std::optional<std::string> SetHostFolders(const Options& options);
}  // namespace headless
