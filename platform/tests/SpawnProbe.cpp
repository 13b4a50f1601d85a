// Started by the spawn test: writes to the file named by its first argument
// its arguments (one a line), then "secret=" and what descriptor 3 held,
// "open=" and the descriptors above 3 that are open, and "leader=1" when it
// leads a session of its own.
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string secret;
    char buffer[256];
    ssize_t n;
    while ((n = read(3, buffer, sizeof buffer)) > 0)
        secret.append(buffer, static_cast<size_t>(n));
    std::string open;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 3 && fd != own)
                open += " " + std::to_string(fd);
        }
        closedir(dir);
    }
    FILE* f = std::fopen(argv[1], "w");
    if (!f)
        return 2;
    for (int i = 2; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "secret=%s\nopen=%s\nleader=%d\n", secret.c_str(), open.c_str(), getsid(0) == getpid() ? 1 : 0);
    std::fclose(f);
    return 0;
}
