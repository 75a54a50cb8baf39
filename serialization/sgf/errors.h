// The read errors of SGF files: the block container's own and the structure error that the
// container and the readers of SGF content share.
#pragma once

#include <stdexcept>
#include <string>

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
