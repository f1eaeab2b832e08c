// World containers of plug-ins and the preferences file that keeps them between runs.
//
// Preferences file (UTF-8 JSON):
//   {"format": "c4dhost-preferences", "version": 1,
//    "worldData": [{"id": <plug-in id>, "container": <container in its JSON form>}, ...]}
// Loading is all or nothing: a file that cannot be read, is not well formed, lies beyond the
// limits of every JSON file the host reads (json_limits.h) or does not fit in memory changes
// nothing, and the caller learns why. Other top-level keys (written by a newer host, or by hand)
// are kept and written back with the same values, each number with the very text it had in the
// file.
//
// Several processes may use one preferences file at once. Saving to the file last loaded writes
// nothing when the preferences are byte for byte what was read, and otherwise replaces the file
// only while it still holds what was read: a file that another process changed, made or removed
// meanwhile is left as that process left it, and the save is refused, naming what this run
// changed that the file lacks; unless the file holds by then every entry this run changed as this
// run would write it (the preset list's counters aside, which the import counts again whenever it
// lists the presets), when nothing is lost and the save succeeds without writing. The check and
// the rename are made under the preferences' lock (preferences_lock.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "container_json.h"
#include "host_internal.h"
#include "json_tree_reader.h"
#include "preference_changes.h"
#include "preferences_lock.h"
#include "sha256.h"

using json = nlohmann::ordered_json;

namespace
{
using host::detail::JsonField;
using host::detail::JsonProblem;
using host::detail::JsonTree;
using host::detail::Sha256Digest;

constexpr const char* kFormat = "c4dhost-preferences";
constexpr Int64 kVersion = 1;
constexpr std::uintmax_t kMaxPreferencesBytes = 256u << 20;
constexpr const char* kNotEnoughMemory = "not enough memory";
constexpr const char* kInvalidFile = "not a valid preferences file";
constexpr const char* kNotWritten = "; this run's changes to the preferences were not written";
// Room for every reason given, so that telling "not enough memory" needs no allocation.
constexpr std::size_t kReasonCapacity = 64;

// Map nodes keep their address, so the pointer GetWorldPluginData hands out stays valid
// while other plug-ins store their containers.
std::map<Int32, BaseContainer>& WorldContainers()
{
  static std::map<Int32, BaseContainer> containers;
  return containers;
}

// The top-level members of the last preferences file read that this host does not know, in
// their order, each as the save writes it: `"key": value`, the value indented as a member of
// the file's object. Kept as text, they are neither walked nor copied again.
std::vector<std::string>& OtherPreferenceMembers()
{
  static std::vector<std::string> members;
  return members;
}

// What the last load read of the preferences file, so that the save can tell whether the file
// still holds it: the size and digest of its bytes (the file may be large), or that it was missing.
struct ContentRead
{
  std::string path;  // as given to the load; empty when nothing was read
  bool missing = false;
  std::uintmax_t size = 0;
  Sha256Digest digest = {};
  host::detail::WorldMarks marks;  // the entries read, to name what a refused save did not write
};

ContentRead& LastContentRead()
{
  static ContentRead content;
  return content;
}

bool IsOwnPreferenceKey(const std::string& key)
{
  return key == "format" || key == "version" || key == "worldData";
}

// ---- reading ----

struct FileDescriptor
{
  int fd;
  ~FileDescriptor()
  {
    if (fd >= 0)
      ::close(fd);
  }
};

enum class TextRead
{
  Read,
  Missing,
  Refused,
};

// The whole file. Opened without blocking and looked at before it is read, so a FIFO or device
// in the file's place is refused, never waited on.
TextRead ReadPreferencesText(const std::string& path, std::string& text, std::string& reason)
{
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0)
  {
    if (errno == ENOENT)
      return TextRead::Missing;
    reason = std::strerror(errno);
    return TextRead::Refused;
  }
  struct stat status = {};
  if (::fstat(file.fd, &status) != 0)
  {
    reason = std::strerror(errno);
    return TextRead::Refused;
  }
  if (!S_ISREG(status.st_mode))
  {
    reason = host::NotRegularFileReason(status.st_mode);
    return TextRead::Refused;
  }
  if (std::uintmax_t(status.st_size) > kMaxPreferencesBytes)
  {
    reason = "larger than " + std::to_string(kMaxPreferencesBytes >> 20) + " MiB";
    return TextRead::Refused;
  }
  text.resize(std::size_t(status.st_size));
  std::size_t filled = 0;
  while (filled < text.size())
  {
    const ssize_t count = ::read(file.fd, text.data() + filled, text.size() - filled);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
    {
      reason = std::strerror(errno);
      return TextRead::Refused;
    }
    if (count == 0)
      break;
    filled += std::size_t(count);
  }
  text.resize(filled);  // a file that shrank meanwhile is read as it is now
  return TextRead::Read;
}

