// SPDX-License-Identifier: MIT
// A DLL with a few named exports, one data export and one export by ordinal
// only; the .def file gives them their names.
extern "C" {
int ombrix_add(int a, int b) { return a + b; }
int ombrix_multiply(int a, int b) { return a * b; }
int ombrix_negate(int a) { return -a; }
const char* ombrix_name() { return "ombrixfixture"; }
int ombrix_counter = 7;
}
