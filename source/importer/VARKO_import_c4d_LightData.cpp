/*
 * Builds one host light from one light record's parameter block. The constructor collects the
 * block's valid parameters into groups through a collector (unindexed version parameters
 * excepted), then derives the version code, the lookup key and any photometric file. BuildLight
 * runs only when IsValid holds: it grows the channel tree from the groups, allocates the light and
 * applies each tree parameter as a file, a plain value, an enum or a shader. A failed allocation
 * or a refused setter does not stop the build; it sets statistics.outOfMemory, so the caller can
 * tell that the light lacks parameters.
 */
#include "VARKO_import_c4d_LightData.h"

#include "VARKO_import_XmlHelper.h"
#include "VARKO_import_XmlShader.h"
#include "VARKO_import_XmlText.h"
#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_ParamBlock.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Console.h"
#include "pravik_String.h"

namespace
{
// The returned std::string is a temporary, so a c_str() taken from it holds only within the same
// full expression, as in each PrintConsole call here.
std::string Utf8(const String& text)
{
  return text.ToUtf8();
}
// What a shader parameter makes (the split text, the gradient or spline), freed on every way
// out, also when a lack of memory (std::bad_alloc) passes through on its way to the import's end.
struct ShaderParameterParts
{
  pravik_Vector<String> parts;
  ShaderValue value;
  ShaderParameterParts() = default;
  ShaderParameterParts(const ShaderParameterParts&) = delete;
  ShaderParameterParts& operator=(const ShaderParameterParts&) = delete;
  // Releases the shader value first, then the split parts; as a destructor it runs on a normal
  // return and during stack unwinding alike.
  ~ShaderParameterParts()
  {
    value.Release();
    pravik_FreeVector(parts);
  }
};
}  // namespace

// Example: main 1 and sub 4 give main 1, sub 4 and the key text "1_4".
VersionKey MakeVersionKey(Int32 main, Int32 sub)
{
  VersionKey key;
  key.main = main;
  key.sub = sub;
  key.key = String::IntToString(main) + String("_") + String::IntToString(sub);
  return key;
}

cLightData::cLightData(cXmlHelper* helperIn, cAttrib* attribIn, const AcParamBlock& block, Int32 index)
    : helper(helperIn), attrib(attribIn)
{
  PrintConsole("Process light: %d\n", index);
  // Without a collector the constructor still collects and sets up keys, but the worker is then
  // never valid, so BuildLight builds nothing.
  collector = NewObj<cXmlCollector>(helper, &statistics, &groups);
  if (!collector)
    statistics.outOfMemory = true;
  // SetupKeys must follow CollectParameters, since it reads the version numbers and the
  // photometric name that the collection fills in.
  CollectParameters(block);
  SetupKeys(index);
  if (collector)
    collector->SetKey(lookupKey.key);
}

cLightData::~cLightData()
{
  Free();
  BaseObject::Free(lightObject);
}

BaseObject* cLightData::TakeLightObject()
{
  BaseObject* taken = lightObject;
  lightObject = nullptr;
  return taken;
}

Bool cLightData::ReadVersion(const AcParam& param, Int32& version)
{
  // Only a REAL parameter that RealToInt32 accepts is taken; any other leaves version unchanged
  // and is logged.
  if (param.type == ACPARAMTYPE::REAL && RealToInt32(param.value, version))
    return true;
  PrintConsole("Warning: Parameter not valid: %s\n", Utf8(ParamText(param.key)).c_str());
  return false;
}

Int32 cLightData::CollectParameters(const AcParamBlock& block)
{
  // A null params pointer or a paramCount of zero or less gives no iterations.
  const Int64 count = block.params && block.paramCount > 0 ? Int64(block.paramCount) : 0;
  for (Int64 i = 0; i < count; ++i)
  {
    const AcParam& param = block.params[i];
    statistics.Count(LIGHTSTAT::PARAMETERS);
    // An invalid parameter counts as a parameter and as refused, never as accepted; one skipped
    // for lack of a collector counts only as a parameter.
    if (param.type == ACPARAMTYPE::NONE || !param.valid)
    {
      PrintConsole("Warning: Parameter not valid: %s\n", Utf8(ParamText(param.key)).c_str());
      statistics.Count(LIGHTSTAT::REFUSED);
      continue;
    }
    if (!collector)
      continue;
    const String key = ParamText(param.key);
    // An indexed parameter goes to the indexed group even when its key is a version key; only
    // unindexed version keys set mainVersion or subVersion, and those never enter a group.
    if (param.index != 0)
      collector->AddToIndexedGroup(&param);
    else if (key == String(KEY_VERSION_MAIN) || key == String(KEY_VERSION_SUB))
    {
      Int32& version = key == String(KEY_VERSION_MAIN) ? mainVersion : subVersion;
      if (!ReadVersion(param, version))
      {
        statistics.Count(LIGHTSTAT::REFUSED);
        continue;
      }
      statistics.Count(LIGHTSTAT::VERSIONS);
    }
    else
    {
      collector->AddToGroup(&param);
      // The name is taken only from a TEXT parameter; a later one with the same key replaces an
      // earlier one.
      if (key == String(KEY_PHOTOMETRIC_FILE) && param.type == ACPARAMTYPE::TEXT)
        photometricName = ParamText(param.text);
    }
    statistics.Count(LIGHTSTAT::ACCEPTED);
  }
  // Returns 1 on every path; failures show only in statistics.
  return 1;
}

