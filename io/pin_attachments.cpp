/*
 * Checks, before a scene is built, that each fabric's pins "attach_to" names exactly one collider.
 * colliderNames gives an unnamed collider, or one whose name is not a string, the empty name.
 * requireKnownTargets then counts the matches for each fabric and throws when there are none or
 * several, listing the known names. Fabric entries and pins that are not objects are skipped here.
 */
#include "io/pin_attachments.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kavri::PinAttachments {

namespace {

// Quotes and escapes a value as compact JSON for messages; invalid UTF-8 is replaced rather than
// throwing.
std::string jsonText(const json& text) {
    return text.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The names of the scene's colliders as the loader will name them (objects only: another
// element is the loader's error).
std::vector<std::string> colliderNames(const json& root) {
    std::vector<std::string> names;
    if (const auto colliders = root.find("colliders"); colliders != root.end()) {
        for (const json& collider : *colliders) {
            if (collider.is_object()) {
                const auto name = collider.find("name");
                // Unnamed colliders stay in the list as empty names, so the counts and the listed
                // names follow the scene's colliders.
                names.push_back(name != collider.end() && name->is_string()
                                    ? name->get<std::string>()
                                    : std::string());
            }
        }
    }
    return names;
}

std::string nameList(const std::vector<std::string>& names) {
    if (names.empty()) {
        return "none";
    }
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + jsonText(name);
    }
    return list;
}

}  // namespace

void requireKnownTargets(const json& root) {
    const auto fabrics = root.find("fabrics");
    if (fabrics == root.end()) {
        return;
    }
    const std::vector<std::string> names = colliderNames(root);
    for (const json& fabric : *fabrics) {
        if (!fabric.is_object()) {
            continue;
        }
        const auto pins = fabric.find("pins");
        if (pins == fabric.end() || !pins->is_object()) {
            continue;
        }
        const auto target = pins->find("attach_to");
        if (target == pins->end()) {
            continue;
        }
        const auto fabricName = fabric.find("name");
        const std::string who =
            "pins of fabric " +
            (fabricName != fabric.end() ? jsonText(*fabricName) : std::string("\"default\""));
        // A value that is not a string, such as 3 or null, is refused with its JSON text.
        if (!target->is_string()) {
            throw std::invalid_argument(who + ": \"attach_to\" must be a collider's name, not " +
                                        jsonText(*target));
        }
        const std::string name = target->get<std::string>();
        const auto uses = std::count(names.begin(), names.end(), name);
        // An empty name is let through without a check, however many unnamed colliders match it,
        // as is a name that matches exactly one collider.
        if (name.empty() || uses == 1) {
            continue;
        }
        if (uses == 0) {
            throw std::invalid_argument(
                who + " attach to " + jsonText(name) +
                ", which is not a collider of the scene (colliders: " + nameList(names) + ")");
        }
        // Two or more colliders share the name, so the attachment would be ambiguous.
        throw std::invalid_argument(who + " attach to " + jsonText(name) + ", which names " +
                                    std::to_string(uses) +
                                    " colliders of the scene; give them different names");
    }
}

}  // namespace Kavri::PinAttachments
