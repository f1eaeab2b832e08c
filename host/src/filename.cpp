// File names: folder and file parts, suffixes and joining, plus the file system services
// that take a Filename. The file dialog (Filename::FileSelect) lives with the scripted
// dialogs of the headless host. Names follow this system: '/' is the only separator (a
// backslash is a character of a name, as the file system takes it), and a name reaches the
// file system with the bytes it came with (see host::detail::PathOfFilename).
#include <filesystem>
#include <system_error>

#include "c4d_file.h"
#include "host_internal.h"
#include "pending_files.h"

namespace
{
Bool IsSeparator(Utf32Char c)
{
  return c == U'/';
}

// Index of the first character of the file part (after the last separator).
size_t FileStart(const std::u32string& path)
{
  for (size_t index = path.size(); index > 0; --index)
  {
    if (IsSeparator(path[index - 1]))
      return index;
  }
  return 0;
}

// Index of the dot that starts the suffix, or npos. A dot that opens the file part
// (".hidden", "..") starts no suffix: such a name is all name.
size_t SuffixDot(const std::u32string& path)
{
  const size_t fileStart = FileStart(path);
  const size_t dot = path.rfind(U'.');
  if (dot == std::u32string::npos || dot <= fileStart)
    return std::u32string::npos;
  return dot;
}

std::filesystem::path NativePath(const Filename& name)
{
  return std::filesystem::path(host::detail::PathOfFilename(name));
}
}  // namespace

String Filename::GetSuffix() const
{
  const std::u32string& path = path_.CodePoints();
  const size_t dot = SuffixDot(path);
  if (dot == std::u32string::npos)
    return String();
  return String(path.substr(dot + 1));
}

void Filename::SetSuffix(const String& suffix)
{
  ClearSuffix();
  const std::u32string& path = path_.CodePoints();
  // Without a file part there is nothing to carry a suffix.
  if (suffix.IsEmpty() || FileStart(path) == path.size())
    return;
  path_ = String(path + U'.' + suffix.CodePoints());
}

void Filename::ClearSuffix()
{
  const std::u32string& path = path_.CodePoints();
  const size_t dot = SuffixDot(path);
  if (dot != std::u32string::npos)
    path_ = String(path.substr(0, dot));
}

Bool Filename::CheckSuffix(const String& suffix) const
{
  return GetSuffix().ToUpper() == suffix.ToUpper();
}

Filename Filename::GetFile() const
{
  return Filename(GetFileString());
}

String Filename::GetFileString() const
{
  const std::u32string& path = path_.CodePoints();
  return String(path.substr(FileStart(path)));
}

Filename Filename::GetDirectory() const
{
  const std::u32string& path = path_.CodePoints();
  const size_t fileStart = FileStart(path);
  size_t end = fileStart;
  while (end > 0 && IsSeparator(path[end - 1]))
    --end;
  // A path whose folder part is only separators lies in the root folder.
  if (end == 0 && fileStart > 0)
    return Filename("/");
  return Filename(String(path.substr(0, end)));
}

void Filename::SetFile(const Filename& file)
{
  *this = GetDirectory() + file;
}

void Filename::SetDirectory(const Filename& directory)
{
  *this = directory + GetFile();
}

Filename Filename::operator+(const Filename& other) const
{
  const std::u32string& left = path_.CodePoints();
  const std::u32string& right = other.path_.CodePoints();
  if (right.empty())
    return *this;
  if (left.empty())
    return other;
  size_t leftEnd = left.size();
  while (leftEnd > 0 && IsSeparator(left[leftEnd - 1]))
    --leftEnd;
  size_t rightStart = 0;
  while (rightStart < right.size() && IsSeparator(right[rightStart]))
    ++rightStart;
  std::u32string joined = left.substr(0, leftEnd);
  joined += U'/';
  joined += right.substr(rightStart);
  return Filename(String(std::move(joined)));
}

Filename& Filename::operator+=(const Filename& other)
{
  *this = *this + other;
  return *this;
}

// The file calls answer false (-1 for a size) when the path cannot be made for want of memory.
Bool GeFExist(const Filename& name, Bool isDirectory)
{
  return host::detail::AnswerOutOfMemory(false, [&] {
    std::error_code error;
    const auto status = std::filesystem::status(NativePath(name), error);
    if (error || !std::filesystem::exists(status))
      return false;
    return std::filesystem::is_directory(status) == isDirectory;
  });
}

// A file the host's file API made is the run's unfinished work until it is moved or removed
// here (pending_files.h); so is a held file that a rename replaces.
Bool GeFKill(const Filename& name)
{
  return host::detail::AnswerOutOfMemory(false, [&] {
    std::error_code error;
    const auto path = NativePath(name);
    const auto file = host::detail::IdentityOf(path.c_str());
    const bool removed = std::filesystem::remove(path, error) && !error;
    if (removed)
      host::detail::ForgetCreatedFile(file);
    return removed;
  });
}

Bool GeFRename(const Filename& from, const Filename& to)
{
  return host::detail::AnswerOutOfMemory(false, [&] {
    std::error_code error;
    const auto source = NativePath(from);
    const auto target = NativePath(to);
    const auto moved = host::detail::IdentityOf(source.c_str());
    const auto replaced = host::detail::IdentityOf(target.c_str());
    std::filesystem::rename(source, target, error);
    if (error)
      return false;
    host::detail::ForgetCreatedFile(moved);
    host::detail::ForgetCreatedFile(replaced);
    return true;
  });
}

Bool GeFCreateDir(const Filename& name)
{
  return host::detail::AnswerOutOfMemory(false, [&] {
    std::error_code error;
    const auto path = NativePath(name);
    std::filesystem::create_directory(path, error);
    return !error && std::filesystem::is_directory(path, error);
  });
}

// A part of the path that is a file makes create_directories fail.
Bool GeFCreateDirRec(const Filename& name)
{
  if (name.IsEmpty())
    return false;
  return host::detail::AnswerOutOfMemory(false, [&] {
    std::error_code error;
    const auto path = NativePath(name);
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
  });
}

Int64 GeFGetSize(const Filename& name)
{
  return host::detail::AnswerOutOfMemory(Int64(-1), [&] {
    std::error_code error;
    const auto path = NativePath(name);
    if (!std::filesystem::is_regular_file(path, error))
      return Int64(-1);
    const auto size = std::filesystem::file_size(path, error);
    return error ? Int64(-1) : Int64(size);
  });
}
