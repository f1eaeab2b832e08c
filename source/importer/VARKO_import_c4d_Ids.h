// Plug-in ids, tag types and the string resources shared by several modules.
#pragma once

#include "c4d_types.h"

// ---- Plug-in ids ----
constexpr Int32 ID_VARKO_LOADER_DIRECT = 1027287;   // File-menu scene loader; world container of the hand-off
constexpr Int32 ID_VARKO_IMPORT_COMMAND = 1027288;  // visible import command; world container of the presets
constexpr Int32 ID_VARKO_IMPORT_HIDDEN = 1027289;   // hidden import command; plug-in message of the File-menu road
constexpr Int32 ID_VARKO_TAG = 1027290;             // import-record tag
constexpr Int32 ID_VARKO_MESSAGE = 1027291;         // message plug-in
constexpr Int32 ID_VARKO_CLEANER = 1027292;
constexpr Int32 ID_VARKO_SORTER = 1027293;
constexpr Int32 ID_VARKO_NEWNULL_TAG = 1028593;     // marks what the running import made
constexpr Int32 ID_VARKO_OBJECT_NODE = 1028632;
constexpr Int32 ID_VARKO_UPDATER = 1028635;
constexpr Int32 ID_VARKO_NOSORT_TAG = 1028663;
constexpr Int32 ID_VARKO_NOUPDATE_TAG = 1028680;

// Tags of two other types that also mark the root of an earlier import.
constexpr Int32 ID_FOREIGN_IMPORT_TAG_A = 1024180;
constexpr Int32 ID_FOREIGN_IMPORT_TAG_B = 465000404;

// ---- Result codes that are not string resources ----
constexpr Int32 RESULT_OK = 0;
constexpr Int32 RESULT_CANCELLED = 14001;  // also the string shown for it
