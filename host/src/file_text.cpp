// Reading small text files (string tables, preferences) whole, with a size limit.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
// the target holds either the old or the new text, never a part. On failure errno holds the
// reason of the step that failed.
Bool WriteFileAtomically(const std::filesystem::path& given, const std::string& text)
{
  // A symbolic link stays a link: the file it points to is the one replaced.
  std::error_code resolveError;
  std::filesystem::path path = given;
  if (std::filesystem::is_symlink(given, resolveError))
  {
    path = std::filesystem::weakly_canonical(given, resolveError);
    if (resolveError)
    {
      errno = resolveError.value();
      return false;
    }
  }
  std::filesystem::path temporary = path;
  temporary += ".tmp" + std::to_string(::getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file)
    return false;
  Bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fflush(file) == 0 && written;
  written = ::fsync(::fileno(file)) == 0 && written;
  written = std::fclose(file) == 0 && written;
  std::error_code error;
  if (written)
    std::filesystem::rename(temporary, path, error);
  if (!written || error)
  {
    const int reason = errno;  // the failed step's, kept over the clean-up
    std::filesystem::remove(temporary, error);
    errno = reason;
    return false;
  }
  return true;
}
}  // namespace host::detail
