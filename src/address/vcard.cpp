#include "address/vcard.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "address/notepad_layout.h"
#include "address/text_encoding.h"
#include "platform/cp437/cp437.h"

namespace {

constexpr uint8_t kCarriage = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr size_t kFoldAfter = 75;  // octets of a line before it is folded (RFC 2426)
constexpr std::string_view kCardStart = "BEGIN:VCARD";
constexpr std::string_view kCardEnd = "END:VCARD";
constexpr size_t kStartLook = 256;  // bytes of a file's start looked at for its first card

// ---- Texts ----------------------------------------------------------------------------------

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithWord(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && Upper(text.substr(0, word.size())) == word;
}

bool IsUtf8(std::string_view text) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = EncodingUtf8Length(bytes.subspan(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) AppendUtf8(out, EncodingWindows1252(uint8_t(c)));
  return out;
}

// A value's bytes in the card's character set as UTF-8: UTF-8 where it is, else Windows-1252
// (which ISO-8859-1 text reads the same in).
std::string AsUtf8(std::string_view bytes, const std::string& charset) {
  const bool saysUtf8 = charset.empty() || charset == "UTF-8" || charset == "UTF8";
  if (saysUtf8 && IsUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string QuotedPrintableDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '=' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += char(high * 16 + low);
    i += 2;
  }
  return out;
}

// Line breaks inside a decoded value (CR LF from quoted-printable) as the LF an escape gives.
std::string WithLineFeeds(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == char(kCarriage)) {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == char(kLineFeed)) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// ---- Lines ----------------------------------------------------------------------------------

// The physical lines, ended by CR LF, LF or CR.
std::vector<std::string_view> PhysicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != char(kCarriage) && text[i] != char(kLineFeed)) continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == char(kCarriage) && i + 1 < text.size() && text[i + 1] == char(kLineFeed)) ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The part before the value, where the parameters stand.
std::string_view NameAndParameters(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return line.substr(0, i);
  }
  return line;
}

// A quoted-printable value whose line ends in "=" goes on in the next line (a soft line break).
bool EndsInSoftBreak(const std::string& line) {
  return !line.empty() && line.back() == '=' &&
         Upper(NameAndParameters(line)).find("QUOTED-PRINTABLE") != std::string::npos;
}

// The logical lines: a line that begins with a blank continues the one before (in 2.1 the blank
// stays, later versions take it out). The bytes are joined before any is decoded, so a fold
// inside a UTF-8 character or a quoted-printable sequence joins it again.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  bool version21 = false;
  for (const std::string_view physical : PhysicalLines(text)) {
    if (!lines.empty() && EndsInSoftBreak(lines.back())) {
      lines.back().pop_back();
      lines.back() += physical;
      continue;
    }
    if (!lines.empty() && !physical.empty() && IsBlank(physical[0])) {
      lines.back() += physical.substr(version21 ? 0 : 1);
      continue;
    }
    if (!lines.empty()) {
      const std::string done = Upper(lines.back());
      if (done == "VERSION:2.1") version21 = true;
      if (done == kCardStart) version21 = false;
    }
    lines.emplace_back(physical);
  }
  return lines;
}

// ---- Properties -----------------------------------------------------------------------------

struct TProperty {
  std::string Group;
  std::string Name;                // upper case
  std::vector<std::string> Types;  // upper case
  std::string Encoding;
  std::string Charset;
  std::string ValueKind;
  std::string Value;  // the raw text after the colon
};

std::vector<std::string> SplitOutsideQuotes(std::string_view text, char mark) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == mark && !quoted) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

void TakeParameter(TProperty& p, const std::string& parameter) {
  const size_t equals = parameter.find('=');
  const std::string key = Upper(equals == std::string::npos ? "" : parameter.substr(0, equals));
  const std::string value = Upper(equals == std::string::npos ? parameter : parameter.substr(equals + 1));
  if (key == "ENCODING" || value == "QUOTED-PRINTABLE" || value == "BASE64") {
    p.Encoding = value;
  } else if (key == "CHARSET") {
    p.Charset = value;
  } else if (key == "VALUE") {
    p.ValueKind = value;
  } else if (key == "TYPE" || key.empty()) {
    for (const std::string& type : SplitOutsideQuotes(value, ',')) p.Types.push_back(type);
  } else if (key == "PREF") {
    p.Types.push_back("PREF");
  }
}

