// A file replaced all at once: the bytes go into a temporary file beside the target, which is
// synced and renamed over the target only when everything was written. Until then, and after
// any failure, the target is as it was and the temporary file is removed.
#pragma once

#include <filesystem>
#include <string>

namespace host::detail
{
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
  // Syncs, closes and renames the temporary file over the target.
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

  bool Failed() const { return error_ != 0; }
  // The errno value of the step that failed, 0 when none did.
  int Error() const { return error_; }
  // Why the last step failed (the system's text for the error), empty when none did.
  std::string Reason() const;

private:
  void Fail(int error);

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int descriptor_ = -1;
  int error_ = 0;
  unsigned long long written_ = 0;
};
}  // namespace host::detail
