#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vq {

// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" padding.
std::string base64Encode(std::string_view bytes);

// Strict decoding of standard Base64: the length must be a multiple of 4, "="
// appears only as one or two final padding characters, the unused bits before
// the padding are zero, and nothing else (white space, the URL-safe alphabet,
// missing padding) is accepted. The empty text decodes to empty bytes.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace vq