bool ParseProperty(const std::string& line, TProperty& p) {
  const std::string_view head = NameAndParameters(line);
  if (head.size() == line.size()) return false;  // no colon: no property (a line of base64, say)
  p = TProperty{};
  p.Value = line.substr(head.size() + 1);
  std::vector<std::string> parts = SplitOutsideQuotes(head, ';');
  const std::string groupAndName = parts[0];
  const size_t dot = groupAndName.find('.');
  p.Group = dot == std::string::npos ? "" : Upper(groupAndName.substr(0, dot));
  p.Name = Upper(dot == std::string::npos ? groupAndName : groupAndName.substr(dot + 1));
  for (size_t i = 1; i < parts.size(); ++i) TakeParameter(p, parts[i]);
  return !p.Name.empty();
}

bool IsBinary(const TProperty& p) {
  return p.Encoding == "B" || p.Encoding == "BASE64" || p.ValueKind == "BINARY" || p.Value.starts_with("data:");
}

// What describes the card rather than the person, and what the Notepad cannot hold.
bool IsNoColumn(const std::string& name) {
  static const char* const kNames[] = {"BEGIN", "END", "VERSION", "PRODID", "REV", "UID", "KIND", "CLIENTPIDMAP",
                                       "X-ABLABEL", "X-ABSHOWAS", "X-ABUID", "X-ABADR", "PHOTO", "LOGO", "SOUND",
                                       "KEY"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&name](const char* n) { return name == n; });
}

// The parts of a structured value, split at the semicolons that are not escaped; escapes stay.
std::vector<std::string> StructuredParts(std::string_view value) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      parts.back() += value.substr(i, 2);
      ++i;
      continue;
    }
    if (value[i] == ';') {
      parts.emplace_back();
      continue;
    }
    parts.back() += value[i];
  }
  return parts;
}

// The escapes undone: \n, \, \; \\ (and \: that some programs write). A comma that is not escaped
// separates several values of one part: they are joined by a blank.
std::string Unescaped(std::string_view text, bool listed) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',' && listed) {
      out += ' ';
      continue;
    }
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char next = text[++i];
    if (next == 'n' || next == 'N')
      out += '\n';
    else if (next == ',' || next == ';' || next == '\\' || next == ':')
      out += next;
    else
      out += std::string{c, next};
  }
  return out;
}

// Apple's labels of a group ("_$!<Mobile>!$_") as the types they stand for.
std::string TypeOfLabel(const std::string& label) {
  static const std::pair<const char*, const char*> kLabels[] = {
      {"_$!<MOBILE>!$_", "CELL"}, {"_$!<HOME>!$_", "HOME"},       {"_$!<WORK>!$_", "WORK"},
      {"_$!<HOMEFAX>!$_", "FAX"}, {"_$!<WORKFAX>!$_", "FAX"},      {"_$!<PAGER>!$_", "PAGER"},
      {"MOBIL", "CELL"},          {"MOBILE", "CELL"},              {"HANDY", "CELL"}};
  const std::string upper = Upper(label);
  for (const auto& [text, type] : kLabels)
    if (upper == text) return type;
  return "";
}

bool HasType(const TProperty& p, const char* type) { return std::find(p.Types.begin(), p.Types.end(), type) != p.Types.end(); }

// The class a number, a mail address or an address is named by: the first of the table's classes
// among its types (a mobile fax is a mobile number).
std::string TypeClass(const TProperty& p) {
  struct TClass {
    const char* Property;
    const char* Type;
  };
  static const TClass kClasses[] = {
      {"TEL", "CELL"},   {"TEL", "FAX"},    {"TEL", "PAGER"}, {"TEL", "WORK"}, {"TEL", "HOME"},
      {"EMAIL", "WORK"}, {"EMAIL", "HOME"}, {"ADR", "WORK"},  {"ADR", "HOME"},
  };
  for (const TClass& c : kClasses)
    if (p.Name == c.Property && HasType(p, c.Type)) return c.Type;
  return "";
}

constexpr const char* kNameParts[] = {"Family", "Given", "Additional", "Prefix", "Suffix"};
constexpr const char* kAddressParts[] = {"PoBox", "Extended", "Street", "Locality", "Region", "PostalCode", "Country"};

// ---- Cards ----------------------------------------------------------------------------------

using TCells = std::vector<std::pair<std::string, std::string>>;  // column name, text

