// Shared between the stand-in's own source files; never included by the plug-in.
#pragma once

namespace host::detail
{
// Each module that keeps state clears it here; host::Reset calls them all.
void ResetAllocator();
}  // namespace host::detail
