// A small program for the process tests: writes its arguments, one a line, to
// the file named by its first argument (when there is one), then waits until
// a signal ends it.
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1) {
        if (FILE* f = std::fopen(argv[1], "w")) {
            for (int i = 0; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    for (;;)
        pause();
}
