/* A small library that test images link to by name. */
__declspec(dllexport) int kovaTestAnswer(void) { return 42; }
