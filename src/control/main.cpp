// VESKA's entry point: the module start-up, then the face that the arguments ask for.
#include "control/veska.h"

int main(int argc, char** argv) {
  MenuFace menu;  // the menu face joins here once the application shell is built
  VeskaMain(argc, argv, menu);
}