// The world containers of a preferences file; nothing, with the reason, when it is none.
std::optional<std::map<Int32, BaseContainer>> ReadWorldContainers(const json& root, std::string& reason)
{
  const json* format = JsonField(root, "format");
  if (!format || *format != kFormat)
  {
    reason = "not a preferences file";
    return std::nullopt;
  }
  const json* version = JsonField(root, "version");
  if (!version || *version != kVersion)
  {
    reason = "an unknown preferences version";
    return std::nullopt;
  }
  const json* worldData = JsonField(root, "worldData");
  if (!worldData || !worldData->is_array())
  {
    reason = kInvalidFile;
    return std::nullopt;
  }
  std::map<Int32, BaseContainer> containers;
  for (const json& item : *worldData)
  {
    const json* id = JsonField(item, "id");
    const json* container = JsonField(item, "container");
    const std::optional<Int32> key = id ? host::detail::JsonToInt32(*id) : std::nullopt;
    BaseContainer read;
    if (!key || !container || containers.count(*key) != 0 || !host::detail::ContainerFromJsonValue(*container, read))
    {
      reason = kInvalidFile;
      return std::nullopt;
    }
    containers.emplace(*key, std::move(read));
  }
  return containers;
}

// Appends the text, each line after the first indented by two more blanks.
void AppendIndented(std::string& text, std::string_view part)
{
  for (const char c : part)
  {
    text += c;
    if (c == '\n')
      text += "  ";
  }
}

// `"key": value` as the save writes it inside the file's object (indented by two), each number
// with the text it was read with (`read`: the value's text in the file), so that a number the
// host does not use is written back as it stands: 1E5 stays 1E5, -0 stays -0 and an integer
// beyond 64 bits keeps its digits. The written value and the text read hold the same numbers
// in the same order.
std::string MemberText(const std::string& key, const json& value, std::string_view read)
{
  using host::detail::FindNumber;
  using host::detail::NumberEnd;
  const std::string written = value.dump(2, ' ', false, json::error_handler_t::replace);
  std::string text = json(key).dump(-1, ' ', false, json::error_handler_t::replace) + ": ";
  text.reserve(text.size() + written.size() + read.size() +
               2 * std::size_t(std::count(written.begin(), written.end(), '\n')));
  const std::string_view writtenText = written;
  std::size_t at = 0;
  std::size_t readAt = 0;
  for (;;)
  {
    const std::size_t number = FindNumber(writtenText, at);
    AppendIndented(text, writtenText.substr(at, number - at));
    if (number == std::string_view::npos)
      return text;
    at = NumberEnd(writtenText, number);
    readAt = FindNumber(read, readAt);
    if (readAt == std::string_view::npos)
    {
      text += writtenText.substr(number, at - number);  // not reached: the numbers are the same
      continue;
    }
    const std::size_t readEnd = NumberEnd(read, readAt);
    text += read.substr(readAt, readEnd - readAt);
    readAt = readEnd;
  }
}

