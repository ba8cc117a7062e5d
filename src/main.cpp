// VESKA's entry point: the module start-up, then the face that the arguments ask for.
#include "control/veska.h"
#include "ui/menu_app.h"

int main(int argc, char** argv) { VeskaMain(argc, argv, MenuAppFace()); }
