/* Another project's program using the installed engine: prints the facility
 * stored with an ID in a game folder. */
#include <layerengine/exports.h>
#include <stdio.h>

int main(int argc, char** argv) {
    char facility[256] = "";
    if (argc != 3 || !GSL_Get_Facility_Name(argv[1], argv[2], facility)) return 1;
    printf("%s\n", facility);
    return 0;
}
