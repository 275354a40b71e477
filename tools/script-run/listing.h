// Listing of compiled script code: opcode names, operands, constants, line numbers.
#pragma once

#include <string>

struct Proto;

// Appends the listing of f and its nested functions to out.
void ListFunction(const Proto *f, std::string &out);
