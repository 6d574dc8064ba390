// selkran: the package wrapper the update manager starts in the package directory.
#include "VantryComp.h"

int main(int argc, char** argv) {
    // Building the component creates the component log before any switch is looked at.
    VantryComp::CComponent component;
    return SelkranMain(component, argc, argv);
}
