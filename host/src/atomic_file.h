// A file replaced all at once: the bytes go into a temporary file beside the target, which is
// synced and renamed over the target only when everything was written. Until then, and after
// any failure, the target is as it was and the temporary file is removed. Only a regular file
// (or nothing) is ever replaced: the target is looked up again just before the rename, since
// a link may have been pointed elsewhere, or the file replaced, while the bytes were written.
//
// The temporary file has a short name of fixed length with a random part in the target's folder
// (so that every name the file system takes can be replaced, and no other user can guess it),
// is made private (0600) and, just before the rename, takes the rights of the target as found
// then (owner, group, ACL, extended attributes, bits: see file_rights.h; a new target's bits
// follow the umask). What it could not take is noted as one line (host::TakeRightsNotKept). Its
// folder is held open and its name kept in static storage while it exists, so that a signal
// handler can remove it (see pending_files.h).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace host::detail
{
// ".c4d-" + 16 random hex digits + ".tmp", and the zero.
constexpr size_t kTemporaryNameSize = 26;

class AtomicFileWriter
{
public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWriter();

  // Creates the temporary file for the target. A symbolic link stays a link: the file it
  // points to is the one replaced.
  bool Open(const std::filesystem::path& target);
  // Appends bytes; after the first failure nothing more is written.
  bool Write(const char* data, size_t size);
  // Gives the temporary file the target's rights, syncs, closes and renames it over the target,
  // which is found again through the links of the path given to Open; a target that is now a
  // folder, FIFO, device or socket is refused and stays as it is (Reason() names its kind), so
  // is one the process may no longer replace (host::ReplaceRightError).
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();
  // A check of this writer's own, made in Commit with the target as found just before the
  // rename: an empty answer lets the rename go on, any other is the reason it is refused
  // (Reason() answers it, Error() is ECANCELED) and the target stays as it is. The process's
  // replace guard (host::SetReplaceGuard) is asked after it.
  void SetCommitCheck(std::function<std::string(const std::filesystem::path& target)> check);

  bool Failed() const { return error_ != 0; }
  // The errno value of the step that failed, 0 when none did (EISDIR for a target that became
  // a folder, EINVAL for one that became another kind of file that is not regular).
  int Error() const { return error_; }
  // Why the last step failed (the system's text for the error, or the kind of a target that
  // is no regular file), empty when none did. Taking it allocates nothing.
  const char* Reason() const;

private:
  void Fail(int error);
  // Makes the temporary file in the folder held open, with the attributes of the target.
  bool CreateTemporary();
  // Resolves the path given to Open again; false (failed) when what it names now may not be
  // replaced.
  bool FindTargetAgain();
  // The commit check and the process's replace guard; false (failed) when one refuses.
  bool AskCommitChecks();
  // The rights of the target found, or a new file's bits when there is none.
  void GiveTargetsRights();
  // False (failed) when the target found may no longer be replaced by this process.
  bool MayStillReplace();
  // Hands the line of rights not kept to the program, after the rename.
  void NoteRightsNotKeptLine() noexcept;
  // Closes the folder and forgets the temporary file's name (after it was renamed or removed).
  void ReleaseFolder();

  std::filesystem::path requested_;
  std::filesystem::path target_;
  int folder_ = -1;        // the target's folder, where the temporary file lies
  int pendingSlot_ = -1;   // where a signal handler finds the temporary file
  char temporaryName_[kTemporaryNameSize] = {};
  int descriptor_ = -1;
  int error_ = 0;
  const char* notRegular_ = nullptr;  // the kind of a target refused for its type
  std::function<std::string(const std::filesystem::path&)> commitCheck_;
  std::string refusal_;  // why a commit check refused the rename
  std::string rightsNotKept_;  // the line of what the new file could not take from the target
  unsigned long long written_ = 0;
};
}  // namespace host::detail
