// Scene files: the host's own document files loaded for a plug-in (LoadDocument), and the
// File menu's open and merge through the registered scene loaders.
#include <atomic>
#include <cstdio>
#include <thread>

#include "host_internal.h"
#include "node_access.h"

namespace
{
// Frees a whole sibling chain. The next node is read before the current one is removed and
// destroyed, because afterwards the current one can no longer be asked for its neighbour. A null
// start does nothing.
template <typename Node>
void FreeAll(Node* first)
{
  while (first)
  {
    Node* next = first->GetNext();
    first->Remove();
    host::detail::DestroyAndClear(first);
    first = next;
  }
}

// Leaves out what the filter does not ask for.
void ApplyFilter(BaseDocument* document, SCENEFILTER flags)
{
  // SCENEFILTER is a bit set: a flag is missing when masking with it leaves NONE.
  if ((flags & SCENEFILTER::OBJECTS) == SCENEFILTER::NONE)
    FreeAll(document->GetFirstObject());
  if ((flags & SCENEFILTER::MATERIALS) == SCENEFILTER::NONE)
    FreeAll(document->GetFirstMaterial());
}
}  // namespace

// The thread argument is not used. On failure the reason goes into error only when the caller
// passed one. On success, objects and materials the flags leave out are freed before the document
// is returned.
BaseDocument* LoadDocument(const Filename& name, SCENEFILTER flags, BaseThread*, String* error)
{
  std::string reason;
  BaseDocument* document = host::LoadDocument(host::detail::PathOfFilename(name), reason);
  if (!document)
  {
    if (error)
      *error = String(reason);
    return nullptr;
  }
  ApplyFilter(document, flags);
  return document;
}

// ---- The File menu ----

namespace
{
// At most this many bytes from the file's start are handed to Identify.
constexpr Int PROBE_SIZE = 1024;

// A scene loader's plug-in object, freed with the scope.
struct LoaderInstance
{
  SceneLoaderData* loader = nullptr;
  NodeData* data = nullptr;
  LoaderInstance() = default;
  LoaderInstance(const LoaderInstance&) = delete;
  LoaderInstance& operator=(const LoaderInstance&) = delete;
  // loader and data are the same object through two types, so only data is deleted.
  ~LoaderInstance() { DeleteObj(data); }
};

// The first registered scene loader that takes the file.
Bool FindLoader(const Filename& name, std::vector<UChar>& probe, LoaderInstance& instance)
{
  // The order of RegisteredPlugins decides which loader wins. Each scene loader gets a fresh
  // instance, deleted when it refuses the file; the accepted one passes to instance.
  for (const host::RegisteredPlugin& plugin : host::RegisteredPlugins())
  {
    if (plugin.type != PLUGINTYPE::SCENELOADER)
      continue;
    const host::detail::RegisteredNodeType* type = host::detail::FindNodeType(plugin.id);
    NodeData* data = type && type->allocator ? type->allocator() : nullptr;
    auto* loader = dynamic_cast<SceneLoaderData*>(data);
    if (loader && loader->Identify(nullptr, name, probe.data(), Int32(probe.size())))
    {
      instance.data = data;
      instance.loader = loader;
      return true;
    }
    DeleteObj(data);
  }
  return false;
}

// Only a regular file is opened: opening a FIFO for reading would block until a writer came.
Bool ReadProbe(const std::string& path, std::vector<UChar>& probe)
{
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  probe.resize(PROBE_SIZE);
  // Trims the probe to what was read, so a 300-byte file gives 300 bytes and an empty file gives
  // an empty probe, which still counts as read.
  probe.resize(std::fread(probe.data(), 1, probe.size(), file));
  std::fclose(file);
  return true;
}

FILEERROR RunLoader(SceneLoaderData& loader, const Filename& name, BaseDocument* document, SCENEFILTER flags,
                    Bool onWorkerThread)
{
  String error;
  if (!onWorkerThread)
    return loader.Load(nullptr, name, document, flags, &error, nullptr);
  // The worker runs Load while this thread keeps running main-thread jobs until the worker sets
  // finished; the join then cannot block for long. The loader's error text is not returned.
  std::atomic<bool> finished{false};
  FILEERROR result = FILEERROR::NONE;
  std::thread worker([&] {
    result = loader.Load(nullptr, name, document, flags, &error, nullptr);
    finished = true;
  });
  host::detail::RunMainThreadJobsUntil([&finished] { return finished.load(); });
  worker.join();
  return result;
}
}  // namespace

namespace host
{
// OPEN when the path is no readable regular file, UNKNOWN_VALUE when no loader takes it,
// OUTOFMEMORY when no document can be made.
FILEERROR OpenSceneFile(const std::string& path, Bool merge, Bool loaderOnWorkerThread)
{
  std::vector<UChar> probe;
  if (!ReadProbe(path, probe))
    return FILEERROR::OPEN;
  const Filename name = host::detail::FilenameOfPath(path);
  LoaderInstance instance;
  if (!FindLoader(name, probe, instance))
    return FILEERROR::UNKNOWN_VALUE;

  SCENEFILTER flags = SCENEFILTER::OBJECTS | SCENEFILTER::MATERIALS | SCENEFILTER::DIALOGSALLOWED;
  // A merge loads into the active document, so nothing new is made or inserted.
  if (merge)
    return RunLoader(*instance.loader, name, GetActiveDocument(), flags | SCENEFILTER::MERGESCENE, loaderOnWorkerThread);

  BaseDocument* document = BaseDocument::Alloc();
  if (!document)
    return FILEERROR::OUTOFMEMORY;
  document->SetDocumentName(name.GetFile());
  document->SetDocumentPath(name.GetDirectory());
  const FILEERROR result = RunLoader(*instance.loader, name, document, flags, loaderOnWorkerThread);
  // A failed load frees the new document, so only a loaded one is inserted and made active.
  if (result != FILEERROR::NONE)
  {
    BaseDocument::Free(document);
    return result;
  }
  InsertBaseDocument(document);
  SetActiveDocument(document);
  return result;
}
}  // namespace host
