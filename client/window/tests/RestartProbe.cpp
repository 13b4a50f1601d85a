// Stands in for the client that the main frame starts after a lost
// connection: writes its arguments (one a line), then "secret=" and what its
// descriptor 3 held, to the file named by QUILLON_RESTART_PROBE_OUT.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* out = std::getenv("QUILLON_RESTART_PROBE_OUT");
    if (!out)
        return 2;
    std::string secret;
    char buffer[256];
    ssize_t n;
    while ((n = read(3, buffer, sizeof buffer)) > 0)
        secret.append(buffer, static_cast<size_t>(n));
    // Written under another name and moved, so the test never reads half a file.
    const std::string partial = std::string(out) + ".part";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (!f)
        return 2;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "secret=%s\n", secret.c_str());
    std::fclose(f);
    return std::rename(partial.c_str(), out) == 0 ? 0 : 2;
}
