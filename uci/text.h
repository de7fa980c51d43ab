// Reading protocol text: words, numbers and names as GUIs and people type them.
#pragma once

#include "board/types.h"

namespace orvane {

int starts_with(const char* text, const char* prefix);
// Whether the text starts with the word followed by a blank or the end.
int starts_with_word(const char* text, const char* word);

// Decimal value as the usual integer conversion reads it (leading blanks, a sign, digits;
// 0 without any), saturated to the i32 range instead of overflowing.
i32 read_int(const char* text);

// The next word of a text split in place at runs of blanks (spaces, tabs, line ends), or
// nullptr at the end. *at is nullptr once the text is used up.
char* next_word(char** at);

// Whether the two texts are equal when letter case is ignored.
int same_name(const char* a, const char* b);

}  // namespace orvane
