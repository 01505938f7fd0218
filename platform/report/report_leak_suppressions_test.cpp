// Leaks the sanitizer reports in system libraries the report tests load, not in ours:
// fontconfig keeps its configuration for the life of the process once Qt's font database has
// asked it for a font. Narrow on purpose: a leak anywhere else still fails the tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
