// Scene files: the host's own document files loaded for a plug-in (LoadDocument).
#include "host_internal.h"
#include "node_access.h"

namespace
{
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
  if ((flags & SCENEFILTER::OBJECTS) == SCENEFILTER::NONE)
    FreeAll(document->GetFirstObject());
  if ((flags & SCENEFILTER::MATERIALS) == SCENEFILTER::NONE)
    FreeAll(document->GetFirstMaterial());
}
}  // namespace

BaseDocument* LoadDocument(const Filename& name, SCENEFILTER flags, BaseThread*, String* error)
{
  std::string reason;
  BaseDocument* document = host::LoadDocument(name.GetString().ToUtf8(), reason);
  if (!document)
  {
    if (error)
      *error = String(reason);
    return nullptr;
  }
  ApplyFilter(document, flags);
  return document;
}
