// The dialog "Spalten wählen" on the headless screen: the preset with the first address's texts
// beside the fields, a choice typed or taken from the list, and a name the file lacks.
#include "ui/column_choice.h"

#include <gtest/gtest.h>

#include "headless_app.h"
#include "platform/console/console.h"
#include "ui/message_box.h"

namespace {

// A header whose fourth name holds a comma, so that a field's line names it by its number.
TCsvTable Table() {
  TCsvTable t;
  t.HasHeader = true;
  t.Header = {"Vorname", "Name", "Ort", "Stra\xC3\x9F" "e, Nr"};
  t.Columns = t.Header;
  t.FirstValues = {"J\xC3\xBCrgen", "M\xC3\xBCller", "K\xC3\xB6ln", "Weg 1"};
  t.Preset.Columns = {std::vector<size_t>{0, 1}, {3}, {2}, {}, {}, {}, {}};
  return t;
}

std::string Screen(HeadlessProgram<>& p) {
  std::string all;
  for (int y = 0; y < p.screen.Height(); ++y) all += p.screen.Row(y) + "\n";
  return all;
}

TEST(ColumnChoice, ShowsThePresetWithTheFirstAddressAndTakesItWithEnter) {
  HeadlessProgram<> p;
  std::string shown;
  p.screen.AddCheck([&] { shown = Screen(p); });
  p.screen.AddKey(kbEnter);
  TCsvChoice choice;
  ASSERT_TRUE(ChooseCsvColumns(Table(), choice));
  EXPECT_EQ(choice, Table().Preset);
  EXPECT_NE(shown.find("Spalten w\x84hlen"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 Name     Vorname+Name"), std::string::npos) << shown;
  EXPECT_NE(shown.find("J\x81rgen M\x81ller"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2 Firma    4 "), std::string::npos) << "a name with a comma goes by its number\n" << shown;
  EXPECT_NE(shown.find("Weg 1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("3 Ort: K\x94ln"), std::string::npos) << shown;
}

TEST(ColumnChoice, TypedNamesNumbersAndTheListMakeTheChoice) {
  HeadlessProgram<> p;
  p.screen.AddText("ort + 1");                                  // field 1 typed over its preset
  p.screen.AddKeys({kbTab, kbBack, kbTab, kbBack});             // fields 2 and 3 emptied
  for (int i = 0; i < 4; ++i) p.screen.AddKey(kbTab);           // past fields 4 to 6, to field 7
  p.screen.AddText("ort+");                                     // field 7: Ort and ...
  p.screen.AddKey(kbTab);                                       // ... from the list
  p.screen.AddKeys({kbDown, kbSpace});                          // column 2, added after the "+"
  std::string shown;
  p.screen.AddCheck([&] { shown = Screen(p); });
  p.screen.AddKey(kbEnter);
  TCsvChoice choice;
  ASSERT_TRUE(ChooseCsvColumns(Table(), choice));
  TCsvChoice expected;
  expected.Columns = {std::vector<size_t>{2, 0}, {}, {}, {}, {}, {}, {2, 1}};
  EXPECT_EQ(choice, expected);
  EXPECT_NE(shown.find("K\x94ln J\x81rgen"), std::string::npos) << shown;
  EXPECT_NE(shown.find("7 Notiz    ort+Name"), std::string::npos) << shown;
}

// A proposal for the header's family: named above the fields, its alternatives after "|", the
// value of the first alternative with text beside them.
TEST(ColumnChoice, AProposalIsNamedAndShowsItsAlternatives) {
  HeadlessProgram<> p;
  TCsvTable table = Table();
  table.Proposal = "Outlook";
  table.FirstValues = {"", "", "K\xC3\xB6ln", "Weg 1"};
  table.Preset.Otherwise[0] = {{3}};
  std::string shown;
  p.screen.AddCheck([&] { shown = Screen(p); });
  p.screen.AddKey(kbEnter);
  TCsvChoice choice;
  ASSERT_TRUE(ChooseCsvColumns(table, choice));
  EXPECT_EQ(choice, table.Preset);
  EXPECT_NE(shown.find("Vorschlag f\x81r Outlook"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 Name     Vorname+Name|4"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Weg 1"), std::string::npos) << shown;
}

TEST(ColumnChoice, ANameTheFileLacksIsToldAndTheDialogStaysUntilAbbruch) {
  HeadlessProgram<> p;
  MsgBoxInit();
  std::string box;
  std::string after;
  p.screen.AddText("Nirgends");
  p.screen.AddKey(kbEnter);
  p.screen.AddCheck([&] { box = Screen(p); });
  p.screen.AddKey(kbEnter);  // the box closed
  p.screen.AddCheck([&] { after = Screen(p); });
  p.screen.AddKey(kbEsc);
  TCsvChoice choice = Table().Preset;
  EXPECT_FALSE(ChooseCsvColumns(Table(), choice));
  EXPECT_NE(box.find("Nirgends"), std::string::npos) << box;
  EXPECT_NE(box.find("gibt es in der Datei nicht."), std::string::npos) << box;
  EXPECT_EQ(after.find("gibt es in der Datei nicht."), std::string::npos) << after;
  EXPECT_NE(after.find("Spalten w\x84hlen"), std::string::npos) << after;
  EXPECT_EQ(p.screen.ScriptLeft(), 0u);
}

}  // namespace
