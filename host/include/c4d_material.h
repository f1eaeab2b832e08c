// Materials' channels and shaders.
#pragma once

#include "c4d_basedocument.h"

// Channels of the standard material (Mmaterial).
constexpr Int32 CHANNEL_COLOR = 0;
constexpr Int32 CHANNEL_LUMINANCE = 1;
constexpr Int32 CHANNEL_TRANSPARENCY = 2;
constexpr Int32 CHANNEL_REFLECTION = 3;
constexpr Int32 CHANNEL_ENVIRONMENT = 4;
constexpr Int32 CHANNEL_FOG = 5;
constexpr Int32 CHANNEL_BUMP = 6;
constexpr Int32 CHANNEL_ALPHA = 7;
constexpr Int32 CHANNEL_SPECULAR = 8;
constexpr Int32 CHANNEL_SPECULARCOLOR = 9;
constexpr Int32 CHANNEL_GLOW = 10;
constexpr Int32 CHANNEL_DISPLACEMENT = 11;
constexpr Int32 CHANNEL_DIFFUSION = 12;
constexpr Int32 CHANNEL_NORMAL = 13;
constexpr Int32 CHANNEL_COUNT = 14;

// Entries of a channel's data container.
constexpr Int32 BASECHANNEL_COLOR_EX = 1000;   // Vector
constexpr Int32 BASECHANNEL_TEXTURE = 1002;    // String: the texture file
constexpr Int32 BASECHANNEL_SUGGESTEDFOLDER = 1017;  // Filename

// Shader types the plug-in makes.
constexpr Int32 Xbitmap = 5833;
constexpr Int32 BITMAPSHADER_FILENAME = 1000;

// A channel of a standard material: a view on the material's data container. Valid as
// long as its material lives.
class BaseChannel
{
public:
  BaseContainer GetData() const;
  void SetData(const BaseContainer& data);
  Int32 GetId() const { return id_; }

private:
  friend class BaseMaterial;
  BaseChannel(BaseMaterial* material, Int32 id) : material_(material), id_(id) {}
  BaseMaterial* material_;
  Int32 id_;
};

// Shaders: nodes in a material's (or another shader's) shader list.
class BaseShader : public BaseList2D
{
public:
  // A shader of the type; null for a type the host does not know (any type id above 0 is
  // known to this host) or when out of memory.
  static BaseShader* Alloc(Int32 type);
  static void Free(BaseShader*& shader);
  BaseShader* GetNext() const { return static_cast<BaseShader*>(GeListNode::GetNext()); }
  BaseShader* GetDown() const { return static_cast<BaseShader*>(GeListNode::GetDown()); }

protected:
  explicit BaseShader(Int32 type) : BaseList2D(type) {}
  C4DAtom* CloneNode(COPYFLAGS flags) const override;
};
