#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Kavri::Alembic {

// A bounded window on bytes the reader does not own (the mapped archive). Every read is checked
// against the window, so a count or length taken from the file never reaches past it.
struct ByteView {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Sequential reads from one payload; running past its end throws std::invalid_argument with
// `what` naming the payload.
class ByteCursor {
public:
    ByteCursor(ByteView view, std::string what) : view(view), what(std::move(what)) {}

    template <typename T>
    T take() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, view.bytes + position, sizeof(T));
        position += sizeof(T);
        return value;
    }
    // An unsigned field 1, 2 or 4 bytes wide.
    std::uint32_t takeSized(int width) {
        if (width == 1) {
            return take<std::uint8_t>();
        }
        if (width == 2) {
            return take<std::uint16_t>();
        }
        return take<std::uint32_t>();
    }
    std::string takeString(std::size_t length) {
        need(length);
        std::string text(reinterpret_cast<const char*>(view.bytes) + position, length);
        position += length;
        return text;
    }
    std::size_t remaining() const { return view.size - position; }
    bool done() const { return position == view.size; }

private:
    void need(std::size_t count) const {
        if (count > view.size - position) {
            throw std::invalid_argument(what + " runs past its end");
        }
    }

    ByteView view;
    std::string what;
    std::size_t position = 0;
};

}  // namespace Kavri::Alembic
