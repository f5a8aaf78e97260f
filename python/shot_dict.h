#pragma once

#include <pybind11/pybind11.h>

#include "engine/world.h"

namespace Kavri::Python {

// A world's shot as Python sees it: a new dict {"fps": float, "start": int, "end": int,
// "preroll": int}, or None. The signature names the stub's TypedDict of those keys.
struct ShotDict {
    pybind11::object value;
};

inline ShotDict shotDict(const World& world) {
    if (!world.shot) {
        return {pybind11::none()};
    }
    pybind11::dict shot;
    shot["fps"] = world.shot->fps;
    shot["start"] = world.shot->start;
    shot["end"] = world.shot->end;
    shot["preroll"] = world.shot->preroll;
    return {shot};
}

}  // namespace Kavri::Python

namespace pybind11::detail {

template <>
struct type_caster<Kavri::Python::ShotDict> {
    PYBIND11_TYPE_CASTER(Kavri::Python::ShotDict, const_name("_Shot"));

    bool load(handle, bool) { return false; }
    static handle cast(const Kavri::Python::ShotDict& src, return_value_policy, handle) {
        return src.value.inc_ref();
    }
};

}  // namespace pybind11::detail
