// The terminal input decoder: byte forms of the common terminals -> keys and mouse events,
// unknown sequences -> nothing, sequences split across reads, the lone-ESC edge, pasted text.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/input_decoder.h"
#include "platform/tv/views.h"
#include "support.h"

namespace {

constexpr int64_t kMs = 1000;

std::vector<TScreenInput> DecodeAll(TInputDecoder& d, int64_t now) {
  std::vector<TScreenInput> out;
  TScreenInput in;
  while (d.Next(in, now)) out.push_back(in);
  return out;
}

// All events of `bytes` arriving at once, read well after the ESC time.
std::vector<TScreenInput> Decode(const std::string& bytes) {
  TInputDecoder d;
  d.Feed(bytes, 0);
  return DecodeAll(d, 1000 * kMs);
}

std::string Show(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1B)
      s += "ESC ";
    else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X ", c);
      s += buf;
    } else {
      s += char(c);
      s += ' ';
    }
  }
  return s;
}

struct KeyForm {
  const char* Terminal;
  std::string Bytes;
  uint16_t Key;
};

constexpr uint16_t kbCtrlUp = 0x8D00,
                   kbAltUp = 0x9800, kbShiftF3 = 0x5600, kbCtrlDel = 0x9300, kbAltF1 = 0x6800,
                   kbCtrlF5 = 0x6200, kbAltHome = 0x9700;

const KeyForm kKeyForms[] = {
    // Home and End in every form.
    {"xterm", "\x1b[H", kbHome},        {"xterm", "\x1b[F", kbEnd},
    {"xterm app", "\x1bOH", kbHome},    {"xterm app", "\x1bOF", kbEnd},
    {"tmux/linux/PuTTY", "\x1b[1~", kbHome}, {"tmux/linux/PuTTY", "\x1b[4~", kbEnd},
    {"rxvt", "\x1b[7~", kbHome},        {"rxvt", "\x1b[8~", kbEnd},
    {"PuTTY rxvt mode", "\x1bOw", kbEnd},
    // Insert, Delete, paging.
    {"all", "\x1b[2~", kbIns},          {"all", "\x1b[3~", kbDel},
    {"all", "\x1b[5~", kbPgUp},         {"all", "\x1b[6~", kbPgDn},
    // Arrows, normal and application mode.
    {"all", "\x1b[A", kbUp},            {"all", "\x1b[B", kbDown},
    {"all", "\x1b[C", kbRight},         {"all", "\x1b[D", kbLeft},
    {"app", "\x1bOA", kbUp},            {"app", "\x1bOB", kbDown},
    {"app", "\x1bOC", kbRight},         {"app", "\x1bOD", kbLeft},
    // Function keys: VT100/xterm, rxvt/PuTTY, linux console, PuTTY VT100+.
    {"xterm", "\x1bOP", kbF1},          {"xterm", "\x1bOS", uint16_t(kbF1 + 0x300)},
    {"rxvt", "\x1b[11~", kbF1},         {"rxvt", "\x1b[14~", uint16_t(kbF1 + 0x300)},
    {"all", "\x1b[15~", kbF5},          {"all", "\x1b[17~", kbF6},
    {"all", "\x1b[21~", kbF10},         {"all", "\x1b[23~", kbF11},
    {"all", "\x1b[24~", kbF12},
    {"linux", "\x1b[[A", kbF1},         {"linux", "\x1b[[E", kbF5},
    {"PuTTY VT100+", "\x1bOT", kbF5},   {"PuTTY VT100+", "\x1bOY", kbF10},
    {"PuTTY VT100+", "\x1bO[", kbF12},
    {"xterm", "\x1b[1;2P", kbShiftF1},  {"rxvt", "\x1b[25~", kbShiftF3},
    {"xterm", "\x1b[1;3P", kbAltF1},    {"xterm", "\x1b[15;5~", kbCtrlF5},
    // xterm modifiers.
    {"xterm", "\x1b[1;5C", kbCtrlRight}, {"xterm", "\x1b[1;5D", kbCtrlLeft},
    {"xterm", "\x1b[1;5A", kbCtrlUp},   {"xterm", "\x1b[1;3A", kbAltUp},
    {"xterm", "\x1b[1;2A", kbUp},       {"xterm", "\x1b[3;5~", kbCtrlDel},
    {"xterm", "\x1b[5;5~", kbCtrlPgUp}, {"xterm", "\x1b[1;5H", kbCtrlHome},
    {"xterm", "\x1b[1;5F", kbCtrlEnd},  {"xterm", "\x1b[Z", kbShiftTab},
    // rxvt's own modifier forms.
    {"rxvt", "\x1bOc", kbCtrlRight},    {"rxvt", "\x1b[a", kbUp},
    {"rxvt", "\x1b[5^", kbCtrlPgUp},    {"rxvt", "\x1b[7$", kbHome},
    {"rxvt", "\x1b\x1b[A", kbAltUp},    {"rxvt", "\x1b\x1b[7~", kbAltHome},
    // Keypad in application mode.
    {"app keypad", "\x1bOM", kbEnter},  {"app keypad", "\x1bOq", '1'},
    // Alt + key, plain bytes, UTF-8.
    {"all", "\x1bx", kbAltX},           {"all", "\x1bI", kbAltI},
    {"all", "\x1b" "1", 0x7800},        {"all", "\x1b ", kbAltSpace},
    {"all", "\r", kbEnter},             {"all", "\n", kbEnter},
    {"all", "\t", kbTab},               {"all", "\x7f", kbBack},
    {"all", "\x08", kbBack},            {"all", "a", 'a'},
    {"all", " ", ' '},                  {"all", "\xc3\xa4", 0x84},
    {"all", "\xc3\x9f", 0xE1},          {"all", "\x03", kbCtrlC},
    {"all", "\x1c", kbCtrlBackslash},
    // Shift-Tab of the linux console, the keypad's centre key of xterm and the linux console.
    {"linux", "\x1b\t", kbShiftTab},    {"xterm", "\x1bOE", 0x4C00},
    {"linux", "\x1b[G", 0x4C00},        {"xterm", "\x1b[E", 0x4C00},
    {"xterm", "\x1b[1;5E", 0x8F00},
};