// The members of the file's object that the host does not know, from its tree and its text.
std::vector<std::string> OtherMembers(const json& root, std::string_view fileText)
{
  std::vector<std::string> members;
  const auto* object = root.get_ptr<const json::object_t*>();
  if (!object)
    return members;
  const std::vector<std::string_view> valueTexts = host::detail::ObjectMemberTexts(fileText);
  std::size_t index = 0;
  for (const auto& [key, value] : *object)
  {
    if (!IsOwnPreferenceKey(key))
      members.push_back(MemberText(key, value, index < valueTexts.size() ? valueTexts[index] : std::string_view()));
    ++index;
  }
  return members;
}

// Takes what was read, without allocating. Containers that stay are assigned into, so the
// pointers GetWorldPluginData handed out for them stay valid.
void ReplaceWorldData(std::map<Int32, BaseContainer>& loaded, std::vector<std::string>& others) noexcept
{
  auto& containers = WorldContainers();
  std::erase_if(containers, [&](const auto& entry) { return loaded.count(entry.first) == 0; });
  while (!loaded.empty())
  {
    auto node = loaded.extract(loaded.begin());
    const auto existing = containers.find(node.key());
    if (existing != containers.end())
      existing->second = std::move(node.mapped());
    else
      containers.insert(std::move(node));
  }
  OtherPreferenceMembers().swap(others);
}

// Everything that may throw std::bad_alloc. Containers read while the host allocator failed
// may lack a part (a gradient's alpha) or be refused as malformed: the failure counts as
// memory running out, never as a fault of the file.
Bool LoadFile(const std::string& path, std::string& reason, Int64 outOfMemoryErrorsBefore)
{
  JsonTree tree;
  std::vector<std::string> others;
  ContentRead content;
  content.path = path;
  {
    std::string text;
    switch (ReadPreferencesText(path, text, reason))
    {
      case TextRead::Missing:
        WorldContainers().clear();
        OtherPreferenceMembers().clear();
        content.missing = true;
        LastContentRead() = std::move(content);
        return true;
      case TextRead::Refused: return false;
      case TextRead::Read: break;
    }
    content.size = text.size();
    content.digest = host::detail::Sha256Of(text.data(), text.size());
    const host::detail::JsonReadResult read = host::detail::ReadLimitedJson(text, tree);
    if (read.problem != JsonProblem::None)
    {
      reason = host::detail::DescribeJsonProblem(read);
      return false;
    }
    // The kept members take their numbers' texts from the file, which goes before the
    // containers are built.
    others = OtherMembers(tree.root, text);
  }
  std::optional<std::map<Int32, BaseContainer>> containers = ReadWorldContainers(tree.root, reason);
  if (host::OutOfMemoryErrors() != outOfMemoryErrorsBefore)
  {
    reason = kNotEnoughMemory;
    return false;
  }
  if (!containers)
    return false;
  content.marks = host::detail::MarksOf(*containers);
  ReplaceWorldData(*containers, others);
  LastContentRead() = std::move(content);
  return true;
}

// ---- writing ----

enum class Comparison
{
  Same,
  Different,
  Unreadable,
};

