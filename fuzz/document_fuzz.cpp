// Fuzz target of the document reader: arbitrary bytes as a document file go through
// host::LoadDocument, with the plug-in started so that its tag types are registered and
// documents with its tags open. Every input must end with a document or one of the reader's
// reasons. A document that opened is saved as text, opened again from that text and must give
// the same text; and once the documents are freed, or when the open failed, every block of the
// host allocator is back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "c4d.h"
#include "c4d_entry.h"
#include "host_testing.h"
#include "work_folder.h"

namespace
{
namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "document_fuzz: %s\n", what.c_str());
  std::abort();
}

// A file in memory that the reader opens by its /proc path.
struct MemoryFile
{
  int fd = -1;
  std::string path;

  explicit MemoryFile(const char* name)
  {
    fd = memfd_create(name, 0);
    if (fd < 0)
      Fail("cannot make an in-memory file");
    path = "/proc/self/fd/" + std::to_string(fd);
  }

  void Fill(const void* data, size_t size) const
  {
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)))
      Fail("cannot write the in-memory file");
  }
};

struct Files
{
  MemoryFile input{"document_fuzz_input"};
  MemoryFile saved{"document_fuzz_saved"};
};

bool KnownReason(const std::string& reason)
{
  return reason == "the file cannot be read" || reason == "the file is not JSON" ||
         reason == "the file is not a valid document" || reason == "not enough memory";
}

// Opens the input; a document that opens must open again from its own text, as the same text.
void OpenAndCheck(const Files& files)
{
  std::string reason;
  BaseDocument* document = host::LoadDocument(files.input.path, reason);
  if (!document)
  {
    if (!KnownReason(reason))
      Fail("an open failed with the reason '" + reason + "'");
    return;
  }
  const std::string text = host::DocumentToJson(document);
  BaseDocument::Free(document);
  files.saved.Fill(text.data(), text.size());
  BaseDocument* again = host::LoadDocument(files.saved.path, reason);
  if (!again)
    Fail("a saved document does not open again: " + reason);
  const bool same = host::DocumentToJson(again) == text;
  BaseDocument::Free(again);
  if (!same)
    Fail("a saved document opens as another document");
}

// The plug-in is started once, in a folder of its own that holds its resources (removed when
// the process ends); its registrations stay for every input. Host state that is made on first
// use and kept for the process would count as blocks left by the first input that reaches it:
// every seed is opened once before the first input.
Files& StartedFiles()
{
  static Files* files = [] {
    const fs::path folder = fuzz_support::MakeWorkFolder("varko_document_fuzz");
    if (folder.empty())
      Fail("cannot make a work folder");
    fs::create_directory_symlink(fs::path(VARKO_SOURCE_DIR) / "res", folder / "res");
    host::Reset();
    if (!host::StartPlugin(&c4d_main, folder.string()))
      Fail("the plug-in does not start");
    // The plug-in ends with the process, before the leak checker looks.
    std::atexit([] { host::Reset(); });
    auto* made = new Files;
    // The seeds: the fuzz corpus and the documents of the end-to-end tests (run_fuzz.sh).
    std::vector<fs::path> seeds;
    for (const char* folder : {"fuzz/corpus/document", "tests/e2e/golden", "tests/e2e/documents"})
    {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(fs::path(VARKO_SOURCE_DIR) / folder, ignored))
        seeds.push_back(entry.path());
    }
    for (const fs::path& path : seeds)
    {
      std::error_code copyError;
      const uintmax_t size = fs::file_size(path, copyError);
      std::FILE* seed = copyError ? nullptr : std::fopen(path.c_str(), "rb");
      if (!seed)
        continue;
      std::string bytes(size, '\0');
      bytes.resize(std::fread(bytes.data(), 1, size, seed));
      std::fclose(seed);
      made->input.Fill(bytes.data(), bytes.size());
      OpenAndCheck(*made);
    }
    return made;
  }();
  return *files;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const Files& files = StartedFiles();
  files.input.Fill(data, size);
  const Int64 blocksBefore = host::LiveAllocations();
  OpenAndCheck(files);
  if (host::LiveAllocations() != blocksBefore)
    Fail(std::to_string(host::LiveAllocations() - blocksBefore) + " host blocks left");
  return 0;
}
