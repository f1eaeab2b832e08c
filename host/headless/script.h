// The answers a script file gives to the headless user: message boxes, file dialogs and
// the plug-in's dialogs.
//
// Format (JSON object; every key optional):
//   {
//     "boxes": ["ok", "cancel", "yes", "no", "abort", "retry", "ignore"],
//     "files": ["/path/to/scene.VARKO", null],
//     "dialogs": [
//       {"dialog": "options", "set": 12101, "value": true},
//       {"dialog": "options", "press": 11408},
//       {"dialog": "rename", "value": "My preset"},
//       {"dialog": "options", "select": 11307, "rows": [0]},
//       {"dialog": "box", "button": "yes"},
//       {"dialog": "options", "button": "ok"},
//       {"dialog": "instances", "part": "Chair", "choice": "instances"}
//     ]
//   }
// "boxes" answer the message boxes in the order they are shown; "files" answer the file
// dialogs in order, null cancelling one. Boxes without an answer get their first button,
// file dialogs without one are cancelled. "dialogs" are the user's steps, taken in order
// (see docs/headless-host.md): "dialog" names a dialog layout of the plug-in (its name or id), "rename"
// (the host's rename dialog) or "box" (a message box); a dialog the steps do not answer is
// confirmed with the values it opened with.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "c4d.h"
#include "host_testing.h"

namespace headless
{
// The kind of JSON value a step gives, kept for the checks before the run (the host's value
// does not tell true from 1).
enum class ScriptValueKind
{
  None,
  Boolean,
  Integer,
  Number,  // a number with a fraction or exponent
  Text,
};

struct ScriptDialogStep
{
  host::DialogStep step;
  ScriptValueKind valueKind = ScriptValueKind::None;
};

struct Script
{
  std::vector<GEMB_R> boxes;
  std::vector<std::optional<std::string>> files;
  std::vector<ScriptDialogStep> dialogs;
};

// Reads a script file; false with a description in error when it cannot be read or holds
// something the format does not know.
bool LoadScript(const std::string& path, Script& script, std::string& error);
// Checks the dialog steps against the layouts in the plug-in's resource folder: every named
// dialog must exist, every gadget a step acts on must be one of its gadgets, of a kind the
// step fits, and a value set must be of the kind the gadget takes (check box true or false,
// radio button true, number field a number or a text that is one, text and file name field
// a text, combo and popup button the integer id of a line). False with a description of the
// first step that does not fit in error otherwise.
bool CheckScriptDialogs(const Script& script, const std::string& resourceFolder, std::string& error);
// Hands the answers to the host's headless user, after the ones already queued.
void QueueScript(const Script& script);
}  // namespace headless
