/*
 * Converts a collider's animation keys between a JSON list and ColliderKeys. read checks the form
 * of each key before taking its numbers and hands the collected vector to ColliderKeys in one
 * piece. write emits time, position and rotation for every key, with rotation in x, y, z, w order.
 */
#include "io/collider_keys_json.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Kavri {

namespace {

// Every error names the key's zero-based index, for example "Collider keys: key 2 needs ...".
[[noreturn]] void refuse(std::size_t index, const std::string& what) {
    throw std::invalid_argument("Collider keys: key " + std::to_string(index) + " " + what);
}

double numberAt(const json& list, std::size_t i) {
    return list[i].get<double>();
}

// `size` numbers under `name`, or `fallback` when the key leaves it out.
template <typename Fill>
void readNumbers(const json& key, const char* name, std::size_t size, std::size_t index,
                 Fill fill) {
    const auto it = key.find(name);
    if (it == key.end()) {
        return;
    }
    // Both the length and each element's type are checked before fill runs, so numberAt's
    // get<double>() only ever sees numbers.
    if (!it->is_array() || it->size() != size) {
        refuse(index,
               std::string("needs \"") + name + "\" as " + std::to_string(size) + " numbers");
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (!(*it)[i].is_number()) {
            refuse(index,
                   std::string("needs \"") + name + "\" as " + std::to_string(size) + " numbers");
        }
    }
    fill(*it);
}

}  // namespace

std::shared_ptr<const ColliderKeys> ColliderKeysJson::read(const json& keys) {
    if (!keys.is_array()) {
        throw std::invalid_argument("Collider keys: \"keys\" must be a list");
    }
    std::vector<ColliderKey> read;
    read.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const json& key = keys[i];
        if (!key.is_object() || !key.contains("time") || !key.at("time").is_number() ||
            !key.contains("position")) {
            refuse(i, "needs a \"time\" number and a \"position\"");
        }
        // A field whose key is absent keeps the value a default ColliderKey holds.
        ColliderKey k;
        k.time = key.at("time").get<double>();
        readNumbers(key, "position", 3, i, [&](const json& v) {
            k.position = Vector3d(numberAt(v, 0), numberAt(v, 1), numberAt(v, 2));
        });
        readNumbers(key, "rotation", 4, i, [&](const json& v) {
            // Eigen stores coeffs() as x, y, z, w, so the list maps onto it in file order. The
            // values are taken as given and are not normalised.
            k.rotation.coeffs() << numberAt(v, 0), numberAt(v, 1), numberAt(v, 2), numberAt(v, 3);
        });
        read.push_back(k);
    }
    // Only the form of each key is checked here. The keys go on as read, in file order.
    return std::make_shared<const ColliderKeys>(std::move(read));
}

ordered_json ColliderKeysJson::write(const ColliderKeys& keys) {
    // The list starts as an explicit empty array, so an empty key set writes [] rather than null.
    ordered_json list = ordered_json::array();
    for (const ColliderKey& key : keys.getKeys()) {
        const Quaterniond& q = key.rotation;
        list.push_back({{"time", key.time},
                        {"position", {key.position.x(), key.position.y(), key.position.z()}},
                        {"rotation", {q.x(), q.y(), q.z(), q.w()}}});
    }
    return list;
}

}  // namespace Kavri