TEST(InputDecoder, KeysOfTheCommonTerminalsInAllTheirForms) {
  for (const KeyForm& f : kKeyForms) {
    const std::vector<TScreenInput> got = Decode(f.Bytes);
    ASSERT_EQ(got.size(), 1u) << f.Terminal << ": " << Show(f.Bytes);
    EXPECT_EQ(got[0].Kind, TScreenInputKind::Key) << Show(f.Bytes);
    EXPECT_EQ(got[0].Key, f.Key) << f.Terminal << ": " << Show(f.Bytes) << std::hex << " gave " << got[0].Key;
    EXPECT_FALSE(got[0].Pasted);
  }
}

// xterm's modifier parameter is 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8; a PC key has one code
// for each of Shift, Ctrl and Alt. Held together, Ctrl goes before Alt (Meta is Alt), and Alt
// before Shift, whichever key and sequence family carries the parameter.
enum class KeyForm4 { Plain, Shift, Ctrl, Alt };

uint16_t CodeIn(const TKeyForms& key, KeyForm4 form) {
  switch (form) {
    case KeyForm4::Plain: return key.Plain;
    case KeyForm4::Shift: return key.Shift;
    case KeyForm4::Ctrl: return key.Ctrl;
    case KeyForm4::Alt: return key.Alt;
  }
  return 0;
}

