// Lays WKT text out on indented lines, or strips it of white space outside quoted values.
#pragma once

#include "geo2/wkt/wkt_tokenizer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2::wkt {

class wkt_formatter {
public:
    bool multiline = true;
    char indent_char = ' ';
    int32_t indent_width = 4;
    bool space_before_comma = false;
    bool space_after_comma = false;
    bool newline_before_open = false;
    bool newline_before_close = false;
    bool break_before_keywords = true;
    int32_t bracket_style = 0; // 0 as written, 1 square, 2 round

    // The keywords (lower case) whose nodes stay on one line with everything inside them.
    std::vector<std::string>& inline_keywords() { return inline_keywords_; }
    const std::vector<std::string>& inline_keywords() const { return inline_keywords_; }

    // AUTHORITY, PRIMEM, PARAMETER, PROJECTION_NAME, PROJECTION, SPHEROID, UNIT, VERT_DATUM.
    void init();
    void set_inline_keywords(const std::vector<std::string>& keywords);

    // Both throw std::length_error for brackets nested deeper than max_wkt_depth (the
    // indentation would grow with the square of the depth) or a text longer than
    // max_wkt_text_length, the bounds the trees accept.
    std::string format(const std::string& text) const;
    std::string format(const wkt_token_list& tokens) const;

private:
    std::vector<std::string> inline_keywords_;
};

// The text without white space outside quoted values; std::length_error beyond the same
// bounds as the layout.
std::string minify_wkt(const std::string& text);

// The concatenated texts of the tokens [first, last).
std::string join_tokens(wkt_token_list::const_iterator first, wkt_token_list::const_iterator last);

} // namespace Vexlo::geo2::wkt
