#include "VARKO_import_c4d_Melange.h"

#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_ParamBlock.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Console.h"
#include "pravik_Owned.h"
#include "pravik_String.h"

namespace
{
// The host's temporary folder (path kind 9) holds the material files in this folder.
constexpr Int32 TEMPORARY_PATH_KIND = 9;
constexpr const char* MATERIAL_FOLDER = "VarkoTempFolder";

std::string Utf8(const Filename& name)
{
  return name.GetString().ToUtf8();
}

// The unit scale and unit code of the document's settings; false when it has none.
Bool DocumentUnits(BaseDocument* document, Float& scale, Int32& unitCode)
{
  BaseContainer* settings = document ? document->GetSettingsInstance(DOCUMENTSETTINGS::DOCUMENT) : nullptr;
  const auto* units = settings ? static_cast<const UnitScaleData*>(
                                     settings->GetCustomDataType(DOCUMENT_DOCUNIT, CUSTOMDATATYPE::UNITSCALE))
                               : nullptr;
  if (!units)
    return false;
  DOCUMENT_UNIT unit = DOCUMENT_UNIT::UNDEFINED;
  units->GetUnitScale(scale, unit);
  unitCode = Int32(unit);
  return true;
}

// The scene file's name without folder and suffix, "_Varko_" and the file tag string.
String MaterialFileBaseName(const Filename& sceneFile)
{
  Filename file = sceneFile.GetFile();
  file.ClearSuffix();
  return file.GetString() + String("_Varko_") + GeLoadString(IDS_MELANGE_FILE_TAG);
}

// The folder of the material files, made when missing (one level); empty when it cannot be.
Filename MaterialFolder()
{
  const Filename temporary = GeGetC4DPath(TEMPORARY_PATH_KIND);
  if (temporary.IsEmpty())
  {
    PrintConsole("Varko failed to find the temporary folder");
    return Filename();
  }
  const Filename folder = temporary + Filename(MATERIAL_FOLDER);
  if (GeFExist(folder, true) || GeFCreateDir(folder))
    return folder;
  PrintConsole("Varko failed to create folder: %s", Utf8(folder).c_str());
  return Filename();
}
}  // namespace

// ---- cMelange ----

cMelange::cMelange(cParameters* settingsIn, cLoader* readerIn) : settings(settingsIn), reader(readerIn)
{
  MelangeEntry entry;
  entry.version = MELANGE_LIBRARY_VERSION;
  entries.Append(entry);
  entryCount = entries.count;
}

cMelange::~cMelange()
{
  Free();
}

MelangeEntry* cMelange::EntryAt(Int32 index) const
{
  if (index < 0 || index >= entryCount || index >= entries.count)
    return nullptr;
  return entries.items[index];
}

Bool cMelange::CreateMaterialFile()
{
  if (!settings || !reader)
    return false;
  const Filename folder = MaterialFolder();
  if (folder.IsEmpty())
    return false;
  Float unitScale = 1.0;
  Int32 unitCode = 0;
  if (!DocumentUnits(settings->document, unitScale, unitCode))
    return false;
  const String baseName = MaterialFileBaseName(settings->fileName);

  Bool anyCreated = false;
  for (Int32 index = 0; index < entryCount; ++index)
  {
    MelangeEntry* entry = EntryAt(index);
    if (!entry)
      continue;
    entry->created = WriteEntry(*entry, folder, baseName, unitScale, unitCode) ? 1 : 0;
    PrintConsole("CreateMaterialFile: %s", entry->created ? "success" : "failed");
    anyCreated = anyCreated || entry->created;
  }
  return anyCreated;
}

