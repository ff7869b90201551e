#include "base/text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "base/json.h"

namespace vq {

namespace {

icu::UnicodeString fromUtf8(std::string_view utf8) {
  // fromUTF8 substitutes U+FFFD for ill-formed sequences.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Well-formed UTF-8: the input itself when it already is, else its repaired copy.
std::string_view wellFormed(std::string_view utf8, std::string& storage) {
  if (isValidUtf8(utf8)) return utf8;
  storage = toUtf8(fromUtf8(utf8));
  return storage;
}

// Creating a break iterator loads rule data and costs far more than using one,
// so each thread keeps its own (they are not thread-safe).
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it.reset();
    return it;
  }();
  return iterator.get();
}

// Calls `onBoundary(byteOffset)` for each cluster end after the start, until it
// returns false. Returns false when ICU could not be set up.
template <typename F>
bool forEachClusterEnd(std::string_view text, F&& onBoundary) {
  icu::BreakIterator* it = characterBreaks();
  if (!it) return false;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return false;
  it->setText(ut, status);
  bool ok = U_SUCCESS(status);
  if (ok) {
    // With UTF-8 text the iterator's indices are byte offsets.
    it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
      if (!onBoundary(static_cast<std::size_t>(end))) break;
    }
  }
  // Detach the iterator from the text before the text goes away.
  UErrorCode ignored = U_ZERO_ERROR;
  UText* empty = utext_openUTF8(nullptr, "", 0, &ignored);
  if (U_SUCCESS(ignored)) it->setText(empty, ignored);
  utext_close(ut);
  utext_close(empty);
  return ok;
}

}  // namespace

std::string toLowerFull(std::string_view utf8) {
  icu::UnicodeString s = fromUtf8(utf8);
  s.toLower(icu::Locale::getRoot());
  return toUtf8(s);
}

std::string toUpperFull(std::string_view utf8) {
  icu::UnicodeString s = fromUtf8(utf8);
  s.toUpper(icu::Locale::getRoot());
  return toUtf8(s);
}

std::size_t graphemeCount(std::string_view utf8) {
  std::string storage;
  const std::string_view text = wellFormed(utf8, storage);
  std::size_t count = 0;
  if (!forEachClusterEnd(text, [&](std::size_t) {
        ++count;
        return true;
      })) {
    // Without ICU data fall back to counting code points.
    count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  return count;
}

std::string truncateGraphemes(std::string_view utf8, std::size_t n) {
  std::string storage;
  const std::string_view text = wellFormed(utf8, storage);
  if (n == 0) return {};
  std::size_t cut = text.size();
  std::size_t seen = 0;
  const bool ok = forEachClusterEnd(text, [&](std::size_t end) {
    if (++seen < n) return true;
    cut = end;
    return false;
  });
  if (!ok) {
    // Without ICU data cut at a code-point boundary.
    seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n) {
        cut = i;
        break;
      }
    }
  }
  return std::string(text.substr(0, cut));
}

}  // namespace vq
