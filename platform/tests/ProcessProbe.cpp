// A small program for the process tests: writes its arguments, one a line, to
// the file named by its first argument (unless that starts with "--"), then
// waits until a signal ends it; with "--ignore-term" anywhere it ignores SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--ignore-term") == 0)
            std::signal(SIGTERM, SIG_IGN);
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) {
        if (FILE* f = std::fopen(argv[1], "w")) {
            for (int i = 0; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    for (;;)
        pause();
}
