// Runs a systemd service unit's ExecStart the way systemd would run it, for
// machines where systemd is not the service manager (containers, CI):
//
//   unit_sandbox <unit file>
//
// As root it makes the unit's namespaces, mounts and state folders, then hands
// over to setpriv for the unit's user, groups, capabilities and no-new-privs,
// which starts this program again to load the unit's seccomp filters (after
// the privileges are gone, as systemd does) and run the command. The process
// keeps its id through every step, so the caller's child is the service.
//
// Each option of [Service] has its stand-in here; a unit with an option this
// program does not know is refused, so a unit cannot gain an option that no
// test has run the server under.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <linux/sched.h>
#include <map>
#include <pwd.h>
#include <sched.h>
#include <seccomp.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {
using Unit = std::multimap<std::string, std::string>;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "unit_sandbox: %s\n", what.c_str());
    std::exit(2);
}

void Check(bool ok, const std::string& what)
{
    if (!ok)
        Fail(what + ": " + std::strerror(errno));
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// What each [Service] option asks of the stand-in; options the service
// manager alone acts on (readiness, stop, restart, clean-up after the stop)
// need none, since the test plays the manager.
const std::set<std::string> kKnown = {
    "Type", "NotifyAccess", "ExecStart", "User", "Group", "WorkingDirectory", "StateDirectory",
    "StateDirectoryMode", "UMask", "LimitNOFILE", "NoNewPrivileges", "CapabilityBoundingSet",
    "AmbientCapabilities", "ProtectSystem", "ProtectHome", "PrivateTmp", "PrivateDevices", "ProtectHostname",
    "ProtectClock", "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs",
    "ProtectControlGroups", "ProtectProc", "RestrictAddressFamilies", "RestrictNamespaces",
    "RestrictRealtime", "RestrictSUIDSGID", "LockPersonality", "MemoryDenyWriteExecute", "RemoveIPC",
    "SystemCallArchitectures", "SystemCallFilter", "SystemCallErrorNumber", "KillSignal", "TimeoutStopSec",
    "Restart", "RestartSec"};

Unit ReadService(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        Fail("cannot read " + path);
    Unit unit;
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (section != "[Service]" || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        if (!kKnown.count(key))
            Fail("no stand-in for " + key + "= of " + path);
        unit.emplace(key, line.substr(eq + 1));
    }
    return unit;
}

std::string Value(const Unit& unit, const std::string& key, const std::string& otherwise = "")
{
    const auto it = unit.find(key);
    return it == unit.end() ? otherwise : it->second;
}

bool Yes(const Unit& unit, const std::string& key)
{
    const std::string v = Value(unit, key);
    return v == "yes" || v == "true" || v == "on" || v == "1";
}

// The system calls of each of systemd's groups, as this machine's systemd has them.
std::map<std::string, std::vector<std::string>> SyscallGroups()
{
    FILE* pipe = popen("systemd-analyze syscall-filter --no-pager 2>/dev/null", "r");
    if (!pipe)
        Fail("cannot run systemd-analyze");
    std::map<std::string, std::vector<std::string>> groups;
    std::string current;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        if (line.empty()) {
            current.clear();
            continue;
        }
        if (line[0] == '@') {
            current = line;
            continue;
        }
        const size_t start = line.find_first_not_of(' ');
        if (current.empty() || start == 0 || line[start] == '#')
            continue;
        groups[current].push_back(line.substr(start));
    }
    if (pclose(pipe) != 0 || groups.empty())
        Fail("systemd-analyze syscall-filter gave no groups");
    return groups;
}

void Expand(const std::map<std::string, std::vector<std::string>>& groups, const std::string& name,
            std::set<std::string>& out)
{
    if (name[0] != '@') {
        out.insert(name);
        return;
    }
    const auto it = groups.find(name);
    if (it == groups.end())
        Fail("unknown system call group " + name);
    for (const std::string& entry : it->second)
        Expand(groups, entry, out);
}

// The allow-list SystemCallFilter= leaves, with the calls the Protect*
// options deny on their own taken out of it. Empty when there is no filter.
std::set<std::string> AllowedSyscalls(const Unit& unit)
{
    std::set<std::string> allowed;
    const auto [first, last] = unit.equal_range("SystemCallFilter");
    if (first == last)
        return allowed;
    const auto groups = SyscallGroups();
    std::set<std::string> denied;
    for (auto it = first; it != last; ++it) {
        const bool deny = it->second.starts_with("~");
        for (const std::string& name : Words(it->second.substr(deny ? 1 : 0)))
            Expand(groups, name, deny ? denied : allowed);
        if (allowed.empty())
            Fail("only allow-list filters have a stand-in");
    }
    if (Yes(unit, "ProtectClock"))
        Expand(groups, "@clock", denied);
    if (Yes(unit, "ProtectKernelModules"))
        Expand(groups, "@module", denied);
    if (Yes(unit, "PrivateDevices"))
        Expand(groups, "@raw-io", denied);
    if (Yes(unit, "ProtectKernelLogs"))
        denied.insert("syslog");
    if (Yes(unit, "ProtectHostname"))
        denied.insert({"sethostname", "setdomainname"});
    for (const std::string& name : denied)
        allowed.erase(name);
    return allowed;
}

