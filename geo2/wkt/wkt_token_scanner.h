// The state machine under the WKT tokenizer: one token per step over a byte buffer (which need
// not end with a zero byte and may hold any bytes). Kinds are those of wkt_token_kind; the
// scanner never produces a keyword (1), which the tokenizer gives to a word before a bracket.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2::wkt {

struct wkt_token_scanner {
    static constexpr int32_t none = 13;

    const char* begin = nullptr;
    uint32_t size = 0;
    const char* token = nullptr;
    uint32_t length = 0;
    int32_t kind = none;
    // The kind of a one-character token already recognised behind the current one, or 13.
    int32_t pending = none;

    wkt_token_scanner() = default;
    wkt_token_scanner(const char* text, uint32_t text_size) : begin(text), size(text_size), token(text) {}

    // Moves to the token after the current one; true when `scan` must now find its extent,
    // false when it is complete already (a pending one-character token). Throws
    // std::out_of_range when the current token reaches beyond the text.
    bool advance();
    // Extends the current token from its start according to its kind.
    void scan();
    // Shortens the current token by one character; false when it is empty.
    bool step_back();

    // The end of the text reached: the tokenizer's loop stops here.
    bool at_end() const { return kind == none && token == begin + size; }
};

bool is_sign_char(char c);
bool is_quote_char(char c);

// The value printed with "%g".
std::string format_g(double value);

} // namespace Vexlo::geo2::wkt
