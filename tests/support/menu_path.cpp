#include "menu_path.h"

#include <span>

#include <gtest/gtest.h>

#include "platform/cp437/cp437.h"
#include "ui/menu_vocabulary.h"

namespace {

// The place of the entry `label` among the entries at `depth` from `at` on (up to the end of
// their menu), or -1; `at` ends on the entry.
int PlaceIn(std::span<const TMenuEntry> entries, size_t& at, int depth, const std::string& label) {
  for (int place = 0; at < entries.size() && entries[at].Depth >= depth; ++at) {
    if (entries[at].Depth > depth) continue;  // inside a submenu of a neighbour
    if (ShownLabel(entries[at].Label) == label) return place;
    ++place;
  }
  return -1;
}

}  // namespace

std::string ShownLabel(const char* label) {
  std::string shown;
  for (const char* c = label; *c != '\0'; ++c)
    if (*c != '~') shown += *c;
  return shown;
}

std::vector<MenuKey> MenuWay(const std::vector<std::string>& labels) {
  const std::span<const TMenuEntry> entries = MenuEntries();
  std::vector<MenuKey> keys = {MenuKey::Menu};
  size_t at = 0;
  for (size_t depth = 0; depth < labels.size(); ++depth) {
    const int place = PlaceIn(entries, at, int(depth), Utf8ToCp437(labels[depth]));
    if (place < 0) {
      ADD_FAILURE() << "the menu has no entry \"" << labels[depth] << "\" there";
      return keys;
    }
    if (depth > 0) keys.push_back(MenuKey::Enter);
    keys.insert(keys.end(), size_t(place), depth == 0 ? MenuKey::Right : MenuKey::Down);
    ++at;  // into its submenu
  }
  return keys;
}