struct TCard {
  std::vector<TProperty> Properties;
  bool Version21 = false;
};

void AddCell(TCells& cells, const std::string& column, const std::string& text) {
  if (!text.empty()) cells.emplace_back(column, text);
}

// "TEL;CELL", the second of them in the card "TEL;CELL 2".
std::string ColumnBase(const TProperty& p, std::map<std::string, size_t>& seen) {
  const std::string typeClass = TypeClass(p);
  const std::string base = p.Name + (typeClass.empty() ? "" : ";" + typeClass);
  const size_t n = ++seen[base];
  return n == 1 ? base : base + " " + std::to_string(n);
}

std::string DecodedValue(const TProperty& p) {
  const std::string bytes = p.Encoding == "QUOTED-PRINTABLE" ? QuotedPrintableDecoded(p.Value) : p.Value;
  return WithLineFeeds(AsUtf8(bytes, p.Charset));
}

void AddPropertyCells(const TProperty& p, bool version21, std::map<std::string, size_t>& seen, TCells& cells) {
  const std::string value = DecodedValue(p);
  const std::string base = ColumnBase(p, seen);
  const auto addParts = [&](std::span<const char* const> names, bool listed) {
    const std::vector<std::string> parts = StructuredParts(value);
    for (size_t i = 0; i < parts.size() && i < names.size(); ++i)
      AddCell(cells, base + "." + names[i], Unescaped(parts[i], listed));
  };
  // Several given names or prefixes are a list; a comma in a street is usually the street's own,
  // left unescaped by many programs.
  if (p.Name == "N") {
    addParts(kNameParts, !version21);
  } else if (p.Name == "ADR") {
    addParts(kAddressParts, false);
  } else if (p.Name == "ORG") {
    const std::vector<std::string> parts = StructuredParts(value);
    AddCell(cells, base, Unescaped(parts[0], false));
    std::string units;
    for (size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].empty()) continue;
      if (!units.empty()) units += ' ';
      units += Unescaped(parts[i], false);
    }
    AddCell(cells, base + ".Unit", units);
  } else if (p.Name == "TEL" && StartsWithWord(value, "TEL:")) {
    AddCell(cells, base, Unescaped(std::string_view(value).substr(4), false));  // 4.0's number as a URI
  } else {
    AddCell(cells, base, Unescaped(value, false));
  }
}

struct TCardReading {
  TVCardTable& Table;
  std::map<std::string, size_t> ColumnAt;
};

void AddCard(TCardReading& reading, TCard& card) {
  std::map<std::string, std::string> labels;
  for (const TProperty& p : card.Properties)
    if (p.Name == "X-ABLABEL" && !p.Group.empty()) labels[p.Group] = TypeOfLabel(DecodedValue(p));
  TCells cells;
  std::map<std::string, size_t> seen;
  for (TProperty& p : card.Properties) {
    if (IsBinary(p)) {
      ++reading.Table.BinaryParts;
      continue;
    }
    if (IsNoColumn(p.Name)) continue;
    if (const auto label = labels.find(p.Group); label != labels.end() && !label->second.empty())
      p.Types.insert(p.Types.begin(), label->second);
    AddPropertyCells(p, card.Version21, seen, cells);
  }
  // A card with nothing the Notepad can hold is still an address, as an empty one travels.
  std::vector<std::string> row;
  for (const auto& [column, text] : cells) {
    const auto [at, added] = reading.ColumnAt.try_emplace(column, reading.Table.Header.size());
    if (added) reading.Table.Header.push_back(column);
    if (row.size() <= at->second) row.resize(at->second + 1);
    row[at->second] = text;
  }
  reading.Table.Rows.push_back(std::move(row));
}

// ---- Writing --------------------------------------------------------------------------------

// A field's text in UTF-8 with the vCard's escapes; a 0x00 is left out, a line break is \n.
std::string Escaped(std::string_view cp437) {
  std::string out;  // code page 437 with the escapes
  for (size_t i = 0; i < cp437.size(); ++i) {
    const char c = cp437[i];
    if (c == '\0') continue;
    if (c == char(kCarriage) || c == char(kLineFeed)) {
      out += "\\n";
      if (c == char(kCarriage) && i + 1 < cp437.size() && cp437[i + 1] == char(kLineFeed)) ++i;
      continue;
    }
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    out += c;
  }
  return EncodingCp437ToUtf8(out);  // the escapes are ASCII, the same in both
}

