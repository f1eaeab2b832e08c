// A document of many points (tens of megabytes saved), so that its save takes long enough to be
// stopped while the output is written.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "c4d.h"
#include "host_testing.h"

// Saves the document to the path; answers the saved file's size.
inline std::uintmax_t WriteLargeDocument(const std::filesystem::path& path)
{
  constexpr Int32 kPoints = 400000;
  BaseDocument* document = BaseDocument::Alloc();
  PolygonObject* mesh = PolygonObject::Alloc(kPoints, kPoints / 2);
  mesh->SetName(String("Mesh"));
  Vector* points = mesh->GetPointW();
  for (Int32 i = 0; i < kPoints; ++i)
    points[i] = Vector(i * 0.001, i * 0.5, -i * 0.25);
  CPolygon* polygons = mesh->GetPolygonW();
  for (Int32 i = 0; i < kPoints / 2; ++i)
    polygons[i] = CPolygon(i, i + 1, (i + 2) % kPoints, (i + 3) % kPoints);
  document->InsertObject(mesh, nullptr, nullptr);
  EXPECT_TRUE(host::SaveDocument(document, path.string()));
  BaseDocument::Free(document);
  return std::filesystem::file_size(path);
}
