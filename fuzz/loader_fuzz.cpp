// Fuzz target of the scene reader: arbitrary bytes go through CheckFile, the info pass and the
// load pass as the import driver runs them, then through a load without an info pass. Every
// run must end with a result code and return every block of the host allocator.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "host_testing.h"
#include "varko_model_check.h"

namespace
{
// The input lives in an in-memory file that the host file object opens by its /proc path.
struct InputFile
{
  int fd = -1;
  std::string path;

  InputFile()
  {
    fd = memfd_create("loader_fuzz_input", 0);
    if (fd < 0)
      std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }

  void Fill(const uint8_t* data, size_t size)
  {
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)))
      std::abort();
  }
};

InputFile& Input()
{
  static InputFile input;
  return input;
}

void RunReader(Bool infoPass, Float scale)
{
  cParameters settings;
  settings.fileName = Filename("fuzz_input.VARKO");  // the suffix test of the info pass
  settings.scale = scale;
  BaseFile* file = BaseFile::Alloc();
  if (!file || !file->Open(Filename(Input().path.c_str()), FILEOPEN::READ, FILEDIALOG::NONE, BYTEORDER::V_INTEL))
    std::abort();
  cLoader reader(file, &settings);
  LoaderResult result = LOADERRESULT::OK;
  if (infoPass)
    result = reader.ReadInfo();
  if (result == LOADERRESULT::OK)
    result = reader.Load();
  // A successful load keeps every promise of the model.
  if (result == LOADERRESULT::OK)
  {
    const std::string broken = varko_fixture::CheckSceneModel(reader);
    if (!broken.empty())
    {
      std::fprintf(stderr, "loader_fuzz: the model breaks a promise: %s\n", broken.c_str());
      std::abort();
    }
  }
  reader.Free();
  BaseFile::Free(file);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  host::Reset();
  Input().Fill(data, size);

  cLoader probeReader(nullptr, nullptr);
  char probe[64] = {};
  std::memcpy(probe, data, size < sizeof(probe) ? size : sizeof(probe));
  probeReader.CheckFile(Filename("fuzz_input.VARKO"), probe, Int(size < sizeof(probe) ? size : sizeof(probe)));

  RunReader(true, 1.0);
  RunReader(false, 0.001);
  if (host::LiveAllocations() != 0)
  {
    std::fprintf(stderr, "loader_fuzz: %lld host blocks leaked\n", static_cast<long long>(host::LiveAllocations()));
    std::abort();
  }
  return 0;
}