void Mount(const char* source, const std::string& target, const char* type, unsigned long flags,
           const char* data = nullptr)
{
    Check(mount(source, target.c_str(), type, flags, data) == 0, "mount " + target);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Remounts the mount at `target` read-only or writable, keeping its other flags.
void Remount(const std::string& target, bool readOnly)
{
    struct statvfs fs;
    Check(statvfs(target.c_str(), &fs) == 0, "statvfs " + target);
    unsigned long flags = MS_BIND | MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    for (const auto& [vfs, ms] : {std::pair{ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV}, {ST_NOEXEC, MS_NOEXEC},
                                  {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME},
                                  {ST_RELATIME, MS_RELATIME}})
        if (fs.f_flag & vfs)
            flags |= ms;
    Check(mount(nullptr, target.c_str(), nullptr, flags, nullptr) == 0, "remount " + target);
}

// The mount points of /proc/self/mountinfo (octal escapes undone) that are
// visible: a mount another one covers (a container's bind-mounted /etc/hosts
// under an overlay of /etc, say) is out of reach and needs nothing.
std::vector<std::string> MountPoints()
{
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        uint64_t id = 0;
        std::string parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        std::string plain;
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                plain += point[i];
            }
        }
        struct statx sx{};
        if (statx(AT_FDCWD, plain.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) == 0 &&
            (sx.stx_mask & STATX_MNT_ID) && sx.stx_mnt_id == id)
            points.push_back(plain);
    }
    return points;
}

// A path made inaccessible: an empty directory or file with mode 0000 over it.
void MakeInaccessible(const std::string& path, const std::string& emptyDir, const std::string& emptyFile)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    Mount(S_ISDIR(st.st_mode) ? emptyDir.c_str() : emptyFile.c_str(), path, nullptr, MS_BIND);
    Remount(path, true);
}

// The private /dev of PrivateDevices=: the pseudo devices and nothing else.
void PrivateDev()
{
    struct Node
    {
        const char* name;
        unsigned major, minor;
    };
    Mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755");
    for (const Node& n : {Node{"null", 1, 3}, {"zero", 1, 5}, {"full", 1, 7}, {"random", 1, 8},
                          {"urandom", 1, 9}, {"tty", 5, 0}})
        Check(mknod(("/dev/" + std::string(n.name)).c_str(), S_IFCHR | 0666, makedev(n.major, n.minor)) == 0,
              std::string("mknod ") + n.name);
    for (const char* dir : {"/dev/pts", "/dev/shm"})
        Check(mkdir(dir, 0755) == 0, std::string("mkdir ") + dir);
    Mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620");
    Mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
    for (const auto& [link, to] : {std::pair{"/dev/ptmx", "pts/ptmx"}, {"/dev/fd", "/proc/self/fd"},
                                   {"/dev/stdin", "/proc/self/fd/0"}, {"/dev/stdout", "/proc/self/fd/1"},
                                   {"/dev/stderr", "/proc/self/fd/2"}})
        Check(symlink(to, link) == 0, std::string("symlink ") + link);
}

void StateFolders(const Unit& unit, uid_t uid, gid_t gid, std::vector<std::string>& writable)
{
    const mode_t mode = static_cast<mode_t>(std::stoul(Value(unit, "StateDirectoryMode", "0755"), nullptr, 8));
    for (const std::string& name : Words(Value(unit, "StateDirectory"))) {
        std::string path = "/var/lib";
        std::istringstream parts(name);
        for (std::string part; std::getline(parts, part, '/');) {
            path += "/" + part;
            if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
                Check(false, "mkdir " + path);
            Check(chown(path.c_str(), uid, gid) == 0 && chmod(path.c_str(), mode) == 0, "state folder " + path);
        }
        writable.push_back("/var/lib/" + name);
    }
}

// A limit of LimitNOFILE=: "soft:hard", one value for both, or "infinity".
rlim_t LimitValue(const std::string& text)
{
    if (text == "infinity")
        return RLIM_INFINITY;
    size_t used = 0;
    const unsigned long long value = std::stoull(text, &used);
    if (used != text.size())
        Fail("no stand-in for LimitNOFILE=" + text);
    return static_cast<rlim_t>(value);
}

