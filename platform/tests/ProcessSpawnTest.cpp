#include "ProcessSpawn.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string RunProbe(const std::vector<std::string>& fields, std::string_view secret)
{
    char dir[] = "/tmp/spawnXXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    std::vector<std::string> args{out};
    args.insert(args.end(), fields.begin(), fields.end());
    // A descriptor the parent holds open must not reach the child.
    const int stray = open("/dev/null", O_RDONLY);
    const pid_t pid = SpawnWithSecret(SPAWN_PROBE, args, secret);
    close(stray);
    EXPECT_GT(pid, 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    unlink(out.c_str());
    rmdir(dir);
    return text.str();
}
} // namespace

TEST(ProcessSpawn, ChildGetsFieldsWholeAndSecretOnlyOnDescriptorThree)
{
    const std::string seen =
        RunProbe({"--password-fd", "3", "10.0.0.5", "weekly review", "7", "Ann Lee"}, "s3cret pass");
    EXPECT_EQ(seen, "--password-fd\n3\n10.0.0.5\nweekly review\n7\nAnn Lee\n"
                    "secret=s3cret pass\nopen=\nleader=1\n");
}

TEST(ProcessSpawn, EmptySecretGivesAnEmptyDescriptor)
{
    EXPECT_EQ(RunProbe({"a"}, ""), "a\nsecret=\nopen=\nleader=1\n");
}

TEST(ProcessSpawn, MissingProgramFailsAndOwnPathIsThisTest)
{
    EXPECT_EQ(SpawnWithSecret("/nonexistent/program", {}, "x"), -1);
    const std::string own = OwnProgramPath();
    EXPECT_EQ(own.substr(own.rfind('/') + 1), "platform_tests");
}
