// SPDX-License-Identifier: MIT
// An executable with neither exports nor a version resource.
int main() { return 0; }