// The descriptor limits systemd gives the service: the unit's, else its
// defaults for every service (a soft limit of 1,024, kept for programs that
// use select(), under a hard one of 512K). systemd may raise a hard limit; a
// stand-in without that privilege keeps the one it has and says so.
void LimitDescriptors(const Unit& unit)
{
    const std::string text = Value(unit, "LimitNOFILE", "1024:524288");
    const size_t colon = text.find(':');
    rlimit wanted{LimitValue(text.substr(0, colon)),
                  LimitValue(colon == std::string::npos ? text : text.substr(colon + 1))};
    rlimit own{};
    Check(getrlimit(RLIMIT_NOFILE, &own) == 0, "getrlimit");
    if (wanted.rlim_max > own.rlim_max && setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
        std::fprintf(stderr, "unit_sandbox: the hard limit of LimitNOFILE=%s is %llu here\n", text.c_str(),
                     static_cast<unsigned long long>(own.rlim_max));
        wanted.rlim_max = own.rlim_max;
        wanted.rlim_cur = std::min(wanted.rlim_cur, own.rlim_max);
    }
    Check(setrlimit(RLIMIT_NOFILE, &wanted) == 0, "LimitNOFILE=" + text);
}

// Phase one, as root: everything but the user, capabilities and filters.
[[noreturn]] void Prepare(const std::string& unitPath)
{
    const Unit unit = ReadService(unitPath);
    const std::set<std::string> allowed = AllowedSyscalls(unit);
    const std::string user = Value(unit, "User"), groupName = Value(unit, "Group", user);
    const passwd* pw = user.empty() ? nullptr : getpwnam(user.c_str());
    const struct group* gr = groupName.empty() ? nullptr : getgrnam(groupName.c_str());
    if (!pw || !gr)
        Fail("the unit's user or group does not exist");
    const uid_t uid = pw->pw_uid;
    const gid_t gid = gr->gr_gid;
    const std::string home = pw->pw_dir, shell = pw->pw_shell;

    std::vector<std::string> writable;
    StateFolders(unit, uid, gid, writable);
    LimitDescriptors(unit);

    int flags = CLONE_NEWNS;
    if (Yes(unit, "ProtectHostname"))
        flags |= CLONE_NEWUTS;
    Check(unshare(flags) == 0, "unshare");
    Mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE);

    if (Value(unit, "ProtectSystem") == "strict") {
        // Everything read-only but the kernel's API folders, whose own options follow.
        for (const std::string& point : MountPoints())
            if (!point.starts_with("/dev") && !point.starts_with("/proc") &&
                (point.starts_with("/sys") ? Yes(unit, "ProtectKernelTunables") : true))
                Remount(point, true);
    } else if (!Value(unit, "ProtectSystem").empty()) {
        Fail("only ProtectSystem=strict has a stand-in");
    }
    if (Yes(unit, "ProtectControlGroups") && Exists("/sys/fs/cgroup"))
        for (const std::string& point : MountPoints())
            if (point.starts_with("/sys/fs/cgroup"))
                Remount(point, true);
    for (const std::string& path : writable) {
        Mount(path.c_str(), path, nullptr, MS_BIND | MS_REC);
        Remount(path, false);
    }

    if (Yes(unit, "PrivateDevices"))
        PrivateDev();
    const std::string procProtect = Value(unit, "ProtectProc");
    if (!procProtect.empty()) {
        const std::string options = "hidepid=" + procProtect;
        Mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str());
    }
    if (Yes(unit, "ProtectKernelTunables")) {
        Mount("/proc/sys", "/proc/sys", nullptr, MS_BIND | MS_REC);
        Remount("/proc/sys", true);
    }

    // The inaccessible stand-ins come from a tmpfs that lies over /tmp only
    // while they are bound; the binds keep it alive afterwards.
    Mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755");
    const std::string emptyDir = "/tmp/inaccessible-dir", emptyFile = "/tmp/inaccessible-file";
    Check(mkdir(emptyDir.c_str(), 0) == 0, "mkdir " + emptyDir);
    const int fd = open(emptyFile.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0);
    Check(fd >= 0, "create " + emptyFile);
    close(fd);
    if (Yes(unit, "ProtectHome"))
        for (const char* path : {"/home", "/root", "/run/user"})
            MakeInaccessible(path, emptyDir, emptyFile);
    if (Yes(unit, "ProtectKernelModules"))
        for (const char* path : {"/usr/lib/modules", "/lib/modules"})
            MakeInaccessible(path, emptyDir, emptyFile);
    if (Yes(unit, "ProtectKernelLogs"))
        for (const char* path : {"/proc/kmsg", "/dev/kmsg"})
            MakeInaccessible(path, emptyDir, emptyFile);
    Check(umount2("/tmp", MNT_DETACH) == 0, "umount /tmp");
    if (Yes(unit, "PrivateTmp"))
        for (const char* tmp : {"/tmp", "/var/tmp"})
            Mount("tmpfs", tmp, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");

    if (!Value(unit, "UMask").empty())
        umask(static_cast<mode_t>(std::stoul(Value(unit, "UMask"), nullptr, 8)));
    const std::string folder = Value(unit, "WorkingDirectory", "/");
    Check(chdir(folder.c_str()) == 0, "chdir " + folder);

    // The environment systemd gives a service of a user, and what the test passes on.
    std::vector<std::string> env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin",
                                    "USER=" + user, "LOGNAME=" + user, "HOME=" + home, "SHELL=" + shell};
    for (const char* name : {"NOTIFY_SOCKET", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);

    // This program again, through a descriptor: the folder it lies in may now be hidden.
    const int self = open("/proc/self/exe", O_RDONLY);
    Check(self >= 0, "open /proc/self/exe");
    std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + groupName, "--init-groups"};
    if (Yes(unit, "NoNewPrivileges"))
        args.push_back("--no-new-privs");
    if (unit.count("CapabilityBoundingSet") && Value(unit, "CapabilityBoundingSet").empty())
        args.push_back("--bounding-set=-all");
    if (unit.count("AmbientCapabilities") && Value(unit, "AmbientCapabilities").empty())
        args.push_back("--ambient-caps=-all");
    args.insert(args.end(), {"--inh-caps=-all", "--", "/proc/self/fd/" + std::to_string(self), "--filter",
                             unitPath, std::to_string(self)});
    std::string list;
    for (const std::string& name : allowed)
        list += (list.empty() ? "" : ",") + name;
    args.push_back(list.empty() ? "-" : list);
    for (const std::string& word : Words(Value(unit, "ExecStart")))
        args.push_back(word);

    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    Fail(std::string("cannot run setpriv: ") + std::strerror(errno));
}