// Whether the file holds now what was read of it (no file, when it was missing), read in
// pieces without allocating; error is the errno value of a file that cannot be read.
Comparison CompareWithContentRead(const std::filesystem::path& target, const ContentRead& read, int& error)
{
  const FileDescriptor file{::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  error = errno;
  if (file.fd < 0)
  {
    if (error == ENOENT)
      return read.missing ? Comparison::Same : Comparison::Different;
    return Comparison::Unreadable;
  }
  struct stat status = {};
  if (::fstat(file.fd, &status) != 0)
  {
    error = errno;
    return Comparison::Unreadable;
  }
  if (read.missing || !S_ISREG(status.st_mode) || std::uintmax_t(status.st_size) != read.size)
    return Comparison::Different;
  host::detail::Sha256 digest;
  std::uintmax_t total = 0;
  char buffer[16384];
  for (;;)
  {
    const ssize_t count = ::read(file.fd, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
    {
      error = errno;
      return Comparison::Unreadable;
    }
    if (count == 0)
      break;
    digest.Update(buffer, std::size_t(count));
    total += std::uintmax_t(count);
  }
  return total == read.size && digest.Finish() == read.digest ? Comparison::Same : Comparison::Different;
}

// The preferences file at target as it is now: its size, digest and entries; nothing when it
// cannot be read as preferences (then what it holds is not known).
std::optional<ContentRead> FileNow(const std::filesystem::path& target)
{
  std::string text;
  std::string reason;
  ContentRead now;
  const Int64 outOfMemoryErrorsBefore = host::OutOfMemoryErrors();
  switch (ReadPreferencesText(target.string(), text, reason))
  {
    case TextRead::Missing: now.missing = true; return now;
    case TextRead::Refused: return std::nullopt;
    case TextRead::Read: break;
  }
  now.size = text.size();
  now.digest = host::detail::Sha256Of(text.data(), text.size());
  JsonTree tree;
  if (host::detail::ReadLimitedJson(text, tree).problem != JsonProblem::None)
    return std::nullopt;
  const std::optional<std::map<Int32, BaseContainer>> containers = ReadWorldContainers(tree.root, reason);
  if (!containers || host::OutOfMemoryErrors() != outOfMemoryErrorsBefore)
    return std::nullopt;
  now.marks = host::detail::MarksOf(*containers);
  return now;
}

// What a save the commit check stopped did not write, as the end of its reason.
std::string NotWritten(const ContentRead& read, const host::detail::WorldMarks* fileNow)
{
  const std::string lost = host::detail::DescribeLostChanges(read.marks, host::detail::MarksOf(WorldContainers()), fileNow);
  return lost.empty() ? std::string(kNotWritten) : std::string(kNotWritten) + ": " + lost;
}

// The entries just written, for a later save to name what it would lose. The file is written:
// a lack of memory here leaves them unknown (a later refusal then names every entry as this
// run's), never turns the write into a failure.
host::detail::WorldMarks MarksAfterWriting() noexcept
{
  try
  {
    return host::detail::MarksOf(WorldContainers());
  }
  catch (const std::bad_alloc&)
  {
    return host::detail::WorldMarks();
  }
}

// The commit check of a save over the file last loaded, made under the preferences' lock
// (taken here, held by the caller past the rename). An empty answer lets the rename go on; any
// other refuses it. A file another process changed that holds everything this run changed as
// this run would write it (the first runs on a new file all make the same presets) has lost
// nothing and needs no rename: the check then fills `held` with what the file holds and refuses
// the rename, which the caller takes as success.
std::string RefusalUnlessUnchanged(const std::filesystem::path& target, const ContentRead& read,
                                   const std::string& text, const Sha256Digest& textDigest,
                                   host::detail::PreferencesLock& lock,
                                   const std::function<void(const std::string&)>& notice,
                                   std::optional<ContentRead>& held)
{
  const std::string notLocked = lock.Take(target, notice);
  if (!notLocked.empty())
    return notLocked + NotWritten(read, nullptr);
  int error = 0;
  switch (CompareWithContentRead(target, read, error))
  {
    case Comparison::Same: return std::string();
    case Comparison::Different: break;
    case Comparison::Unreadable:
      return std::string("it cannot be read again to see whether it changed: ") + std::strerror(error) +
             NotWritten(read, nullptr);
  }
  const ContentRead written{std::string(), false, text.size(), textDigest, host::detail::WorldMarks()};
  if (CompareWithContentRead(target, written, error) == Comparison::Same)
  {
    held = written;
    held->marks = host::detail::MarksOf(WorldContainers());
    return "the file holds what this run would write";
  }
  std::optional<ContentRead> now = FileNow(target);
  const std::string notWritten = NotWritten(read, now ? &now->marks : nullptr);
  if (now && notWritten == kNotWritten)
  {
    held = std::move(now);
    return "the file holds everything this run changed";
  }
  return std::string("the file changed since this run read it") + notWritten;
}

std::string PreferencesText()
{
  JsonTree document;
  json& root = document.root;
  root = json::object();
  root["format"] = kFormat;
  root["version"] = kVersion;
  json& worldData = root["worldData"] = json::array();
  for (const auto& [id, container] : WorldContainers())
  {
    json& item = worldData.emplace_back(json::object());
    item["id"] = id;
    host::detail::ContainerToJsonInto(container, item["container"]);
  }
  std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);
  // The kept members follow the host's own ones, inside the object's closing "\n}".
  text.resize(text.size() - 2);
  for (const std::string& member : OtherPreferenceMembers())
  {
    text += ",\n  ";
    text += member;
  }
  text += "\n}\n";
  return text;
}
}  // namespace

