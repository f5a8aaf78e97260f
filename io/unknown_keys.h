#pragma once

#include <string>

#include "io/json_file.h"

namespace Kavri {

// Keys the preset and scene readers do not know are ignored; these name them instead of
// staying silent: one Logger::warn line per unknown key, with where it sits, the file and
// the known key it most likely misspells. Objects nested where a reader reads them (a
// scene's physics, fabrics, materials, pins and colliders) are looked into as well. A value
// of another kind (a "type" the reader refuses) gives no warnings: its reader's error says it.
namespace UnknownKeys {

void warnMaterial(const json& preset, const std::string& file);
void warnPhysics(const json& preset, const std::string& file);
void warnScene(const json& scene, const std::string& file);

}  // namespace UnknownKeys

}  // namespace Kavri