TEST(InputDecoder, ModifierCombinationsAsXtermSendsThem) {
  struct Held {
    int Parameter;
    const char* Keys;
    KeyForm4 Gives;
  };
  const Held held[] = {
      {1, "none", KeyForm4::Plain},          {2, "Shift", KeyForm4::Shift},
      {3, "Alt", KeyForm4::Alt},             {4, "Shift+Alt", KeyForm4::Alt},
      {5, "Ctrl", KeyForm4::Ctrl},           {6, "Shift+Ctrl", KeyForm4::Ctrl},
      {7, "Ctrl+Alt", KeyForm4::Ctrl},       {8, "Shift+Ctrl+Alt", KeyForm4::Ctrl},
      {9, "Meta", KeyForm4::Alt},            {10, "Shift+Meta", KeyForm4::Alt},
      {11, "Alt+Meta", KeyForm4::Alt},       {13, "Ctrl+Meta", KeyForm4::Ctrl},
      {14, "Shift+Ctrl+Meta", KeyForm4::Ctrl}, {16, "all four", KeyForm4::Ctrl},
  };
  struct Carrier {
    const char* Name;
    std::string Before, After;  // the parameter goes between them
    TKeyForms Key;
  };
  const Carrier carriers[] = {
      {"Up", "\x1b[1;", "A", kKeyUp},     {"Home", "\x1b[1;", "H", kKeyHome},
      {"F1", "\x1b[1;", "P", kKeyF1},     {"F4", "\x1b[1;", "S", kKeyF4},
      {"F5", "\x1b[15;", "~", kKeyF5},    {"F12", "\x1b[24;", "~", kKeyF12},
      {"Delete", "\x1b[3;", "~", kKeyDel}, {"PgDn", "\x1b[6;", "~", kKeyPgDn},
  };
  for (const Carrier& c : carriers) {
    for (const Held& h : held) {
      const std::string bytes = c.Before + std::to_string(h.Parameter) + c.After;
      const std::vector<TScreenInput> got = Decode(bytes);
      ASSERT_EQ(got.size(), 1u) << c.Name << " with " << h.Keys;
      EXPECT_EQ(got[0].Key, CodeIn(c.Key, h.Gives))
          << c.Name << " with " << h.Keys << " (" << Show(bytes) << std::hex << ") gave " << got[0].Key;
    }
  }
  // rxvt says Ctrl, Shift and both in the sequence's last byte, and Alt with an ESC before it.
  const KeyForm rxvt[] = {
      {"Ctrl+Alt", "\x1b\x1b[5^", kKeyPgUp.Ctrl},     {"Shift+Ctrl", "\x1b[5@", kKeyPgUp.Ctrl},
      {"Shift+Alt", "\x1b\x1b[5$", kKeyPgUp.Alt},     {"Shift+Ctrl+Alt", "\x1b\x1b[5@", kKeyPgUp.Ctrl},
      {"Alt", "\x1b\x1b[6~", kKeyPgDn.Alt},
  };
  for (const KeyForm& f : rxvt) {
    const std::vector<TScreenInput> got = Decode(f.Bytes);
    ASSERT_EQ(got.size(), 1u) << f.Terminal;
    EXPECT_EQ(got[0].Key, f.Key) << "rxvt " << f.Terminal << std::hex << " gave " << got[0].Key;
  }
}

// Whatever TERM says, the same bytes mean the same key: the decoder has no terminal type.
TEST(InputDecoder, SequencesThatNameNothingAreConsumedWholeAndDropped) {
  const std::string unknown[] = {
      "\x1b[99;5z",          // the acceptance case
      "\x1b[99~",            "\x1b[1;5X",          "\x1b[?1;2c",  // device attributes
      "\x1b[>0;276;0c",      "\x1b[I",             "\x1b[O",      // focus in and out
      "\x1b[27;5;13~",       "\x1b[13;5u",         "\x1b[1 q",    // intermediates
      "\x1b[201~",           "\x1b[[Z",            "\x1bO5z",     "\x1b[1:2A",
      "\x1b[M#!!",          // X10 release with nothing held
      "\x1b[M!!!",          // the middle button, which nothing uses
      "\x1b[<65;300;1M" "x", // (a wheel report, then a letter: only the letter is a key)
  };
  for (const std::string& bytes : unknown) {
    const std::vector<TScreenInput> got = Decode(bytes);
    for (const TScreenInput& in : got) {
      if (in.Kind != TScreenInputKind::Key) continue;
      // Nothing typed, no Enter, Space or Esc.
      EXPECT_TRUE(bytes.back() == 'x' && in.Key == 'x') << Show(bytes) << std::hex << " gave " << in.Key;
    }
  }
  // Run together in one read, the unknown ones leave the known keys between them alone.
  std::string mixed = "\x1b[99;5z" "\x1b[1~" "\x1b[?1;2c" "\x1b[4~" "\x1b[I" "ab" "\x1b[999999999Q";
  std::vector<TScreenInput> got = Decode(mixed);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Key, kbHome);
  EXPECT_EQ(got[1].Key, kbEnd);
  EXPECT_EQ(got[2].Key, 'a');
  EXPECT_EQ(got[3].Key, 'b');
}

