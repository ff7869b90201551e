#pragma once

// Unicode text operations on UTF-8 strings (ICU underneath).
//
// Every function accepts any bytes: ill-formed UTF-8 in the input is replaced
// by U+FFFD (one per maximal ill-formed subsequence) before the operation, so
// the result is always well-formed UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

// Full Unicode case mapping in the root (language-neutral) locale; the result
// may be longer than the input ("İ" lower-cases to "i" + U+0307, "ß"
// upper-cases to "SS").
std::string toLowerFull(std::string_view utf8);
std::string toUpperFull(std::string_view utf8);

// The number of extended grapheme clusters (user-perceived characters): a
// base letter with its combining marks, an emoji ZWJ sequence or a flag each
// count once.
std::size_t graphemeCount(std::string_view utf8);

// The first `n` grapheme clusters of `utf8`; never cuts inside a cluster. The
// whole (repaired) text when it has at most `n` clusters.
std::string truncateGraphemes(std::string_view utf8, std::size_t n);

}  // namespace vq