Bool cMelange::WriteEntry(MelangeEntry& entry, const Filename& folder, const String& baseName, Float unitScale,
                          Int32 unitCode)
{
  entry.versionSuffix = String("_v") + String::IntToString(entry.version);
  entry.fileBaseName = baseName + entry.versionSuffix;
  entry.file = folder + Filename(entry.fileBaseName);
  entry.file.SetSuffix(String("c4d"));
  // A file left by an earlier import must never pass for the one the library is about to
  // write.
  if (GeFExist(entry.file) && (!GeFKill(entry.file) || GeFExist(entry.file)))
  {
    PrintConsole("Varko failed to delete the old material file: %s", Utf8(entry.file).c_str());
    return false;
  }
  const OwnedObj<cDll> library(NewObj<cDll>(reader, settings, entry.version));
  if (!library)
    return false;
  return library->CallMaterialLibrary(entry.file, unitScale, unitCode);
}

Bool cMelange::LoadMaterialFiles()
{
  Bool anyLoaded = false;
  for (Int32 index = 0; index < entryCount; ++index)
  {
    MelangeEntry* entry = EntryAt(index);
    if (!entry || !entry->created || !GeFExist(entry->file))
      continue;
    String reason;
    BaseDocument::Free(entry->materials);
    entry->materials = LoadDocument(entry->file, SCENEFILTER::MATERIALS, nullptr, &reason);
    if (!entry->materials)
    {
      PrintConsole("Varko failed to load the material file %s: %s", Utf8(entry->file).c_str(),
                   reason.ToUtf8().c_str());
      continue;
    }
    anyLoaded = true;
  }
  return anyLoaded;
}

BaseMaterial* cMelange::FindMaterial(const String& name)
{
  for (Int32 index = 0; index < entryCount; ++index)
  {
    MelangeEntry* entry = EntryAt(index);
    if (!entry || !entry->created || !entry->materials)
      continue;
    BaseMaterial* found = entry->materials->SearchMaterial(name);
    if (!found)
      continue;
    if (auto* clone = static_cast<BaseMaterial*>(found->GetClone(COPYFLAGS::NONE)))
      return clone;
  }
  PrintConsole("Warning: Material Idx %s not found in melange materials", name.ToUtf8().c_str());
  return nullptr;
}

void cMelange::Free()
{
  for (Int32 index = 0; index < entries.count; ++index)
    BaseDocument::Free(entries.items[index]->materials);
  entryCount = 0;
  pravik_FreeVector(entries);
}

// ---- cDll ----

// A relative folder would be taken from the current directory, where anyone could plant a
// library: only an absolute plug-in folder gives a path; any other gives none.
Filename MelangeLibraryPath(const Filename& pluginFolder, Int32 version)
{
  if (!std::filesystem::path(pluginFolder.GetString().ToUtf8()).is_absolute())
    return Filename();
  const String name = String("VARKO_melange_v") + String::IntToString(version);
#if defined(_WIN32)
  const Filename file(name + String("_vc16") + String("_x64") + String(".dll"));
#elif defined(__APPLE__)
  const Filename file(name + String(".dylib"));
#else
  const Filename file(name + String(".so"));
#endif
  return pluginFolder + Filename("melange") + file;
}

cDll::cDll(cLoader* readerIn, cParameters* settingsIn, Int32 versionIn)
    : reader(readerIn), settings(settingsIn), version(versionIn)
{
  path = MelangeLibraryPath(GeGetPluginPath(), version);
  PrintConsole("Dll path: %s", Utf8(path).c_str());
}

cDll::~cDll()
{
  if (handle)
  {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
    handle = nullptr;
  }
  path = Filename();
}

Bool cDll::CallMaterialLibrary(const Filename& materialFile, Float unitScale, Int32 unitCode)
{
  if (path.GetString().IsEmpty())
  {
    PrintConsole("Error: Dll Location is empty");
    return false;
  }
  if (!GeFExist(path))
  {
    PrintConsole("Error: Dll file not exist");
    return false;
  }
  if (!OpenLibrary() || !CheckVersions())
    return false;
  void* create = FindExport("CreateMelangeMaterialFile");
  if (!create)
  {
#if defined(_WIN32)
    PrintConsole("Varko failed to get Create Materials: [%d]", Int32(GetLastError()));
#endif
    return false;
  }
  return CallCreate(create, materialFile, unitScale, unitCode);
}

#if defined(_WIN32)