TEST(InputDecoder, AnOverlongOrBrokenSequenceTypesNothing) {
  // Parameters without end: dropped up to the final byte, none of the digits typed.
  std::string longOne = "\x1b[" + std::string(200, '1') + "~" + "z";
  std::vector<TScreenInput> got = Decode(longOne);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Key, 'z');
  // A sequence cut off by the next one: the next one counts.
  got = Decode("\x1b[1;\x1b[B");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Key, kbDown);
  // A control byte inside a sequence goes with it, so a CR there presses nothing.
  got = Decode("\x1b[1\r~");
  for (const TScreenInput& in : got) EXPECT_NE(in.Key, kbEnter);
  // The same for an overlong one, however its bytes were cut into reads.
  const std::string overlong = "\x1b[!" + std::string(64, '(') + "\x1c" + "z";
  for (size_t cut = 1; cut < overlong.size(); ++cut) {
    TInputDecoder d;
    d.Feed(overlong.substr(0, cut), 0);
    got = DecodeAll(d, 0);
    d.Feed(overlong.substr(cut), 0);
    for (const TScreenInput& in : DecodeAll(d, 1000 * kMs)) got.push_back(in);
    ASSERT_EQ(got.size(), 1u) << "cut at " << cut;
    EXPECT_EQ(got[0].Key, 'z') << "cut at " << cut;
  }
}

// The same sequences cut into two reads at every place: one key, the same as whole.
TEST(InputDecoder, SequencesSplitAcrossReadsAreStillOneKey) {
  const std::string forms[] = {"\x1b[1~", "\x1b[1;5C", "\x1bOH", "\x1b[[A", "\x1b[15;5~", "\xc3\xa4",
                               "\x1b\x1b[A", "\x1b[<0;5;7M", "\x1b[M !!", "\x1b[99;5z"};
  for (const std::string& whole : forms) {
    const std::vector<TScreenInput> expected = Decode(whole);
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      TInputDecoder d;
      d.Feed(whole.substr(0, cut), 0);
      EXPECT_TRUE(DecodeAll(d, 10 * kMs).empty()) << Show(whole) << " cut at " << cut;
      d.Feed(whole.substr(cut), 10 * kMs);
      const std::vector<TScreenInput> got = DecodeAll(d, 10 * kMs);
      ASSERT_EQ(got.size(), expected.size()) << Show(whole) << " cut at " << cut;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Kind, expected[i].Kind);
        EXPECT_EQ(got[i].Key, expected[i].Key) << Show(whole) << " cut at " << cut;
      }
    }
  }
}

TEST(InputDecoder, LoneEscapeIsEscapeAfterFiftyQuietMilliseconds) {
  TInputDecoder d;
  TScreenInput in;
  d.Feed("\x1b", 0);
  EXPECT_FALSE(d.Next(in, 49 * kMs));
  EXPECT_EQ(d.DecidesAt(), 50 * kMs);
  ASSERT_TRUE(d.Next(in, 50 * kMs));
  EXPECT_EQ(in.Key, kbEsc);
  EXPECT_TRUE(d.Empty());
}

TEST(InputDecoder, ALetterWithin49MsOfEscIsAltFromFiftyOnItIsEscThenTheLetter) {
  {
    TInputDecoder d;
    d.Feed("\x1b", 0);
    d.Feed("x", 49 * kMs);
    std::vector<TScreenInput> got = DecodeAll(d, 49 * kMs);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Key, kbAltX);
  }
  {
    TInputDecoder d;
    d.Feed("\x1b", 0);
    d.Feed("x", 50 * kMs);  // nobody asked in between: the arrival times decide
    std::vector<TScreenInput> got = DecodeAll(d, 50 * kMs);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Key, kbEsc);
    EXPECT_EQ(got[1].Key, 'x');
  }
  {
    // The same edge for the start of a sequence: ESC, then "[A" 50 ms later is Esc and two letters.
    TInputDecoder d;
    d.Feed("\x1b", 0);
    d.Feed("[A", 50 * kMs);
    std::vector<TScreenInput> got = DecodeAll(d, 50 * kMs);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Key, kbEsc);
  }
}

