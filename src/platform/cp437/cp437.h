// Code page 437 <-> Unicode: the only place where the program's own bytes meet the host's text.
//
//   Cp437ToUnicode    the glyph of a byte (0x00-0x1F as their screen glyphs)
//   Cp437ToUtf8       a CP437 string as UTF-8, control bytes kept or shown as glyphs
//   Utf8ToCp437       UTF-8 text as CP437; characters that CP437 lacks become "?"
//   UnicodeToCp437    one code point as CP437, or -1
#pragma once

#include <cstdint>
#include <string>

char32_t Cp437ToUnicode(uint8_t b);
std::string Cp437ToUtf8(const std::string& cp437, bool controlsAsGlyphs = false);
std::string Utf8ToCp437(const std::string& utf8);
int UnicodeToCp437(char32_t c);
void AppendUtf8(std::string& out, char32_t c);
