#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvanta {

// The two fallbacks of the inspection when the XML gave no CNPJ. Both are hand-written
// scanners: they run in linear time on any input, and treat only ASCII "0"-"9" as digits.

// Finds the leftmost "<CNPJ...>" + 14 digits + "</CNPJ>" in bytes that arrive in pieces of any
// size, keeping only a few bytes of state between them, so a file is searched while it is read
// and never has to be held whole. The tag names match in any letter case, the opening tag may
// carry anything up to its first ">", the digits must sit directly between the tags.
class CnpjElementScanner {
public:
    // The next piece of the bytes. Once a match is found the rest is ignored.
    void feed(std::string_view bytes);

    bool found() const { return found_; }

    // The 14 digits of the match (not validated); empty while there is none.
    std::string cnpj() const;

private:
    static constexpr int kDigits = 14;
    static constexpr std::string_view kOpen = "<cnpj";
    static constexpr std::string_view kClose = "</cnpj>";

    void step(char c);

    std::size_t open_ = 0;  // how much of "<cnpj" the latest bytes spell
    bool armed_ = false;    // a whole "<cnpj" seen since the last ">": the next ">" may open digits
    int tail_ = -1;         // position in the 14 digits + "</cnpj>" after that ">"; -1 when none
    std::array<char, kDigits> digits_{};
    bool found_ = false;
};

// The same search over bytes held whole. Empty when there is no match.
std::string find_cnpj_element_in_bytes(std::string_view bytes);

// The first valid CNPJ among the 14-digit pieces of the path text, read left to right: each
// digit run is cut into 14-digit pieces from its left end and a shorter remainder is
// ignored. Empty when no piece passes is_valid_cnpj.
std::string find_valid_cnpj_in_path(std::string_view path_utf8);

}  // namespace orvanta
