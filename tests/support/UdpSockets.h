#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The local ports of the UDP sockets a process holds, sorted: the sockets of
// its network namespace's tables (`proc`/net/udp and udp6), by inode, that are
// among its descriptors. `proc` is its folder under /proc ("/proc/self" for
// the test's own).
inline std::vector<uint16_t> UdpPortsOf(const std::filesystem::path& proc)
{
    std::map<std::string, uint16_t> portOf;
    for (const char* table : {"net/udp", "net/udp6"}) {
        std::ifstream in(proc / table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            // sl, local address, and the inode ten fields in.
            std::istringstream fields(line);
            std::string slot, local, field;
            fields >> slot >> local;
            for (int i = 2; i < 10 && fields >> field; ++i) {
            }
            const size_t colon = local.rfind(':');
            if (colon != std::string::npos)
                portOf[field] = static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
        }
    }
    std::vector<uint16_t> ports;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(proc / "fd", ec);
         it != std::filesystem::directory_iterator(); ++it) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
        if (linkError || !target.starts_with("socket:["))
            continue;
        const auto found = portOf.find(target.substr(8, target.size() - 9));
        if (found != portOf.end())
            ports.push_back(found->second);
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}