bool IsContinuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// The line folded after 75 bytes, each further piece after a blank; a character stays whole.
void WriteContentLine(DosFile& f, const std::string& line) {
  std::string folded;
  size_t room = kFoldAfter;
  size_t taken = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (taken >= room && !IsContinuation(line[i])) {
      folded += "\r\n ";
      room = kFoldAfter - 1;
      taken = 0;
    }
    folded += line[i];
    ++taken;
  }
  folded += "\r\n";
  FileWriteBytes(f, reinterpret_cast<const uint8_t*>(folded.data()), folded.size());
}

// A postcode leads the town when the first word holds a digit ("12345 Berlin", "D-12345 Berlin");
// read back, the two are joined by one blank again.
void SplitTown(std::string_view town, std::string_view& postcode, std::string_view& locality) {
  const size_t blank = town.find(' ');
  const std::string_view first = town.substr(0, blank);
  postcode = {};
  locality = town;
  if (first.find_first_of("0123456789") == std::string_view::npos) return;
  if (blank == std::string_view::npos) {
    postcode = town;
    locality = {};
  } else if (blank + 1 < town.size()) {
    postcode = first;
    locality = town.substr(blank + 1);
  }
}

std::string NameValue(std::string_view name) {
  const size_t blank = name.rfind(' ');
  if (blank == std::string_view::npos) return Escaped(name) + ";;;;";
  return Escaped(name.substr(blank + 1)) + ";" + Escaped(name.substr(0, blank)) + ";;;";
}

// ---- The reader of one file -----------------------------------------------------------------

struct TVCardReader {
  const DosFile* File = nullptr;
  bool Started = false;
  TVCardTable Table;
  size_t Next = 0;
};

TVCardReader reader;

std::string WholeInput(DosFile& f) {
  std::string bytes;
  while (!FileAtEnd(f)) {
    const std::span<const uint8_t> ahead = DosBufferedInput(f);
    bytes.append(reinterpret_cast<const char*>(ahead.data()), ahead.size());
    DosSkipBuffered(f, ahead.size());
  }
  return bytes;
}

bool StartedOn(const DosFile& f) { return reader.Started && reader.File == &f && DosFilePosition(f) > 0; }

std::span<const uint8_t> BytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The bytes as text, after the UTF-8 byte order mark where they start with one.
std::string_view TextAfterByteOrderMark(std::span<const uint8_t> bytes) {
  size_t mark = 0;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (EncodingUtfFormOf(bytes, mark) == ufUtf8) text.remove_prefix(mark);
  return text;
}

}  // namespace

bool VCardStartsFile(std::span<const uint8_t> start) {
  std::string_view text = TextAfterByteOrderMark(start);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  text.remove_prefix(first);
  if (!StartsWithWord(text, kCardStart)) return false;
  const std::string_view rest = text.substr(kCardStart.size());
  return rest.empty() || rest[0] == '\r' || rest[0] == '\n' || IsBlank(rest[0]);
}

TReadRefusal VCardRefusalFor(DosFile& f, const TDesktopFormat& format) {
  if (format.Kind == cvVCard) return {};
  FilePeek(f, kStartLook);
  if (!VCardStartsFile(DosBufferedInput(f))) return {};
  const TDesktopFormat* cards = FindDesktopFormat(cvVCard);
  TReadRefusal refusal;
  refusal.Code = ceOtherKind;
  refusal.Detail = cards != nullptr ? cards->Keywords[0] : "VCARD";
  refusal.Explanation = {"Die Datei beginnt mit BEGIN:VCARD: sie enth\x84lt vCards, die die Umwandlungsart " +
                         refusal.Detail + " liest."};
  return refusal;
}

