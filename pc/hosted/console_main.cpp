// main() of the hosted console tools (VRLSCR, VRLDBG).
#include "pc/hosted/run_program.h"

int main(int argc, char** argv) { return hosted::RunProgram(argc, argv, nullptr); }
