#pragma once

#include <string_view>

// Writes text folded for Russian alphabetical order into out, which holds
// text.size() bytes: letters lose their case and ё counts as е. Comparing two
// keys byte by byte then puts blanks and punctuation first, then digits, then
// Latin, then Cyrillic letters in alphabetical order.
void writeCollationKey(std::string_view text, char* out);
