// The terminal's character set, as the locale names it.
//
//   TerminalCharset          "" for UTF-8 (also with no locale at all: LANG unset, C, POSIX),
//                            else the locale's codeset ("ISO-8859-1", ...); looked at once
//   TerminalCharsetUsesUtf8  the same as a test
//   Cp437ToTerminal          CP437 text in the terminal's set; "?" for what the set lacks
//   TerminalCharsetUpperHalf the character of each byte 0x80-0xFF of a single-byte set
//                            (0 where a byte is none); nullptr for UTF-8
//   TerminalCharsetHas       whether the set can show a character
//   TerminalCharsetIsPlain   the locale names no set beyond ASCII (LANG unset, C, POSIX): text
//                            goes out as UTF-8, but the terminal may be started under C and
//                            show anything else as mojibake, so glyphs are better not trusted
#pragma once

#include <string>

const std::string& TerminalCharset();
bool TerminalCharsetUsesUtf8();
std::string Cp437ToTerminal(const std::string& cp437, bool controlsAsGlyphs);
const char32_t* TerminalCharsetUpperHalf();
bool TerminalCharsetHas(char32_t c);
bool TerminalCharsetIsPlain();
