// A small shared library that the library-loading tests load by a ".dll" name.
extern "C" int SysProbe_Add(int a, int b) { return a + b; }
extern "C" const char* SysProbe_Name() { return "sys probe"; }
