#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>

#include <pybind11/pybind11.h>

#include "python/bindings.h"

namespace Kavri::Python {

namespace py = pybind11;

namespace {

// A message may hold bytes that are not UTF-8 (a path given as bytes, a name read from a
// Latin-1 file); the standard mapping would then lose the whole text, so undecodable bytes
// become U+FFFD instead.
void raise(PyObject* type, std::string_view message) {
    PyObject* text =
        PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text == nullptr) {
        PyErr_Clear();
        PyErr_SetString(type, "");
        return;
    }
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

void translate(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const std::bad_alloc& e) {
        raise(PyExc_MemoryError, e.what());
    } catch (const std::domain_error& e) {
        raise(PyExc_ValueError, e.what());
    } catch (const std::invalid_argument& e) {
        raise(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        raise(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
        raise(PyExc_IndexError, e.what());
    } catch (const std::range_error& e) {
        raise(PyExc_ValueError, e.what());
    } catch (const std::overflow_error& e) {
        raise(PyExc_OverflowError, e.what());
    } catch (const std::exception& e) {
        raise(PyExc_RuntimeError, e.what());
    }
}

}  // namespace

void registerExceptionTranslation() {
    // A thread's first throw allocates the C++ runtime's data for that thread, and when that
    // allocation fails the C library aborts the process. Throwing once now, while memory is
    // plentiful, keeps a MemoryError raised under exhausted memory from ending the process.
    try {
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    py::register_exception_translator(translate);
}

}  // namespace Kavri::Python
