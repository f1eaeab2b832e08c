// Thin wrappers of host services with the arguments the plug-in always passes. They keep no
// state and report nothing of their own: each returns the host's answer unchanged.
#pragma once

#include "c4d.h"

// One undo step for one node of the document (allowed from the main thread only). The
// caller opens and closes the undo group. False for a null document, and when the host
// cannot record the step: the caller then must not make the change it was meant to undo.
[[nodiscard]] Bool AddUndoDelete(BaseDocument* document, BaseList2D* node);
[[nodiscard]] Bool AddUndoNew(BaseDocument* document, BaseList2D* node);
[[nodiscard]] Bool AddUndoChange(BaseDocument* document, BaseList2D* node);

// Opens the file little endian, never letting the host show an error dialog: the caller
// reports failures itself, as a rule from GetFileError. False for a null file object.
Bool OpenFileRead(BaseFile* file, const Filename& name);
Bool OpenFileWrite(BaseFile* file, const Filename& name);
// A name in the folder that no file or folder has: prefix, 16 random hexadecimal digits and
// suffix, a new one tried when one is taken (at most 16 times). Empty when none was free. A
// name of this run's own, so runs side by side never write into one file.
Filename FreeFileName(const Filename& folder, const char* prefix, const char* suffix);
// Positions the file at the byte offset from its start.
Bool SeekFile(BaseFile* file, Int64 position);
// The host's file error code (0 none, -1 open, -2 close, -3 read, -4 write, -5 seek,
// -6 invalid, -7 out of memory, -8 user break, -100 and below: value and chunk errors).
// A null file object answers -6.
Int32 GetFileError(const BaseFile* file);

// The host's file dialog for loading a scene. True when the user chose a file (name then
// holds it), false when the dialog was cancelled.
Bool SelectFile(Filename& name, const String& title);

// Modal boxes with one OK button and the icon their name says; the host's answer.
GEMB_R ErrorBox(const String& text);
GEMB_R WarningBox(const String& text);
GEMB_R InfoBox(const String& text);
