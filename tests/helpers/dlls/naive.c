// The planted-DLL test's control: a program that loads each library named
// on its command line by its bare name, with the default search order, as a
// careless program would. Beside the canaries it must load them, or the test
// could not tell a safe program from a blind one.
#include <windows.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) LoadLibraryA(argv[i]);
  return 0;
}
