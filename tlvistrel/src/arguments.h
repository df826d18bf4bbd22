// The parsed command line: written once by arguments_parse before any thread
// starts, read-only afterwards. Options match whole and case-sensitive.
#pragma once

// False: the process must end now with exit code 0 (--version, --help, or
// -r without its value). Prints to standard output.
bool arguments_parse(int argc, char** argv);

// The stored count by reference, the form Qt's application constructors take.
int& arguments_argc();
char** arguments_argv();
// The first argument; null when there was none.
const char* arguments_program();
bool arguments_cli();
bool arguments_grid();
bool arguments_api();
bool arguments_lightroom();
bool arguments_minimised();
bool arguments_test();
// Null when -r was not given; points into the argument vector.
const char* arguments_auto_script();

// One Info line in module App naming the kernel and its release.
void identify_os();
