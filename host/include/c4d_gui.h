// Dialog surface the helper wrappers reach: a dialog's custom gadgets, the hyperlink gadget.
#pragma once

#include <map>
#include <memory>

#include "c4d_string.h"

constexpr Int32 CUSTOMGUI_HYPER_LINK_STATIC = 1009180;

class BaseCustomGui
{
public:
  explicit BaseCustomGui(Int32 guiType) : guiType_(guiType) {}
  virtual ~BaseCustomGui() = default;
  Int32 GetGuiType() const { return guiType_; }

private:
  Int32 guiType_;
};

class HyperLinkCustomGui final : public BaseCustomGui
{
public:
  HyperLinkCustomGui() : BaseCustomGui(CUSTOMGUI_HYPER_LINK_STATIC) {}
  // Either pointer may be null to keep that part.
  void SetLinkString(const String* link, const String* text);
  String GetLink() const { return link_; }
  String GetText() const { return text_; }

private:
  String link_;
  String text_;
};

class GeDialog
{
public:
  virtual ~GeDialog() = default;
  // Adds a custom gadget of the given kind under the id; the dialog owns it.
  BaseCustomGui* AddCustomGui(Int32 id, Int32 guiType);
  // The custom gadget of that id when it is of that kind, else null.
  BaseCustomGui* FindCustomGui(Int32 id, Int32 guiType) const;

private:
  std::map<Int32, std::unique_ptr<BaseCustomGui>> customGuis_;
};
