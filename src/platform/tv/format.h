// FormatStr: printf-style substitution for the framework's texts.
//
//   TFormatValue   one parameter: a number or a text
//   TFormatParams  a parameter block (what ShowMsgBox's `params` points to)
//   FormatStr      %s, %d, %c, %x with width, "-" (left-align) and "0" (zero padding); %% is "%"
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct TFormatValue {
  TFormatValue(int32_t n) : number(n) {}
  TFormatValue(uint32_t n) : number(int64_t(n)) {}
  TFormatValue(int64_t n) : number(n) {}
  TFormatValue(uint64_t n) : number(int64_t(n)) {}
  TFormatValue(const char* s) : text(s), isText(true) {}
  TFormatValue(std::string s) : text(std::move(s)), isText(true) {}
  int64_t number = 0;
  std::string text;
  bool isText = false;
};

using TFormatParams = std::vector<TFormatValue>;

// Missing parameters read as 0 or the empty text; a text given to %d reads as 0, a number given to
// %s as its decimal form.
std::string FormatStr(const std::string& format, const TFormatParams& params);
