// The Adreßdatei boxes of the menu face, as the application builds them: each desktop format of
// the format table stands there once, with its own command, in the order of the places the table
// gives the formats (lowest first), in the box for sending as in the box for receiving.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "address/desktop_formats.h"
#include "menu_face_app.h"
#include "ui/menu_vocabulary.h"

namespace {

// The entry of the built tree that carries `helpCtx`, or nullptr.
const TMenuItem* EntryWithHelp(const TMenu* menu, uint16_t helpCtx) {
  for (const TMenuItem* item = menu != nullptr ? menu->items : nullptr; item != nullptr; item = item->next) {
    if (item->helpCtx == helpCtx) return item;
    if (const TMenuItem* inner = EntryWithHelp(item->subMenu, helpCtx)) return inner;
  }
  return nullptr;
}

struct AddressBox {
  const char* Name;
  uint16_t HelpCtx;                     // the submenu's
  uint16_t TDesktopFormat::*Command;    // the command of a format's entry in it
};

void PrintTo(const AddressBox& b, std::ostream* os) { *os << b.Name; }

class FormatOrder : public ::testing::TestWithParam<AddressBox>, public HeadlessMenuFace {};

TEST_P(FormatOrder, EachFormatOnceInTheOrderOfItsPlace) {
  ASSERT_NE(MenuBar, nullptr);
  const TMenuItem* box = EntryWithHelp(MenuBar->menu, GetParam().HelpCtx);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->subMenu, nullptr);
  std::vector<const TDesktopFormat*> shown;  // the formats of the box's entries, top to bottom
  for (const TMenuItem* item = box->subMenu->items; item != nullptr; item = item->next) {
    for (const TDesktopFormat& f : DesktopFormats()) {
      if (f.*GetParam().Command != item->command) continue;
      EXPECT_EQ(item->name, f.MenuLabel) << "the entry of command " << item->command;
      shown.push_back(&f);
    }
  }
  ASSERT_EQ(shown.size(), DesktopFormats().size()) << "every format once";
  for (size_t i = 1; i < shown.size(); ++i)
    EXPECT_LT(shown[i - 1]->MenuPlace, shown[i]->MenuPlace)
        << shown[i - 1]->MenuLabel << " stands above " << shown[i]->MenuLabel;
}

INSTANTIATE_TEST_SUITE_P(Boxes, FormatOrder,
                         ::testing::Values(AddressBox{"Sending", hcSendAddressMenu, &TDesktopFormat::SendCommand},
                                           AddressBox{"Receiving", hcReceiveAddressMenu, &TDesktopFormat::ReceiveCommand}),
                         [](const ::testing::TestParamInfo<AddressBox>& info) { return std::string(info.param.Name); });

}  // namespace
