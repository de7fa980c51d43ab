/*
 * Stateless helpers for parsing zero-terminated text; next_word alone writes into its input, so it
 * needs a mutable buffer.
 */
#include "uci/text.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace orvane {

namespace {

bool _blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

int starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

int starts_with_word(const char* text, const char* word) {
  const std::size_t length = std::strlen(word);
  return std::strncmp(text, word, length) == 0 && (text[length] == '\0' || _blank(text[length]));
}

i32 read_int(const char* text) {
  if (text == nullptr) return 0;
  const long long v = std::strtoll(text, nullptr, 10);
  // strtoll itself saturates at the long long limits, so even a 30-digit number ends up clamped
  // here.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return i32(v);
}

char* next_word(char** at) {
  if (*at == nullptr) return nullptr;
  char* word = *at;
  while (_blank(*word)) ++word;
  if (*word == '\0') {
    *at = nullptr;
    return nullptr;
  }
  char* end = word;
  while (*end != '\0' && !_blank(*end)) ++end;
  // Overwriting the blank ends the word in place: "depth 12" returns "depth" and leaves *at on
  // "12".
  if (*end == '\0') {
    *at = nullptr;
  } else {
    *end = '\0';
    *at = end + 1;
  }
  return word;
}

int same_name(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return 0;
  // Equal only when both ended together: "Hash" against "Hash2" compares '\0' with '2'.
  return *a == *b;
}

}  // namespace orvane
