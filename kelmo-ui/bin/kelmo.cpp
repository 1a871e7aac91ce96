/*
 * Hands the process arguments to kelmo::main and returns its exit code.
 */
#include "kelmo/main.h"

int main(int argc, char** argv) { return kelmo::main(argc, argv); }