TEST(InputDecoder, HalfASequenceIsDroppedWhenItsRestNeverComes) {
  TInputDecoder d;
  TScreenInput in;
  d.Feed("\x1b[1;", 0);
  EXPECT_FALSE(d.Next(in, 49 * kMs));
  EXPECT_FALSE(d.Next(in, 50 * kMs));  // dropped, nothing given
  EXPECT_TRUE(d.Empty());
  d.Feed("5C", 60 * kMs);  // the late rest is two plain letters, as typed
  std::vector<TScreenInput> got = DecodeAll(d, 60 * kMs);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Key, '5');
  EXPECT_EQ(got[1].Key, 'C');
}

struct MouseForm {
  const char* Name;
  std::string Bytes;
  TScreenInputKind Kind;
  int X, Y;
  uint8_t Buttons;
  int8_t Wheel;
};

const MouseForm kMouseForms[] = {
    {"X10 press at 0,0", "\x1b[M !!", TScreenInputKind::MouseDown, 0, 0, 1, 0},
    {"X10 press right", "\x1b[M\x22\x2a\x25", TScreenInputKind::MouseDown, 9, 4, 2, 0},
    {"SGR press", "\x1b[<0;10;5M", TScreenInputKind::MouseDown, 9, 4, 1, 0},
    {"SGR press far right", "\x1b[<0;300;60M", TScreenInputKind::MouseDown, 299, 59, 1, 0},
    {"SGR wheel up", "\x1b[<64;3;4M", TScreenInputKind::MouseWheel, 2, 3, 0, -1},
    {"SGR wheel down", "\x1b[<65;3;4M", TScreenInputKind::MouseWheel, 2, 3, 0, 1},
    {"X10 wheel down", "\x1b[M\x61\x24\x24", TScreenInputKind::MouseWheel, 3, 3, 0, 1},
    {"urxvt press", "\x1b[32;7;8M", TScreenInputKind::MouseDown, 6, 7, 1, 0},
};

TEST(InputDecoder, MouseReportsInX10SgrAndUrxvtForm) {
  for (const MouseForm& f : kMouseForms) {
    std::vector<TScreenInput> got = Decode(f.Bytes);
    ASSERT_EQ(got.size(), 1u) << f.Name;
    EXPECT_EQ(got[0].Kind, f.Kind) << f.Name;
    EXPECT_EQ(got[0].X, f.X) << f.Name;
    EXPECT_EQ(got[0].Y, f.Y) << f.Name;
    EXPECT_EQ(got[0].Buttons, f.Buttons) << f.Name;
    EXPECT_EQ(got[0].Wheel, f.Wheel) << f.Name;
  }
}

TEST(InputDecoder, ClicksDragsAndDoubleClicks) {
  TInputDecoder d;
  // SGR: press, drag two cells, release.
  d.Feed("\x1b[<0;5;5M\x1b[<32;6;5M\x1b[<32;7;5M\x1b[<0;7;5m", 0);
  std::vector<TScreenInput> got = DecodeAll(d, 0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Kind, TScreenInputKind::MouseDown);
  EXPECT_EQ(got[1].Kind, TScreenInputKind::MouseMove);
  EXPECT_EQ(got[1].Buttons, 1);
  EXPECT_EQ(got[2].X, 6);
  EXPECT_EQ(got[3].Kind, TScreenInputKind::MouseUp);
  EXPECT_EQ(got[3].Buttons, 0);
  // X10: two clicks on one cell within 400 ms: the second press is a double click; a third
  // at once is a plain press again.
  const std::string click = "\x1b[M !!\x1b[M#!!";
  d.Feed(click, 1000 * kMs);
  d.Feed(click, 1300 * kMs);
  d.Feed(click, 1350 * kMs);
  d.Feed(click, 2000 * kMs);  // late: plain
  got = DecodeAll(d, 2000 * kMs);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_FALSE(got[0].DoubleClick);
  EXPECT_TRUE(got[2].DoubleClick);
  EXPECT_FALSE(got[4].DoubleClick);
  EXPECT_FALSE(got[6].DoubleClick);
  EXPECT_EQ(got[1].Kind, TScreenInputKind::MouseUp);
}

