// SPDX-License-Identifier: MIT
// The shared object the export tests read: one symbol of each kind that the
// dynamic symbol table can hold, exported or not. Needs no headers, so any
// target of the compiler can build it.

extern "C" {
int puts(const char* text);  // an import: undefined here, never an export

int ombrix_fixture_add(int a, int b) { return a + b; }
const char* ombrix_fixture_name() { return "fixture"; }
__attribute__((weak)) int ombrix_fixture_weak() { return 1; }
__attribute__((visibility("protected"))) int ombrix_fixture_protected() { return 2; }
__attribute__((visibility("hidden"))) int ombrix_fixture_hidden() { return 3; }
static int ombrix_fixture_static() { return 4; }
int ombrix_fixture_counter = 7;
__attribute__((visibility("hidden"))) int ombrix_fixture_hidden_counter = 8;

int ombrix_fixture_say() { return puts(ombrix_fixture_name()) + ombrix_fixture_static() + ombrix_fixture_hidden(); }
}

namespace ombrix_fixture {
int scale(int value) { return value * ombrix_fixture_hidden_counter; }
// The static of an inline function is one object process-wide: a unique symbol.
inline int& sharedCount() {
  static int count = 0;
  return count;
}
int bump() { return ++sharedCount(); }
}  // namespace ombrix_fixture