namespace host::detail
{
void ResetWorldData()
{
  WorldContainers().clear();
  OtherPreferenceMembers().clear();
  LastContentRead() = ContentRead();
}

Bool LoadWorldData(const std::string& path, std::string& reason)
{
  const Int64 outOfMemoryErrorsBefore = host::OutOfMemoryErrors();
  try
  {
    reason.clear();
    reason.reserve(kReasonCapacity);
    return LoadFile(path, reason, outOfMemoryErrorsBefore);
  }
  catch (const std::bad_alloc&)
  {
    if (reason.capacity() >= std::strlen(kNotEnoughMemory))
      reason = kNotEnoughMemory;
    return false;
  }
}

Bool SaveWorldData(const std::string& path, std::string& reason,
                   const std::function<void(const std::string& lockFile)>& waitNotice)
{
  PreferencesLock lock;  // held from the commit check until after the rename
  try
  {
    reason.clear();
    reason.reserve(kReasonCapacity);
    const std::string text = PreferencesText();
    ContentRead& read = LastContentRead();
    if (read.path != path)
      return WriteFileAtomically(path, text, reason);
    const Sha256Digest digest = Sha256Of(text.data(), text.size());
    if (!read.missing && read.size == text.size() && read.digest == digest)
      return true;  // nothing changed: the file stays as it is, whoever wrote it meanwhile
    std::optional<ContentRead> held;  // what the file holds when it has lost nothing of this run's
    const bool written = WriteFileAtomically(path, text, reason, [&](const std::filesystem::path& target) {
      return RefusalUnlessUnchanged(target, read, text, digest, lock, waitNotice, held);
    });
    if (!written && !held)
      return false;
    reason.clear();
    if (held)
    {
      // What the next save compares with: the file as it is, not as this run would have written it.
      held->path = read.path;
      read = std::move(*held);
      return true;
    }
    read.missing = false;
    read.size = text.size();
    read.digest = digest;
    read.marks = MarksAfterWriting();
    return true;
  }
  catch (const std::bad_alloc&)
  {
    errno = ENOMEM;
    if (reason.capacity() >= std::strlen(std::strerror(ENOMEM)))
      reason = std::strerror(ENOMEM);
    return false;
  }
}
}  // namespace host::detail

BaseContainer* GetWorldPluginData(Int32 id)
{
  auto& containers = WorldContainers();
  auto entry = containers.find(id);
  return entry != containers.end() ? &entry->second : nullptr;
}

Bool SetWorldPluginData(Int32 id, const BaseContainer& container, Bool add)
{
  // A copy first: the caller may pass the stored container or a part of it.
  BaseContainer incoming = container;
  auto& containers = WorldContainers();
  auto entry = containers.find(id);
  if (entry == containers.end())
  {
    containers.emplace(id, std::move(incoming));
    return true;
  }
  // Replacing assigns into the stored container, so its address stays what
  // GetWorldPluginData handed out.
  BaseContainer& stored = entry->second;
  if (!add)
  {
    stored = std::move(incoming);
    return true;
  }
  for (Int32 i = 0; i < incoming.GetCount(); ++i)
    stored.SetData(incoming.GetIndexId(i), *incoming.GetIndexData(i));
  return true;
}