TEST(InputDecoder, PastedTextIsCharactersWithoutLineEndsOrControls) {
  TInputDecoder d;
  // Among them CR and ESC in overlong UTF-8 forms, which are no characters at all.
  d.Feed("\x1b[200~brief.txt\r\n\t\xe0\x80\x8dgr\xc3\xbc\xc3\x9f" "e\xf0\x80\x80\x9b\x1b[A\x03\x1b[201~\r", 0);
  std::vector<TScreenInput> got = DecodeAll(d, 0);
  std::string text;
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    EXPECT_TRUE(got[i].Pasted);
    EXPECT_EQ(got[i].Kind, TScreenInputKind::Key);
    text += char(got[i].Key);
  }
  EXPECT_EQ(text, "brief.txtgr\x81\xE1" "e[A");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().Key, kbEnter) << "the Enter after the paste is typed";
  EXPECT_FALSE(got.back().Pasted);
  EXPECT_FALSE(d.InPaste());
}

TEST(InputDecoder, APasteSplitAcrossReadsAndAPasteWithoutEnd) {
  TInputDecoder d;
  d.Feed("\x1b[20", 0);
  d.Feed("0~ab\x1b[2", 1 * kMs);
  std::vector<TScreenInput> got = DecodeAll(d, 1 * kMs);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].Pasted);
  d.Feed("01~\r", 2 * kMs);
  got = DecodeAll(d, 2 * kMs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Key, kbEnter);
  EXPECT_FALSE(got[0].Pasted);
  // A paste whose end is lost ends after a second of quiet; then Enter is Enter again.
  d.Feed("\x1b[200~x\r", 10 * kMs);
  got = DecodeAll(d, 10 * kMs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(d.InPaste());
  EXPECT_FALSE(d.Next(got[0], 10 * kMs + TInputDecoder::kPasteQuietMicros));
  EXPECT_FALSE(d.InPaste());
  d.Feed("\r", 2000 * kMs);
  got = DecodeAll(d, 2000 * kMs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].Pasted);
}

TEST(InputDecoder, TheTerminalDescriptionAddsKeysButNeverOverridesTheCommonForms) {
  TInputDecoder d;
  d.AddKeyString("\x1b[99;5z", kbF1);
  d.AddKeyString("\x1b[1~", kbEnd);  // a wrong description: Home stays Home
  d.Feed("\x1b[99;5z\x1b[1~", 0);
  std::vector<TScreenInput> got = DecodeAll(d, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Key, kbF1);
  EXPECT_EQ(got[1].Key, kbHome);
}

// xterm's default (eightBitInput) sends Alt + letter as the letter with the eighth bit set: in
// UTF-8 Alt-X arrives as "\u00f8", Alt-N as "\u00ee". Such a character comes with its Alt key;
// other characters beyond ASCII, and pasted ones, come without.
struct EightBitForm {
  const char* What;
  std::string Bytes;
  uint16_t Key;          // the character, as CP437
  uint16_t EightBitAlt;  // the Alt key it also means
};

const EightBitForm kEightBitForms[] = {
    {"Alt-X", "\xc3\xb8", '?', kbAltX},            {"Alt-I", "\xc3\xa9", 0x82, kbAltI},
    {"Alt-D", "\xc3\xa4", 0x84, 0x2000},           {"Alt-N", "\xc3\xae", 0x8C, 0x3100},
    {"Alt-Shift-X", "\xc3\x98", '?', kbAltX},      {"Alt-E", "\xc3\xa5", 0x86, 0x1200},
    {"\u00fc is Alt-| (none)", "\xc3\xbc", 0x81, 0}, {"\u00df is Alt-_ (none)", "\xc3\x9f", 0xE1, 0},
    {"\u00b1 is Alt-1, no letter", "\xc2\xb1", 0xF1, 0}, {"\u00a0", "\xc2\xa0", 0xFF, 0},
    {"\u20ac", "\xe2\x82\xac", '?', 0},            {"ASCII", "x", 'x', 0},
};

