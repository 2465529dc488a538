#pragma once

#include <cstddef>
#include <string_view>

// The server sends a result's cells in one form for all its columns: text,
// or each type's binary form, which for numbers and times is shorter. These
// turn a binary cell back into the very text the server writes for it (with
// DateStyle ISO, as every connection has), so that the program keeps the same
// values whichever form came.

// Whether a column of the type (its server type identifier) can come in binary.
bool binaryReadable(unsigned int type);

// Room enough for the text of any binary cell.
constexpr std::size_t binaryTextRoom = 48;

// The server's text of a cell that came in binary; numbers and times are
// written into room, which must hold binaryTextRoom bytes.
std::string_view binaryCellText(unsigned int type, std::string_view cell, char* room);
