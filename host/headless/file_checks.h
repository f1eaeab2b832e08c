// The files and folders the headless host is given, checked before anything runs: an input
// must be a readable regular file, an output must be one the host may replace (a regular file
// the process may write, or none, in a folder that takes new files and lets the process rename
// over it), the temporary folder must be a usable folder. A FIFO or a device is recognised by its type and
// never opened, so no check (and no later open) can block.
#pragma once

#include <filesystem>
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

// Why the folder is no folder the host can read and write in ("Not a directory", "Permission
// denied", ...), in the words of the system's messages; nothing when it is one.
std::optional<std::string> UsableFolderProblem(const std::string& folder);

// What a file is, whatever path names it: the device and inode of the file when it exists,
// else of the folder it would be made in (links followed) together with its name. Two paths
// that lead to one file, or to one name in one folder, answer equal identities (another
// spelling, a symbolic link, a hard link, a folder reached through a bind mount).
struct FileIdentity
{
  unsigned long long device = 0;
  unsigned long long inode = 0;
  std::string name;  // empty when the file exists; its name in the folder when it does not
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file that a write to the path replaces (a symbolic link is followed to
// the file it names): the file's own when it exists, else its folder's with its name. Nothing
// when neither can be found (a folder that does not exist, a link that cannot be read); the
// file checks refuse such a path.
std::optional<FileIdentity> OutputIdentity(const std::string& path);

// The refusal when an output names a file it must not, or nothing: --save and --prefs naming
// one file, so that the preferences written at the end would replace the saved document
// ("--save and --prefs name the same file p.json"), or --save naming a file the run reads as
// something else: the scene of --import, --load or --merge, the --script file or the plug-in
// library ("--save and --import name the same file house.VARKO"). An --open document may be
// saved back over itself. Files are compared by their identities, never by their paths' texts;
// only types and names are looked at, nothing is opened.
std::optional<std::string> CheckOutputsApart(const Options& options);

// Keeps the two outputs apart while the run goes on, since a symbolic link may be pointed
// elsewhere meanwhile: made with the outputs' identities at the start, it answers, for the
// target an output's write is about to replace, why that target may not be replaced (it is
// now the other output's file) or nothing. The other output's file is, for the save, the
// preferences file found at the start; for the preferences, the document just saved, or the
// --save target found at the start when nothing was saved. The answers are asked while a file
// is replaced, so they never throw: their texts are made beforehand, and a check that lacks
// memory refuses ("not enough memory"), since it cannot tell the target is safe to replace.
class OutputsApart
{
public:
  explicit OutputsApart(const Options& options);

  std::string SaveRefusal(const std::filesystem::path& target) noexcept;
  std::string PreferencesRefusal(const std::filesystem::path& target) noexcept;
  // The same for the target the --prefs path leads to now, before the preferences are written.
  std::string PreferencesRefusal() noexcept;
  // The save went through: the target its last check allowed now holds the document.
  void Saved() noexcept;

private:
  std::string preferencesPath_;
  std::optional<FileIdentity> saved_;
  std::optional<FileIdentity> preferences_;
  std::string savedTarget_;  // the target the save's check allowed
  std::string saveRefusal_;
  std::string preferencesRefusal_;
  std::string saveLacksMemory_;
  std::string preferencesLacksMemory_;
};
}  // namespace headless
