// The document file's format name and version, shared by its writer and its reader.
#pragma once

#include "c4d_types.h"

namespace host::detail
{
constexpr const char* kDocumentFormat = "c4dhost-document";
constexpr Int64 kDocumentVersion = 1;
}  // namespace host::detail
