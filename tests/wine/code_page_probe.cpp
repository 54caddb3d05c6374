// Prints the process's ANSI code page, the one MessageBoxA reads its texts
// in. Built once with the programs' application manifest and once without,
// to show what the manifest's activeCodePage changes.
#include <windows.h>

#include <cstdio>

int main() {
    std::printf("%u\n", GetACP());
    return 0;
}
