// lumi-data: the player's data file in and out, beside lumi.
#include "lumi_data/cli.h"

int main(int argc, char** argv) { return lumi_data::run(argc, argv); }
