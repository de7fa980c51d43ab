#include "openings/pgn.h"

#include <cctype>
#include <string_view>

namespace orvane {

namespace {

bool _is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool _is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Whether the next game's tag section starts at p: a "[" that opens a line which follows
// an empty one (blanks alone count as empty).
bool _tag_section_at(const std::string& text, std::size_t p) {
  if (p >= text.size() || text[p] != '[' || p == 0 || text[p - 1] != '\n') return false;
  std::size_t q = p - 1;  // the end of the line before
  while (q > 0 && (text[q - 1] == ' ' || text[q - 1] == '\t' || text[q - 1] == '\r')) --q;
  return q == 0 || text[q - 1] == '\n';
}

// A brace comment opening at i: where the scan goes on, and its text in *comment.
std::size_t _comment_end(const std::string& text, std::size_t i, std::string* comment) {
  std::size_t j = i + 1;
  while (j < text.size() && text[j] != '}' && !(text[j] == '\n' && _tag_section_at(text, j + 1)))
    ++j;
  if (comment != nullptr) *comment = text.substr(i + 1, j - i - 1);
  return j < text.size() && text[j] == '}' ? j + 1 : j;
}

// A variation opening at i, with any inside it: where the scan goes on.
std::size_t _variation_end(const std::string& text, std::size_t i) {
  const std::size_t n = text.size();
  int depth = 0;
  std::size_t j = i;
  while (j < n) {
    const char c = text[j];
    if (c == '{') {
      j = _comment_end(text, j, nullptr);
      if (j >= n || text[j - 1] != '}') return j;  // cut at a tag section
      continue;
    }
    if (c == ';') {
      // To the end of the line, whose break is looked at next.
      const std::size_t eol = text.find('\n', j);
      if (eol == std::string::npos) return n;
      j = eol;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return j + 1;
    } else if (c == '\n' && _tag_section_at(text, j + 1)) {
      return j + 1;
    }
    ++j;
  }
  return n;
}

// A tag opening at i, which ends with its "]" or its line: where the scan goes on.
std::size_t _tag_end(const std::string& text, std::size_t i, std::string* name,
                     std::string* value) {
  const std::size_t n = text.size();
  const auto stops = [&](std::size_t j) { return j >= n || text[j] == '\n'; };
  std::size_t j = i + 1;
  while (!stops(j) && _is_space(text[j])) ++j;
  while (!stops(j) && !_is_space(text[j]) && text[j] != '"' && text[j] != ']') *name += text[j++];
  while (!stops(j) && text[j] != '"' && text[j] != ']') ++j;
  if (!stops(j) && text[j] == '"') {
    for (++j; !stops(j) && text[j] != '"'; ++j) {
      if (text[j] == '\\' && !stops(j + 1)) ++j;
      *value += text[j];
    }
    while (!stops(j) && text[j] != ']') ++j;
  }
  return j < n && text[j] == ']' ? j + 1 : j;
}

}  // namespace

void scan_pgn(const std::string& text, const pgn_events_t& on) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (_is_space(c)) {
      ++i;
    } else if (c == '[') {
      std::string name, value;
      i = _tag_end(text, i, &name, &value);
      if (on.tag) on.tag(name, value);
    } else if (c == '{') {
      std::string comment;
      i = _comment_end(text, i, &comment);
      if (on.comment) on.comment(comment);
    } else if (c == ';' || (c == '%' && (i == 0 || text[i - 1] == '\n'))) {
      const std::size_t eol = text.find('\n', i);
      i = eol == std::string::npos ? n : eol + 1;
    } else if (c == '(') {
      // Variations are not part of the game's moves.
      i = _variation_end(text, i);
    } else if (c == '$') {
      ++i;
      while (i < n && _is_digit(text[i])) ++i;
    } else if (c == ')' || c == ']' || c == '}') {
      ++i;
    } else {
      std::string token;
      while (i < n && !_is_space(text[i]) &&
             std::string_view("{}()[];$").find(text[i]) == std::string_view::npos)
        token += text[i++];
      if (on.token) on.token(token);
    }
  }
}

bool is_pgn_result(const std::string& token) {
  return token == "1-0" || token == "0-1" || token == "1/2-1/2" || token == "*";
}

std::string pgn_move_of(const std::string& token) {
  std::size_t i = 0;
  while (i < token.size() && _is_digit(token[i])) ++i;
  if (i == 0 || i == token.size() || token[i] != '.') return token;
  while (i < token.size() && token[i] == '.') ++i;
  return token.substr(i);
}

}  // namespace orvane
