// The per-light worker of the parameter mapping: collects the parameters of one light record's
// block into groups, builds the light's channel tree through the collector, allocates a host
// light and sets on it every parameter of the tree, gradients included. The caller takes the
// light object (TakeLightObject) and owns it from then on; one not taken, as when a lack of
// memory (std::bad_alloc) passes through the build, goes with the worker.
//
// The photometric file: only a file that the scene file carries, written into the texture
// folder under the file part of its name, is set as the light's file parameter, so a light
// never names a file that does not exist or lies outside the texture folder.
#pragma once

#include "VARKO_import_XmlCollector.h"
#include "VARKO_import_XmlMap.h"
#include "c4d.h"

class cAttrib;
class cXmlHelper;
struct AcParamBlock;

// The light key of a file's versions: "main_sub".
VersionKey MakeVersionKey(Int32 main, Int32 sub);

class cLightData
{
public:
  // Collects the block and sets up the keys. helper and attrib are not owned; either may be
  // null (the worker is then not valid, or resolves no photometric file).
  cLightData(cXmlHelper* helper, cAttrib* attrib, const AcParamBlock& block, Int32 lightIndex);
  ~cLightData();
  cLightData(const cLightData&) = delete;
  cLightData& operator=(const cLightData&) = delete;

  Int32 CollectParameters(const AcParamBlock& block);
  void SetupKeys(Int32 index);
  // 1 when the worker can build a light: it has a helper with tables, a collector and a key.
  Int32 IsValid() const;
  // True when an allocation of the mapping failed: the light would lack parameters.
  Bool LackedMemory() const { return statistics.outOfMemory; }
  Int32 BuildLight();
  Int32 ApplyParameters();
  // The built light, whose owner the caller becomes (null when none was built).
  BaseObject* TakeLightObject();
  // Releases the collector, the tree, the groups and the keys (not the light object).
  void Free();

  cXmlHelper* helper = nullptr;
  cXmlCollector* collector = nullptr;  // owned
  cAttrib* attrib = nullptr;
  LightStatistics statistics;
  Int32 mainVersion = 0;
  Int32 subVersion = 0;
  Int32 versionCode = 0;
  ParamGroups groups;
  Int32 lightIndex = 0;
  VersionKey fileKey;
  VersionKey lookupKey;
  Int32 valid = 0;
  Int32 photometricResolved = 0;
  String photometricName;
  Filename photometricFile;  // the resolved file inside the texture folder
  ChannelTree tree;
  BaseObject* lightObject = nullptr;  // owned until taken

private:
  // The version parameters; false (logged) when the value is no Int32.
  Bool ReadVersion(const AcParam& param, Int32& version);
  void ApplyParameter(class cXmlShader& shaders, const String& channel, const String& name, const XmlParam& param);
  void SetLightValue(Int32 c4dId, const GeData& value);
  Bool CollectionsFullyGrown() const;
};