void Load(scmp_filter_ctx ctx, const char* what)
{
    const int rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0)
        Fail(std::string("cannot load the filter of ") + what + ": " + std::strerror(-rc));
}

void Rule(scmp_filter_ctx ctx, uint32_t action, const char* call, std::vector<scmp_arg_cmp> args)
{
    const int nr = seccomp_syscall_resolve_name(call);
    if (nr == __NR_SCMP_ERROR)
        return;
    const int rc = seccomp_rule_add_array(ctx, action, nr, static_cast<unsigned>(args.size()), args.data());
    if (rc != 0)
        Fail(std::string("cannot filter ") + call + ": " + std::strerror(-rc));
}

// Phase two, under the unit's user: the seccomp filters, one per option as
// systemd installs them, then the command.
[[noreturn]] void Filter(const std::string& unitPath, int self, const std::string& list, char** command)
{
    const Unit unit = ReadService(unitPath);
    close(self);
    const int error = Value(unit, "SystemCallErrorNumber") == "EPERM" ? EPERM : 0;
    if (!Value(unit, "SystemCallErrorNumber").empty() && !error)
        Fail("only SystemCallErrorNumber=EPERM has a stand-in");
    if (!Value(unit, "SystemCallArchitectures").empty() && Value(unit, "SystemCallArchitectures") != "native")
        Fail("only SystemCallArchitectures=native has a stand-in");

    if (const std::string families = Value(unit, "RestrictAddressFamilies"); !families.empty()) {
        const std::map<std::string, int> known = {{"AF_UNIX", AF_UNIX}, {"AF_INET", AF_INET}, {"AF_INET6", AF_INET6},
                                                  {"AF_NETLINK", AF_NETLINK}, {"AF_PACKET", AF_PACKET}};
        std::set<int> allowed;
        for (const std::string& name : Words(families)) {
            if (!known.count(name))
                Fail("no stand-in for address family " + name);
            allowed.insert(known.at(name));
        }
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        for (scmp_datum_t family = 0; family < AF_MAX; ++family)
            if (!allowed.count(static_cast<int>(family)))
                Rule(ctx, SCMP_ACT_ERRNO(EAFNOSUPPORT), "socket", {SCMP_A0(SCMP_CMP_EQ, family)});
        Rule(ctx, SCMP_ACT_ERRNO(EAFNOSUPPORT), "socket", {SCMP_A0(SCMP_CMP_GE, AF_MAX)});
        Load(ctx, "RestrictAddressFamilies=");
    }
    if (Yes(unit, "MemoryDenyWriteExecute")) {
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        const uint32_t deny = SCMP_ACT_ERRNO(EPERM);
        Rule(ctx, deny, "mmap", {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC | PROT_WRITE, PROT_EXEC | PROT_WRITE)});
        Rule(ctx, deny, "mprotect", {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)});
        Rule(ctx, deny, "pkey_mprotect", {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC)});
        Rule(ctx, deny, "shmat", {SCMP_A2(SCMP_CMP_MASKED_EQ, SHM_EXEC, SHM_EXEC)});
        Load(ctx, "MemoryDenyWriteExecute=");
    }
    if (Yes(unit, "LockPersonality")) {
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        Rule(ctx, SCMP_ACT_ERRNO(EPERM), "personality", {SCMP_A0(SCMP_CMP_NE, 0)});
        Load(ctx, "LockPersonality=");
    }
    if (Yes(unit, "RestrictRealtime")) {
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        for (const scmp_datum_t policy : {1 /* SCHED_FIFO */, 2 /* SCHED_RR */})
            Rule(ctx, SCMP_ACT_ERRNO(EPERM), "sched_setscheduler", {SCMP_A1(SCMP_CMP_EQ, policy)});
        Rule(ctx, SCMP_ACT_ERRNO(EPERM), "sched_setscheduler", {SCMP_A1(SCMP_CMP_GT, 5 /* SCHED_IDLE */)});
        Load(ctx, "RestrictRealtime=");
    }
    if (Yes(unit, "RestrictSUIDSGID")) {
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        const uint32_t deny = SCMP_ACT_ERRNO(EPERM);
        for (const scmp_datum_t bit : {S_ISUID, S_ISGID}) {
            for (const auto& [call, arg] : {std::pair{"chmod", 1u}, {"fchmod", 1u}, {"fchmodat", 2u}, {"mkdir", 1u},
                                            {"mkdirat", 2u}, {"mknod", 1u}, {"mknodat", 2u}, {"creat", 1u}})
                Rule(ctx, deny, call, {SCMP_CMP(arg, SCMP_CMP_MASKED_EQ, bit, bit)});
            Rule(ctx, deny, "open",
                 {SCMP_A1(SCMP_CMP_MASKED_EQ, O_CREAT, O_CREAT), SCMP_A2(SCMP_CMP_MASKED_EQ, bit, bit)});
            Rule(ctx, deny, "openat",
                 {SCMP_A2(SCMP_CMP_MASKED_EQ, O_CREAT, O_CREAT), SCMP_A3(SCMP_CMP_MASKED_EQ, bit, bit)});
        }
        Load(ctx, "RestrictSUIDSGID=");
    }
    if (Yes(unit, "RestrictNamespaces")) {
        scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
        const uint32_t deny = SCMP_ACT_ERRNO(EPERM);
        Rule(ctx, deny, "setns", {});
        for (const uint64_t flag : {CLONE_NEWNS, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID,
                                    CLONE_NEWNET, CLONE_NEWCGROUP, CLONE_NEWTIME}) {
            Rule(ctx, deny, "unshare", {SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)});
            Rule(ctx, deny, "clone", {SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)});
        }
        // clone3 passes its flags in memory a filter cannot read: systemd
        // answers it with ENOSYS, so that the C library falls back to clone.
        Rule(ctx, SCMP_ACT_ERRNO(ENOSYS), "clone3", {});
        Load(ctx, "RestrictNamespaces=");
    }
    // Last, as systemd has it, since it refuses the calls that load filters.
    // libseccomp's filters take the native architecture alone and kill a
    // call of any other, which is SystemCallArchitectures=native.
    if (list != "-") {
        scmp_filter_ctx ctx = seccomp_init(error ? SCMP_ACT_ERRNO(error) : SCMP_ACT_KILL_PROCESS);
        std::istringstream names(list);
        for (std::string name; std::getline(names, name, ',');)
            Rule(ctx, SCMP_ACT_ALLOW, name.c_str(), {});
        Load(ctx, "SystemCallFilter=");
    }
    execv(command[0], command);
    Fail(std::string("cannot run ") + command[0] + ": " + std::strerror(errno));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 2)
        Prepare(argv[1]);
    if (argc >= 6 && std::string(argv[1]) == "--filter")
        Filter(argv[2], std::atoi(argv[3]), argv[4], argv + 5);
    std::fprintf(stderr, "usage: unit_sandbox <unit file>\n");
    return 2;
}
