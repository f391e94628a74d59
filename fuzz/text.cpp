// The text helpers: repair gives valid UTF-8 and leaves valid text alone, lower-casing
// keeps text valid, trimming is idempotent, cuts stay within their counts and never split
// a character.
#include "platform/text/text.hpp"
#include "check.hpp"

using namespace corvane;

// The same input runs through every text helper, and each check compares two of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text(data, size);
    const bool valid = text::is_utf8(input);
    const std::string repaired = text::utf8_lossy(input);
    fuzz::check(text::is_utf8(repaired), "repair gives valid UTF-8");
    fuzz::check(!valid || repaired == input, "valid text is left alone");
    // The counts agree only if count_chars counts each invalid unit as the one character repair
    // puts in its place.
    fuzz::check(text::count_chars(repaired) == text::count_chars(input), "one character per repaired unit");

    const std::string lower = text::to_lower(input);
    if (valid) fuzz::check(text::is_utf8(lower), "lower-casing keeps text valid");
    // Repair and lower-casing give the same text in either order, even when the input is not valid
    // UTF-8.
    fuzz::check(text::to_lower(repaired) == text::utf8_lossy(lower), "lower-casing commutes with repair");

    const auto trimmed = text::trim(input);
    fuzz::check(text::trim(trimmed) == trimmed, "trimming is idempotent");
    fuzz::check(text::trim_end(text::trim_start(input)) == trimmed, "trim is both ends");

    // The first byte, taken modulo 16, gives a count from 0 to 15, so cuts shorter than the input
    // are common. An empty input gives 0.
    const std::size_t n = size == 0 ? 0 : data[0] % 16;
    const auto chars = text::first_chars(input, n);
    fuzz::check(text::count_chars(chars) == std::min(n, text::count_chars(input)), "first_chars takes n characters");
    const auto bytes = text::first_bytes(input, n);
    fuzz::check(bytes.size() <= n && input.starts_with(bytes), "first_bytes takes at most n bytes");
    if (valid) fuzz::check(text::is_utf8(bytes), "first_bytes never splits a character");

    const std::string encoded = text::percent_encode(input);
    // Each byte becomes either itself or a three-character escape, so "a b" gives from 3 to 9
    // characters.
    fuzz::check(encoded.size() >= input.size() && encoded.size() <= 3 * input.size(), "percent-encoding length");
    return 0;
}
