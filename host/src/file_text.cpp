// Reading small text files (string tables, preferences) whole, with a size limit.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <cerrno>
#include <cstdio>

#include "atomic_file.h"
#include "host_internal.h"

namespace host::detail
{
std::optional<std::string> ReadFileText(const std::string& path, std::uintmax_t maxBytes)
{
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes)
    return std::nullopt;
  std::ifstream stream(path, std::ios::binary);
  if (!stream)
    return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad() || text.size() > maxBytes)
    return std::nullopt;
  return text;
}

// Writes to a temporary file beside the target, syncs it and renames it over the target, so
// the target holds either the old or the new text, never a part. On failure errno and reason
// tell why the step that failed did.
Bool WriteFileAtomically(const std::filesystem::path& given, const std::string& text, std::string& reason,
                         std::function<std::string(const std::filesystem::path& target)> commitCheck)
{
  AtomicFileWriter file;
  file.SetCommitCheck(std::move(commitCheck));
  if (file.Open(given) && file.Write(text.data(), text.size()) && file.Commit())
    return true;
  const int error = file.Error();  // the failed step's, kept over the clean-up
  reason.assign(file.Reason());
  file.Abandon();
  errno = error;
  return false;
}
}  // namespace host::detail
