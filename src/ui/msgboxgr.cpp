// Placeholder until the text-mode framework lands.
#include "ui/msgboxgr.h"

uint16_t ShowMsgBox(const std::string&, const void*, uint16_t) { return 10; }
void MsgBoxInit() {}
