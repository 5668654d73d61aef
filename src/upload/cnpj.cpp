#include "upload/cnpj.h"

#include <array>
#include <cstddef>

#include "text/ascii.h"

namespace orvanta {
namespace {

// The check digit over the first weights.size() digits: 0 when the remainder is 0 or 1,
// otherwise 11 minus the remainder.
template <std::size_t N>
int check_digit(std::string_view digits, const std::array<int, N>& weights) {
    int sum = 0;
    for (std::size_t i = 0; i < N; ++i) sum += (digits[i] - '0') * weights[i];
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

}  // namespace

bool is_valid_cnpj(std::string_view cnpj) {
    if (cnpj.size() != 14) return false;
    if (!all_ascii_digits(cnpj)) return false;
    // "00000000000000" would otherwise pass the arithmetic; the other nine repeats fail it
    // anyway, but rejecting all ten keeps the rule obvious.
    if (cnpj.find_first_not_of(cnpj.front()) == std::string_view::npos) return false;

    static constexpr std::array<int, 12> kFirst{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static constexpr std::array<int, 13> kSecond{6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    return cnpj[12] - '0' == check_digit(cnpj, kFirst) && cnpj[13] - '0' == check_digit(cnpj, kSecond);
}

}  // namespace orvanta
