#pragma once
// A settings file as Python's configparser reads it, in strict mode (a section
// or a key given twice is an error) and as UTF-8 with or without a byte-order
// mark: an outside opinion of what the file holds.
#include <cerrno>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct PythonIni
{
    std::string error; // empty when configparser read the file
    // section -> key (lower case, as configparser gives it) -> value
    std::map<std::string, std::map<std::string, std::string>> sections;

    std::string Get(const std::string& section, const std::string& lowerKey) const
    {
        const auto s = sections.find(section);
        if (s == sections.end())
            return "<no section>";
        const auto k = s->second.find(lowerKey);
        return k == s->second.end() ? "<none>" : k->second;
    }
};

inline PythonIni ReadWithPython(const std::string& path)
{
    static const char* const kScript =
        "import configparser, sys\n"
        "p = configparser.ConfigParser(strict=True, interpolation=None)\n"
        "try:\n"
        "    p.read(sys.argv[1], encoding='utf-8-sig')\n"
        "except configparser.Error as e:\n"
        "    print('!' + type(e).__name__ + ': ' + str(e).replace('\\n', ' '))\n"
        "    sys.exit(0)\n"
        "for s in p.sections():\n"
        "    for k, v in p.items(s, raw=True):\n"
        "        print(s + '\\t' + k + '\\t' + v)\n";
    PythonIni ini;
    int out[2];
    if (::pipe(out) != 0) {
        ini.error = "no pipe";
        return ini;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::execlp("python3", "python3", "-c", kScript, path.c_str(), nullptr);
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ini.error = "python3 failed: " + text;
        return ini;
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '!') {
            ini.error = line.substr(1);
            return ini;
        }
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        if (tab1 == std::string::npos || tab2 == std::string::npos) {
            ini.error = "unexpected output: " + line;
            return ini;
        }
        ini.sections[line.substr(0, tab1)][line.substr(tab1 + 1, tab2 - tab1 - 1)] = line.substr(tab2 + 1);
    }
    return ini;
}