void cLightData::SetupKeys(Int32 index)
{
  lightIndex = index;
  // versionCode is the sub version only for main 1 with sub 1 to 8: 1/4 gives 4, while 1/9 or 2/4
  // gives 0.
  versionCode = mainVersion == 1 && subVersion >= 1 && subVersion <= 8 ? subVersion : 0;
  fileKey = MakeVersionKey(mainVersion, subVersion);
  lookupKey = VersionKey();
  // The lookup key starts from XML_KEY_ALL whatever the file's version; fileKey keeps the version
  // the file states.
  lookupKey.key = String(XML_KEY_ALL);
  pravik_Vector<Int32> parts = SplitStringToInt(lookupKey.key, String("_"));
  if (!SplitIsComplete(lookupKey.key, U'_', parts.count))
    statistics.outOfMemory = true;
  // main and sub of the lookup key are set only when the key splits into exactly two numbers;
  // otherwise they keep VersionKey's defaults.
  if (parts.count == 2)
  {
    lookupKey.main = *parts.items[0];
    lookupKey.sub = *parts.items[1];
  }
  pravik_FreeVector(parts);
  if (photometricName.IsPopulated() && attrib && attrib->settings)
  {
    // The text names one of the scene's textures by its path or by the name of its file; the
    // file is always written under the file part of the texture's own path, inside the
    // texture folder. A text whose file part is no plain file name names nothing.
    String fileName;
    Filename inFolder;
    Filename stem;
    // When cleaning fails, fileName stays empty and neither lookup is tried; otherwise the cleaned
    // name without its suffix serves as the second lookup.
    if (CleanTextureFileName(photometricName, fileName))
    {
      stem = Filename(fileName);
      stem.ClearSuffix();
    }
    if (fileName.IsPopulated() && (attrib->ResolveTextureFile(photometricName, inFolder) ||
                                   attrib->ResolveTextureFile(stem.GetString(), inFolder)))
    {
      photometricFile = attrib->settings->textureFolder + inFolder;
      photometricResolved = 1;
    }
    else
      PrintConsole("Warning: Photometric file not available: %s\n", Utf8(photometricName).c_str());
  }
  // valid depends only on a nonempty lookup key; IsValid adds the collector, helper and map
  // checks.
  valid = lookupKey.key.IsPopulated() ? 1 : 0;
}

Int32 cLightData::IsValid() const
{
  return valid && collector && helper && helper->GetXmlMap() ? 1 : 0;
}

Int32 cLightData::BuildLight()
{
  // Returns 1 on every path; when no light is built, lightObject stays null and TakeLightObject
  // returns null.
  if (!IsValid())
    return 1;
  groups.byGroup.ForEach([this](const ParamGroupMap::Node& node) { collector->AddToDefaultTree(tree, node.key); });
  // This pass walks tree.channels, so it sees the channels the previous pass added from the
  // groups.
  tree.channels.ForEach([this](VrkChannelMap::Node& node) { collector->AddXmlParamsToChannel(tree, node.value); });
  lightObject = BaseObject::Alloc(Olight);
  if (!lightObject)
  {
    PrintConsole("Error: cannot allocate LightObject: %d\n", lightIndex);
    statistics.outOfMemory = true;
    return 1;
  }
  ApplyParameters();
  if (!CollectionsFullyGrown())
    statistics.outOfMemory = true;
  return 1;
}

