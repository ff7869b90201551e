#pragma once

// The viewer's codec and H.264 profile choices, as the offer rewriting stores
// them.

#include <optional>
#include <string>
#include <string_view>

namespace vq {

// A "codec" value, compared after lower-casing: nullopt when it is not one of
// h264, vp8, vp9, av1, av01, auto; otherwise the name to store, where av01
// becomes av1 and auto clears the preference (inner nullopt).
std::optional<std::optional<std::string>> acceptCodecName(std::string_view requested);

// A "profile" value: a profile name (baseline31, main31, high31, baseline42,
// main42, high42; compared after lower-casing) gives its profile-level-id;
// otherwise the value itself when it is a profile-level-id (exactly six
// hexadecimal digits, kept as received). Anything else is refused: the value
// ends up inside the SDP, so free text must not reach it.
std::optional<std::string> acceptH264Profile(std::string_view requested);

}  // namespace vq