void VCardWriteRecord(DosFile& f, const TAddressRecord& rec, const TDesktopFormat&) {
  const auto field = [&rec](TNotepadRole role) { return rec.Fields[size_t(role)].View(); };
  const std::string_view name = field(nrName);
  const std::string_view company = field(nrCompany);
  const bool companysCard = !company.empty() && (name.empty() || name == company);
  WriteContentLine(f, std::string(kCardStart));
  WriteContentLine(f, "VERSION:3.0");
  WriteContentLine(f, "FN:" + Escaped(name));
  WriteContentLine(f, "N:" + (companysCard ? std::string(";;;;") : NameValue(name)));
  if (!company.empty()) WriteContentLine(f, "ORG:" + Escaped(company));
  if (companysCard) WriteContentLine(f, "X-ABShowAs:COMPANY");
  const std::string_view street = field(nrStreet);
  const std::string_view town = field(nrTown);
  if (!street.empty() || !town.empty()) {
    std::string_view postcode, locality;
    SplitTown(town, postcode, locality);
    WriteContentLine(f, "ADR:;;" + Escaped(street) + ";" + Escaped(locality) + ";;" + Escaped(postcode) + ";");
  }
  if (!field(nrPhone).empty()) WriteContentLine(f, "TEL:" + Escaped(field(nrPhone)));
  if (!field(nrEmail).empty()) WriteContentLine(f, "EMAIL;TYPE=INTERNET:" + Escaped(field(nrEmail)));
  if (!field(nrNote).empty()) WriteContentLine(f, "NOTE:" + Escaped(field(nrNote)));
  WriteContentLine(f, std::string(kCardEnd));
}

TVCardTable VCardTableOf(std::span<const uint8_t> bytes) {
  std::string_view text = TextAfterByteOrderMark(bytes);
  TVCardTable table;
  TCardReading reading{table, {}};
  TCard card;
  size_t depth = 0;  // a card inside a card (an AGENT) belongs to the outer one's text
  for (const std::string& line : LogicalLines(text)) {
    const std::string upper = Upper(line);
    if (upper == kCardStart) {
      if (depth++ == 0) card = TCard{};
      continue;
    }
    if (upper == kCardEnd) {
      if (depth > 0 && --depth == 0) AddCard(reading, card);
      continue;
    }
    TProperty p;
    if (depth != 1 || !ParseProperty(line, p)) continue;
    if (p.Name == "VERSION") card.Version21 = p.Value == "2.1";
    card.Properties.push_back(std::move(p));
  }
  return table;
}

const TCsvProposal kVCardProposal = {
    "vCard",
    "",
    {
        "FN|N.Given+N.Family",
        "ORG",
        "ADR;WORK.Street|ADR;HOME.Street|ADR.Street",
        "ADR;WORK.PostalCode+ADR;WORK.Locality|ADR;HOME.PostalCode+ADR;HOME.Locality|ADR.PostalCode+ADR.Locality",
        "TEL;CELL|TEL;WORK|TEL;HOME|TEL",
        "EMAIL|EMAIL;WORK|EMAIL;HOME",
        "NOTE",
    },
};

TReadRefusal VCardReadStart(DosFile& f, const TDesktopFormat& format) {
  reader = TVCardReader{};
  reader.File = &f;
  reader.Started = true;
  reader.Table = VCardTableOf(BytesOf(WholeInput(f)));
  return CsvTableStart(reader.Table.Header, &kVCardProposal, format);
}

bool VCardReadRecord(DosFile& f, TAddressRecord& rec, const TDesktopFormat& format) {
  if (!StartedOn(f)) VCardReadStart(f, format);
  if (reader.Next >= reader.Table.Rows.size()) {
    for (TFieldText& text : rec.Fields) text.clear();
    return false;
  }
  CsvTableRecord(reader.Table.Rows[reader.Next++], rec);
  return true;
}

bool VCardAtEnd(DosFile& f) { return StartedOn(f) ? reader.Next >= reader.Table.Rows.size() : FileAtEnd(f); }

std::vector<std::string> VCardReadNotes() {
  std::vector<std::string> notes = CsvReadNotes();
  const size_t binary = reader.Table.BinaryParts;
  if (binary > 0)
    notes.push_back("Hinweis: " + std::to_string(binary) +
                    (binary == 1 ? " Foto oder anderer Bin\x84rteil wurde" : " Fotos oder andere Bin\x84rteile wurden") +
                    " \x81" "bergangen.");
  reader.Started = false;
  return notes;
}

bool VCardLookAt(const std::string& hostName, const TDesktopFormat& format, TCsvTable& table) {
  DosFile f;
  if (DosOpenRead(f, hostName) != 0) return false;
  const TVCardTable cards = VCardTableOf(BytesOf(WholeInput(f)));
  DosClose(f);
  CsvTableLookAt(cards.Header, cards.Rows.empty() ? std::vector<std::string>{} : cards.Rows[0], &kVCardProposal,
                 format, table);
  return true;
}
