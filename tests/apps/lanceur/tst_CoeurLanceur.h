#pragma once

// The launcher core's tables, run by tst_Lanceur's main beside the program's tests.
int testerCoeurLanceur(int argc, char* argv[]);
