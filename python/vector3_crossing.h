#pragma once

#include <cstring>

#include <pybind11/eigen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "engine/vector_types.h"

namespace Kavri::Python {

// A 3-vector returned to Python: a new float64 array of shape (3,) that owns its copy. The
// general Eigen return keeps a heap copy behind a capsule and builds its array through
// several containers, which costs more than the call itself when a script reads every
// particle of a frame.
struct Vector3Result {
    Vector3d value;
};

// A 3-vector argument. An exact float64 ndarray of shape (3,) or (3, 1) in native byte order,
// or a list or tuple of three Python floats or small ints, is read directly; anything else
// goes through the general Eigen conversion, so what is accepted and refused stays the same.
struct Vector3Arg {
    Vector3d value;
};

}  // namespace Kavri::Python

namespace pybind11::detail {

template <>
struct type_caster<Kavri::Python::Vector3Result> {
    PYBIND11_TYPE_CASTER(Kavri::Python::Vector3Result, type_caster<Eigen::Vector3d>::name);

    bool load(handle, bool) { return false; }

    static handle cast(const Kavri::Python::Vector3Result& src, return_value_policy, handle) {
        const npy_api& api = npy_api::get();
        // The descriptor of a built-in type is a shared object; the new array takes this
        // reference over, also when it fails.
        PyObject* descr = api.PyArray_DescrFromType_(npy_api::NPY_DOUBLE_);
        if (descr == nullptr) {
            throw error_already_set();
        }
        const Py_intptr_t shape[1] = {3};
        PyObject* array = api.PyArray_NewFromDescr_(api.PyArray_Type_, descr, 1, shape, nullptr,
                                                    nullptr, 0, nullptr);
        if (array == nullptr) {
            throw error_already_set();  // MemoryError, as from the general path
        }
        std::memcpy(array_proxy(array)->data, src.value.data(), sizeof(double) * 3);
        return array;
    }
};

template <>
struct type_caster<Kavri::Python::Vector3Arg> {
    PYBIND11_TYPE_CASTER(Kavri::Python::Vector3Arg, type_caster<Eigen::Vector3d>::name);

    bool load(handle src, bool convert) {
        // Without conversion the general path takes float64 arrays only; so does this one.
        if ((convert && loadList(src.ptr())) || loadArray(src.ptr())) {
            return true;
        }
        type_caster<Eigen::Vector3d> general;
        if (!general.load(src, convert)) {
            return false;
        }
        value.value = static_cast<Eigen::Vector3d&>(general);
        return true;
    }

private:
    // Up to this magnitude every int is a double exactly, whichever way it is converted.
    static constexpr long long kExactIntLimit = 1LL << 53;

    bool loadList(PyObject* src) {
        if (!PyList_CheckExact(src) && !PyTuple_CheckExact(src)) {
            return false;
        }
        if (PySequence_Fast_GET_SIZE(src) != 3) {
            return false;
        }
        PyObject** items = PySequence_Fast_ITEMS(src);
        Eigen::Vector3d read;
        for (int i = 0; i < 3; ++i) {
            if (PyFloat_CheckExact(items[i])) {
                read[i] = PyFloat_AS_DOUBLE(items[i]);
            } else if (PyLong_CheckExact(items[i])) {
                int overflow = 0;
                const long long n = PyLong_AsLongLongAndOverflow(items[i], &overflow);
                if (overflow != 0 || n > kExactIntLimit || n < -kExactIntLimit) {
                    return false;
                }
                read[i] = static_cast<double>(n);
            } else {
                return false;
            }
        }
        value.value = read;
        return true;
    }

    bool loadArray(PyObject* src) {
        const npy_api& api = npy_api::get();
        if (Py_TYPE(src) != api.PyArray_Type_) {
            return false;
        }
        const PyArray_Proxy* array = array_proxy(src);
        const PyArrayDescr_Proxy* descr = array_descriptor_proxy(array->descr);
        const char nativeOrder = PY_LITTLE_ENDIAN ? '<' : '>';
        if (descr->type_num != npy_api::NPY_DOUBLE_ ||
            (descr->byteorder != '=' && descr->byteorder != nativeOrder)) {
            return false;
        }
        const bool column = array->nd == 1 || (array->nd == 2 && array->dimensions[1] == 1);
        if (!column || array->dimensions[0] != 3) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&value.value[i], array->data + i * array->strides[0], sizeof(double));
        }
        return true;
    }
};

}  // namespace pybind11::detail
