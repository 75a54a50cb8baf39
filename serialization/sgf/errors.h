// The read errors of SGF files: the block container's own and the structure error that the
// container and the readers of SGF content share; and the errors of the bounded-buffer
// readers that decode payloads and legacy records.
#pragma once

#include <stdexcept>
#include <string>

namespace Vexlo {

// A fixed-size value was read past the end of a bounded buffer.
class end_of_buffer_read_error : public std::runtime_error {
public:
    end_of_buffer_read_error() : std::runtime_error("read_checked_buffer: read past end of buffer") {}

protected:
    explicit end_of_buffer_read_error(const std::string& message) : std::runtime_error(message) {}
};

// An array whose element count asks for more bytes than the input has left.
class array_read_error : public end_of_buffer_read_error {
public:
    array_read_error() : end_of_buffer_read_error("binary_read: array extends past the end of the input") {}
};

} // namespace Vexlo

namespace Vexlo::sgf {

// Base of every SGF read error.
class read_error : public std::runtime_error {
public:
    explicit read_error(const std::string& message) : std::runtime_error(message) {}
};

class not_sgf_error : public read_error {
public:
    not_sgf_error() : read_error("file stream does not start with a sgf header") {}
};

class unexpected_eof_error : public read_error {
public:
    unexpected_eof_error() : read_error("file stream ends unexpectedly") {}
};

class descend_error : public read_error {
public:
    descend_error() : read_error("cannot descend into non-hierarchical block") {}
};

// A block that cannot be sized, or content whose sizes do not fit together.
class structure_error : public read_error {
public:
    structure_error() : read_error("file has an inconsistent internal structure") {}
};

} // namespace Vexlo::sgf
