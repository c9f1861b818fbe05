/*
 * Passes the command line to run_folivra, whose result becomes the exit status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return run_folivra(argc, argv); }