TEST(InputDecoder, EightBitAltLettersComeWithTheirAltKey) {
  for (const EightBitForm& f : kEightBitForms) {
    const std::vector<TScreenInput> got = Decode(f.Bytes);
    ASSERT_EQ(got.size(), 1u) << f.What;
    EXPECT_EQ(got[0].Key, f.Key) << f.What << std::hex << " gave " << got[0].Key;
    EXPECT_EQ(got[0].EightBitAlt, f.EightBitAlt) << f.What << std::hex << " gave " << got[0].EightBitAlt;
  }
  TInputDecoder d;
  d.Feed("\x1b[200~\xc3\xb8\x1b[201~", 0);
  const std::vector<TScreenInput> pasted = DecodeAll(d, 1000 * kMs);
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_TRUE(pasted[0].Pasted);
  EXPECT_EQ(pasted[0].EightBitAlt, 0) << "pasted text is text";
}

// urxvt with meta8 sets the eighth bit without encoding it, so in a UTF-8 locale Alt-x, Alt-d,
// Alt-e arrive as the bytes f8, e4, e5: no UTF-8 at all, or a lead byte whose next byte does not
// follow it. Each such byte is its Latin-1 character with the Alt key it means; a real UTF-8
// character beside them stays one, and C1 bytes (Alt with a control key) and pasted ones type
// nothing.
TEST(InputDecoder, EightBitBytesThatAreNoUtf8AreAltKeys) {
  const struct {
    const char* What;
    std::string Bytes;
    std::vector<uint16_t> Alt;  // EightBitAlt of each event, in order
    std::vector<uint16_t> Key;
  } cases[] = {
      {"Alt-x Alt-d Alt-e at once", "\xf8\xe4\xe5", {kbAltX, 0x2000, 0x1200}, {'?', 0x84, 0x86}},
      {"Alt-d alone (a lead byte that stays alone)", "\xe4", {0x2000}, {0x84}},
      {"Alt-d before a letter", "\xe4" "a", {0x2000, 0}, {0x84, 'a'}},
      {"Alt-x before UTF-8 \u00fc", "\xf8\xc3\xbc", {kbAltX, 0}, {'?', 0x81}},
      {"Alt-Shift-D before Alt-D", "\xc4\xc4", {0x2000, 0x2000}, {0x8E, 0x8E}},
      {"C1 bytes (Alt-Ctrl-E) type nothing", "\x85x", {0}, {'x'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<TScreenInput> got = Decode(c.Bytes);
    ASSERT_EQ(got.size(), c.Alt.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].EightBitAlt, c.Alt[i]) << i;
      EXPECT_EQ(got[i].Key, c.Key[i]) << i;
    }
  }
  // A lead byte waits for the rest of its character as long as an ESC would.
  TInputDecoder d;
  d.Feed("\xe4", 0);
  EXPECT_TRUE(DecodeAll(d, TInputDecoder::kLoneEscMicros - 1).empty());
  EXPECT_EQ(DecodeAll(d, TInputDecoder::kLoneEscMicros).size(), 1u);
  TInputDecoder pasting;
  pasting.Feed("\x1b[200~a\xf8\xe4" "b\x1b[201~", 0);
  std::string text;
  for (const TScreenInput& in : DecodeAll(pasting, 1000 * kMs)) text += char(in.Key);
  EXPECT_EQ(text, "ab") << "pasted text is text";
}

// A terminal in a single-byte set (xterm under an ISO-8859-1 locale, luit) sends its bytes as
// they are: each one character of that set, the eighth bit Alt as above.
TEST(InputDecoder, ASingleByteCharsetGivesOneCharacterPerByte) {
  char32_t latin1[128];
  for (int i = 0; i < 128; ++i) latin1[i] = char32_t(0x80 + i);
  latin1[0] = 0;  // a byte that is no character of the set
  const struct {
    std::string Bytes;
    uint16_t Key, EightBitAlt;
  } cases[] = {{"\xf8", '?', kbAltX}, {"\xe4", 0x84, 0x2000}, {"\xfc", 0x81, 0}, {"\xdf", 0xE1, 0}};
  for (const auto& c : cases) {
    TInputDecoder d;
    d.SetSingleByteCharset(latin1);
    d.Feed(c.Bytes, 0);
    const std::vector<TScreenInput> got = DecodeAll(d, 1000 * kMs);
    ASSERT_EQ(got.size(), 1u) << Show(c.Bytes);
    EXPECT_EQ(got[0].Key, c.Key) << Show(c.Bytes);
    EXPECT_EQ(got[0].EightBitAlt, c.EightBitAlt) << Show(c.Bytes);
  }
  TInputDecoder d;
  d.SetSingleByteCharset(latin1);
  d.Feed("\x80" "a\xe4", 0);  // no character, then two: what the set lacks types nothing
  const std::vector<TScreenInput> got = DecodeAll(d, 1000 * kMs);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Key, 'a');
  EXPECT_EQ(got[1].Key, 0x84);
}

