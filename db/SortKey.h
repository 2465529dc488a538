#pragma once

#include <cstddef>
#include <string_view>

// Text folded for Russian alphabetical order is as long as the text: letters
// lose their case and yo (U+0401, U+0451) counts as ye (U+0435). Comparing two folded texts byte by byte
// then puts blanks and punctuation first, then digits, then Latin, then
// Cyrillic letters in alphabetical order.
//
// Writes the folded bytes from..from + size of text into out; the range may
// start or end inside a letter.
void writeCollationKey(std::string_view text, std::size_t from, std::size_t size, char* out);