Bool cDll::OpenLibrary()
{
  if (handle)
    return true;
  CString file(path.GetString());
  handle = file.Get() ? LoadLibraryA(file.Get()) : nullptr;
  if (handle)
    return true;
  PrintConsole("Varko failed to load DLL: [%s] [%d]", Utf8(path).c_str(), Int32(GetLastError()));
  return false;
}

void* cDll::FindExport(const char* name) const
{
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

Bool cDll::CheckVersions()
{
  using VersionFunction = Int32 (*)();
  struct VersionCheck
  {
    const char* exportName;
    Int32 expected;
    const char* missing;
    const char* different;
  };
  static constexpr VersionCheck CHECKS[] = {
      {"GetDllVersion", MELANGE_DLL_VERSION, "Varko failed to get dll version: [%d]", "Different DLL version"},
      {"GetCompilerVersion", MELANGE_COMPILER_VERSION, "Varko failed to get compiler version: [%d]",
       "Different Compiler version"},
      {"GetPlatform", MELANGE_PLATFORM, "Varko failed to get platform: [%d]", "Different Platform version"},
  };
  for (const VersionCheck& check : CHECKS)
  {
    auto function = reinterpret_cast<VersionFunction>(FindExport(check.exportName));
    if (!function)
    {
      PrintConsole(check.missing, Int32(GetLastError()));
      return false;
    }
    if (function() != check.expected)
    {
      PrintConsole("%s", check.different);
      return false;
    }
  }
  return true;
}

#else

// dlerror is cleared first, so a message left by an earlier call is never taken for this
// one; success is judged by the handle alone. Every symbol is bound at load: a library that
// calls a function nobody defines is refused here, instead of ending the host at that call.
Bool cDll::OpenLibrary()
{
  if (handle)
    return true;
  CString file(path.GetString());
  if (!file.Get())
    return false;
  dlerror();
  handle = dlopen(file.Get(), RTLD_NOW | RTLD_LOCAL);
  if (!handle)
  {
    const char* reason = dlerror();
    PrintConsole("Varko failed to load Dylib: [%s]", reason ? reason : "");
    return false;
  }
  PrintConsole("Dylib loaded: %s", file.Get());
  return true;
}

void* cDll::FindExport(const char* name) const
{
  dlerror();
  return dlsym(handle, name);
}

Bool cDll::CheckVersions()
{
  using VersionFunction = Int32 (*)();
  auto dllVersion = reinterpret_cast<VersionFunction>(FindExport("GetDllVersion"));
  if (!dllVersion)
  {
    const char* reason = dlerror();
    PrintConsole("Varko failed to get dll version: [%s]", reason ? reason : "");
    return false;
  }
  if (dllVersion() != MELANGE_DLL_VERSION)
  {
    PrintConsole("Different DLL version");
    return false;
  }
  return true;
}

#endif

// Arguments as the library takes them: the blocks of the material section exactly as they
// lie in memory, and the number of blocks that were actually read.
Bool cDll::CallCreate(void* create, const Filename& materialFile, Float unitScale, Int32 unitCode)
{
  // The library takes the blocks as untyped memory in its documented layout; the pointer type here
  // must match its definition exactly, or the call goes through a function of another type.
  using CreateFunction = Int32 (*)(const char*, const char*, const void*, AcInt, Float, Float, AcInt);
  auto createMaterials = reinterpret_cast<CreateFunction>(create);
  CString file(materialFile.GetString());
  CString textureFolder(settings ? settings->textureFolder.GetString() : String());
  if (!file.Get() || !textureFolder.Get())
    return false;
  const AcParamBlock* blocks = reader ? reader->c4dBlocks : nullptr;
  const AcInt count = blocks ? AcInt(reader->c4dShadersRead) : 0;
  const Float effectiveScale = settings ? settings->effectiveScale : 1.0;
  const Int32 result =
      createMaterials(file.Get(), textureFolder.Get(), blocks, count, effectiveScale, unitScale, AcInt(unitCode));
  if (result == 0)
    PrintConsole("Varko failed to Create Melange Materials");
  return result != 0;
}