// ---- The terminal descriptions ---------------------------------------------------------------

// infocmp's escapes: \E, ^X, \^, \\, \, and octal \nnn.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '^' && i + 1 < text.size()) {
      out += char(text[++i] == '?' ? 0x7F : text[i] & 0x1F);
    } else if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      if (e == 'E' || e == 'e') {
        out += '\x1b';
      } else if (e >= '0' && e <= '7') {
        int v = 0;
        for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k) v = v * 8 + (text[i++] - '0');
        --i;
        out += char(v == 0 ? 0x80 : v);
      } else {
        const std::string from = "ntrbfs", to = "\n\t\r\b\f ";
        const size_t k = from.find(e);
        out += k == std::string::npos ? e : to[k];
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The key strings of a terminal description, by capability name ("kcbt" -> ESC TAB).
std::map<std::string, std::string> TerminfoKeys(const std::string& term) {
  std::map<std::string, std::string> keys;
  const RunResult r = RunProgram(FindOnPath("infocmp"), {"-1", "-x", term});
  if (r.ExitCode != 0) return keys;
  std::istringstream lines(r.Out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] != 'k') continue;
    const size_t eq = line.find('=', start);
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (!value.empty() && value.back() == ',') value.pop_back();
    keys[line.substr(start, eq - start)] = Unescape(value);
  }
  return keys;
}

// Whatever TERM says, the decoder knows every key that the descriptions of the five terminal
// families list: each key string is one key, and the keys the PC has are the PC's codes.
TEST(InputDecoder, EveryKeyTheTerminalDescriptionsListDecodesWithoutThem) {
  if (FindOnPath("infocmp").empty()) GTEST_SKIP() << "infocmp (ncurses-bin) is not installed here";
  const std::map<std::string, uint16_t> known = {
      {"kcuu1", kbUp},   {"kcud1", kbDown}, {"kcub1", kbLeft}, {"kcuf1", kbRight}, {"khome", kbHome},
      {"kend", kbEnd},   {"kpp", kbPgUp},   {"knp", kbPgDn},   {"kich1", kbIns},    {"kdch1", kbDel},
      {"kcbt", kbShiftTab}, {"kf1", kbF1},  {"kf5", kbF5},     {"kf10", kbF10},     {"kf11", kbF11},
      {"kf12", kbF12},   {"kent", kbEnter}, {"kbeg", 0x4C00},
  };
  const char* const terms[] = {"xterm", "xterm-256color", "rxvt", "rxvt-unicode", "rxvt-unicode-256color",
                               "linux", "screen", "screen-256color", "tmux", "tmux-256color"};
  int looked = 0;
  for (const char* term : terms) {
    const std::map<std::string, std::string> keys = TerminfoKeys(term);
    if (keys.empty()) continue;  // not installed here
    ++looked;
    for (const auto& [name, bytes] : keys) {
      if (name == "kmous" || bytes.size() < 2 || bytes[0] != '\x1b') continue;  // mouse; plain bytes
      const std::vector<TScreenInput> got = Decode(bytes);
      ASSERT_EQ(got.size(), 1u) << term << " " << name << ": " << Show(bytes);
      EXPECT_EQ(got[0].Kind, TScreenInputKind::Key) << term << " " << name;
      EXPECT_NE(got[0].Key, 0) << term << " " << name << ": " << Show(bytes);
      if (auto it = known.find(name); it != known.end()) {
        EXPECT_EQ(got[0].Key, it->second) << term << " " << name << ": " << Show(bytes) << std::hex << " gave "
                                          << got[0].Key;
      }
    }
  }
  if (looked < 5) GTEST_SKIP() << "only " << looked << " of the terminal descriptions are installed here";
}

}  // namespace
