#pragma once

#include "io/json_file.h"

namespace Kavri::PinAttachments {

// Every fabric's "pins" "attach_to" of a scene must name exactly one of the scene's
// colliders: checked before anything is applied, so that a misspelt name builds nothing.
// Throws std::invalid_argument naming the fabric, the name and the scene's colliders.
void requireKnownTargets(const json& root);

}  // namespace Kavri::PinAttachments