Bool cLightData::CollectionsFullyGrown() const
{
  Bool grown = FullyGrown(groups.byGroup) && FullyGrown(groups.byIndex) && FullyGrown(tree.channels) &&
               FullyGrown(tree.shaders);
  // Folds in every channel's params and every shader root's params and parentParams; once false,
  // grown stays false.
  tree.channels.ForEach([&](const VrkChannelMap::Node& node) { grown = grown && FullyGrown(node.value.params); });
  tree.shaders.ForEach([&](const ShaderRootMap::Node& node) {
    grown = grown && FullyGrown(node.value.params) && FullyGrown(node.value.parentParams);
  });
  return grown;
}

Int32 cLightData::ApplyParameters()
{
  if (!lightObject)
    return 1;
  // One shader builder serves every parameter of this light and is bound to the tree and
  // lookupKey.
  cXmlShader shaders(helper, &statistics, &tree, &lookupKey);
  tree.channels.ForEach([&](const VrkChannelMap::Node& channel) {
    channel.value.params.ForEach(
        [&](const XmlParamMap::Node& param) { ApplyParameter(shaders, channel.key, param.key, param.value); });
  });
  return 1;
}

void cLightData::SetLightValue(Int32 c4dId, const GeData& value)
{
  // A refused setter counts as NOT_SET and also marks outOfMemory, so LackedMemory reports any
  // parameter that the light did not take.
  if (lightObject->SetParameter(DescID(DescLevel(c4dId)), value, DESCFLAGS_SET::NONE))
    statistics.Count(LIGHTSTAT::SET);
  else
  {
    statistics.Count(LIGHTSTAT::NOT_SET);
    statistics.outOfMemory = true;
  }
}

void cLightData::ApplyParameter(cXmlShader& shaders, const String& channel, const String& name, const XmlParam& param)
{
  const std::string c = Utf8(channel);
  const std::string n = Utf8(name);
  // A parameter whose id is 0 has no host target, so it is logged and skipped.
  if (param.c4dId == 0)
  {
    PrintConsole("Error: parameter without ID: %s_%s\n", c.c_str(), n.c_str());
    return;
  }
  if (cXmlHelper::IsFileParam(name, param))
  {
    // The file the import wrote into the texture folder; when the scene does not carry it,
    // the file part of the text in that folder (a text with no usable file part names nothing).
    if (photometricResolved)
      SetLightValue(param.c4dId, GeData(photometricFile));
    else if (param.value.GetType() == DA_FILENAME && param.value.GetFilename().IsPopulated())
      SetLightValue(param.c4dId, param.value);
    return;
  }
  // A value that is not text is set as it stands; only text values are read as an enum or a
  // shader.
  if (param.value.GetType() != DA_STRING)
  {
    SetLightValue(param.c4dId, param.value);
    return;
  }
  const String text = param.value.GetString();
  if (cXmlHelper::IsEnumType(param.type))
  {
    const Int32 value = helper->GetEnumValue(lookupKey, param.type, param.value);
    // A negative value from GetEnumValue means that the text named no entry.
    if (value >= 0)
      SetLightValue(param.c4dId, GeData(value));
    else
      PrintConsole("Error: Not found enum value: %s_%s\n", c.c_str(), n.c_str());
    return;
  }
  if (cXmlHelper::IsShaderType(param.type))
  {
    ShaderParameterParts made;
    made.parts = SplitString(text, String(","));
    // The text must name exactly one root shader: "a,b" splits into two parts and is logged as a
    // wrong count, with nothing set.
    if (!SplitIsComplete(text, U',', made.parts.count))
      statistics.outOfMemory = true;
    if (made.parts.count == 1)
    {
      const String part = *made.parts.items[0];
      made.value = shaders.CreateShaderFromTree(part);
      if (shaders.SetShader(lightObject, param.c4dId, made.value) == 0)
        PrintConsole("Error: Cannot set shader: %s_%s %s\n", c.c_str(), n.c_str(), Utf8(part).c_str());
    }
    else
      PrintConsole("Error: Wrong root shader count: %s_%s %u\n", c.c_str(), n.c_str(), unsigned(made.parts.count));
    return;
  }
  // A text parameter of neither enum nor shader type is only logged.
  PrintConsole("Error: Unknown string parameter: %s_%s %s\n", c.c_str(), n.c_str(), Utf8(text).c_str());
}

void cLightData::Free()
{
  DeleteObj(collector);
  tree.Clear();
  photometricFile = Filename();
  photometricName = String();
  fileKey = VersionKey();
  lookupKey = VersionKey();
  groups.Clear();
}
