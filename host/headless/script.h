// The answers a script file gives to the headless user: message boxes and file dialogs.
//
// Format (JSON object; every key optional):
//   {
//     "boxes": ["ok", "cancel", "yes", "no", "abort", "retry", "ignore"],
//     "files": ["/path/to/scene.VARKO", null]
//   }
// "boxes" answer the message boxes in the order they are shown; "files" answer the file
// dialogs in order, null cancelling one. Boxes without an answer get their first button,
// file dialogs without one are cancelled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "c4d.h"

namespace headless
{
struct Script
{
  std::vector<GEMB_R> boxes;
  std::vector<std::optional<std::string>> files;
};

// Reads a script file; false with a description in error when it cannot be read or holds
// something the format does not know.
bool LoadScript(const std::string& path, Script& script, std::string& error);
// Hands the answers to the host's headless user, after the ones already queued.
void QueueScript(const Script& script);
}  // namespace headless
