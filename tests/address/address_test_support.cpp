#include "address_test_support.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "address/desktop_formats.h"
#include "platform/dos/dos.h"

std::string Hex(const std::string& text) {
  std::string bytes;
  // Words are split at white space and read in base 16, so "90 01" gives the bytes 0x90 and 0x01;
  // a word that starts with no hex digit makes std::stoi throw.
  std::istringstream in(text);
  std::string word;
  while (in >> word) bytes.push_back(char(std::stoi(word, nullptr, 16)));
  return bytes;
}

TAddressRecord Rec(std::vector<std::string> fields) {
  TAddressRecord rec;
  // Texts beyond kFieldCount are dropped silently.
  for (size_t i = 0; i < fields.size() && i < kFieldCount; ++i) rec.Fields[i] = fields[i];
  return rec;
}

std::vector<Form> DesktopForms() {
  std::vector<Form> forms;
  for (const TDesktopFormat& f : DesktopFormats()) forms.push_back(Form(f.Kind));
  return forms;
}

std::vector<Form> AllForms() {
  std::vector<Form> forms = {Form::Stream};
  for (Form f : DesktopForms()) forms.push_back(f);
  return forms;
}

std::string FormName(Form form) {
  const TDesktopFormat* format = FindDesktopFormat(FormKind(form));
  if (format == nullptr) return "Stream";
  // Only letters and digits are kept, because the name also serves as the suffix of a
  // parameterized test, where googletest does not accept blanks or dashes.
  std::string name;
  for (const char* c = format->MenuLabel; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
  name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

void PrintTo(Form form, std::ostream* os) { *os << FormName(form); }

TConversion FormKind(Form form) { return TConversion(form); }

std::string WriteRecords(Form form, const std::vector<TAddressRecord>& records) {
  std::vector<uint8_t> out;
  DosFile f;
  DosOpenMemoryOutput(f, &out);
  // The start is written even for an empty list, so a form that has one still gives it when there
  // are no records.
  if (form != Form::Stream) WriteDesktopStart(f, FormKind(form));
  for (const TAddressRecord& rec : records) {
    if (form == Form::Stream)
      WriteNotepadRecord(f, rec);
    else
      WriteDesktopRecord(f, rec, FormKind(form));
  }
  DosClose(f);
  return std::string(out.begin(), out.end());
}

std::vector<TAddressRecord> ReadRecords(Form form, const std::string& bytes) {
  DosFile f;
  DosOpenMemoryInput(f, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return ReadRecordsFrom(form, f);
}

std::vector<TAddressRecord> ReadRecordsFrom(Form form, DosFile& f) {
  std::vector<TAddressRecord> records;
  TAddressRecord rec;
  if (form == Form::Stream) {
    while (!FileAtEnd(f))
      if (ReadNotepadRecord(f, rec)) records.push_back(rec);
  } else {
    while (!DesktopInputAtEnd(f, FormKind(form)))
      if (ReadDesktopRecord(f, rec, FormKind(form))) records.push_back(rec);
  }
  DosClose(f);
  return records;
}

namespace {

// The characters a form may carry through a write and a read unchanged.
std::string Alphabet(Form form, bool withoutQuote) {
  std::string chars;
  // The stream form and a format with record operations of its own (CSV quotes and doubles as
  // need be) carry every byte but 0x00, a vCard every one but the line ends, which its text has
  // only one of; a layout's format what its layout leaves free.
  const TDesktopFormat* found = FindDesktopFormat(FormKind(form));
  if (found == nullptr || found->WriteRecord != nullptr) {
    for (int c = 0x01; c <= 0xFF; ++c)
      if (form != Form::VCard || (c != 0x0A && c != 0x0D)) chars.push_back(char(c));
    return chars;
  }
  const TDesktopFormat& format = *found;
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c == 0x7F) continue;
    if (format.Quoting == fqQuote && c == '"') continue;
    if (format.Quoting == fqNone && c == format.FieldSeparator) continue;
    // The delimiter is the quote the text lacks, so a text may hold one kind of quote.
    if (format.Quoting == fqQuoteOrApostrophe && c == (withoutQuote ? '"' : '\'')) continue;
    chars.push_back(char(c));
  }
  return chars;
}

}  // namespace

std::vector<TAddressRecord> RandomRecords(Form form, size_t count, std::mt19937& random) {
  std::vector<TAddressRecord> records(count);
  for (TAddressRecord& rec : records) {
    for (TFieldText& field : rec.Fields) {
      // The choice is made anew for each field, so a record may hold a double quote in one field
      // and an apostrophe in another, but not both in the same field where either can be the
      // delimiter.
      const std::string chars = Alphabet(form, random() % 2 == 0);
      std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
      // Empty fields and full 40-character fields both come up often.
      size_t length = random() % 4 == 0 ? (random() % 2) * kMaxFieldLength : random() % (kMaxFieldLength + 1);
      std::string text;
      for (size_t i = 0; i < length; ++i) text.push_back(chars[pick(random)]);
      field = text;
    }
  }
  return records;
}

void EraseQuotes(TAddressRecord& rec) {
  for (TFieldText& field : rec.Fields) {
    std::string text(field.View());
    std::erase(text, '"');
    field = text;
  }
}

std::string Dump(std::string_view bytes) {
  std::string s;
  // Two digits, a blank and the terminating zero fill the four bytes exactly.
  char hex[4];
  // Unsigned, so that 0x81 prints as 81 and is not sign-extended to a longer number that the
  // buffer would cut.
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "%02X ", c);
    s += hex;
  }
  return s;
}

std::string Dump(const std::vector<TAddressRecord>& records) {
  std::string s;
  for (const TAddressRecord& rec : records) {
    s += "[";
    for (size_t i = 0; i < kFieldCount; ++i) s += (i ? "|" : "") + Dump(rec.Fields[i]);
    s += "]\n";
  }
  return s;
}
