// The bridge to the maker's external material library. In the library material mode the
// materials of an import are cloned by name from a material file that the library writes
// from the scene file's material parameter blocks.
//
// cMelange keeps the material files of one import (one per library version), has each one
// written through cDll, loads the written files as documents holding only their materials,
// hands out clones of their materials by name, and frees the documents at the end of the
// import. cDll finds the library in the plug-in's "melange" folder, loads it, checks its
// version exports, makes the one call that writes a material file and unloads it again: the
// library is never kept loaded beyond that call.
//
// Every failure is reported on the console and as a false answer; the import then builds its
// own materials.
#pragma once

#include "c4d.h"
#include "pravik_Vector.h"

class cLoader;
class cParameters;

// The library version the plug-in asks for, and what its exports must answer.
constexpr Int32 MELANGE_LIBRARY_VERSION = 22;
constexpr Int32 MELANGE_DLL_VERSION = 262;
constexpr Int32 MELANGE_COMPILER_VERSION = 1929;  // checked on Windows only
constexpr Int32 MELANGE_PLATFORM = 64;            // checked on Windows only

// Part of the material file's name (after "_Varko_").
constexpr Int32 IDS_MELANGE_FILE_TAG = 42000;

// One material file of an import.
struct MelangeEntry
{
  Int32 version = 0;
  String versionSuffix;                // "_v" and the version
  String fileBaseName;                 // the file's name without suffix
  Filename file;                       // full path of the material file
  Int32 created = 0;                   // the library reported success for this file
  BaseDocument* materials = nullptr;   // the loaded file (owned), not in the document list
};

class cMelange
{
public:
  // Neither pointer is owned. Holds one entry for library version 22.
  cMelange(cParameters* settings, cLoader* reader);
  ~cMelange();
  cMelange(const cMelange&) = delete;
  cMelange& operator=(const cMelange&) = delete;

  // Has the library write every entry's material file into the host's temporary folder.
  // A file of an earlier import under the same name is deleted first, so an answer of true
  // always means the library wrote the file of this import. True when one entry was written.
  Bool CreateMaterialFile();
  // Loads every written material file (materials only). True when one was loaded; a file
  // that cannot be loaded is logged with the reason.
  Bool LoadMaterialFiles();
  // A clone (not inserted anywhere; the caller owns it) of the first material of that name
  // in the loaded files, or null after a warning on the console.
  BaseMaterial* FindMaterial(const String& name);
  // Frees the loaded documents and the entries. Safe to call more than once.
  void Free();

  cParameters* settings = nullptr;
  cLoader* reader = nullptr;
  Int32 entryCount = 0;
  pravik_Vector<MelangeEntry> entries;

private:
  MelangeEntry* EntryAt(Int32 index) const;
  Bool WriteEntry(MelangeEntry& entry, const Filename& folder, const String& baseName, Float unitScale,
                  Int32 unitCode);
};

// Path of the library file inside the plug-in's folder for a library version; empty unless
// the folder is absolute.
Filename MelangeLibraryPath(const Filename& pluginFolder, Int32 version);

// One loaded material library, for one call. Unloads the library when destroyed.
class cDll
{
public:
  // Neither pointer is owned; logs the library's path.
  cDll(cLoader* reader, cParameters* settings, Int32 version);
  ~cDll();
  cDll(const cDll&) = delete;
  cDll& operator=(const cDll&) = delete;

  // Loads the library (unless loaded), checks its version exports and lets it write the
  // material file. True exactly when the library reported success.
  Bool CallMaterialLibrary(const Filename& materialFile, Float unitScale, Int32 unitCode);

  void* handle = nullptr;
  cLoader* reader = nullptr;
  cParameters* settings = nullptr;
  Int32 version = 0;
  Filename path;

private:
  Bool OpenLibrary();
  Bool CheckVersions();
  void* FindExport(const char* name) const;
  Bool CallCreate(void* create, const Filename& materialFile, Float unitScale, Int32 unitCode);
};
