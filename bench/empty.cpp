// The baseline: a console program that does nothing, built like Velmora.exe.
int wmain() { return 0; }
