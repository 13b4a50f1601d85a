#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "LoginRecords.h"
#include "UserManager.h"

TEST(UserManager, LookupsCopyFirstEntryAndMissingIdsAnswerZero)
{
    CUserManager users;
    users.AddUser(7, "ann", 1);
    users.AddUser(9, "bob", 5);
    users.AddUser(7, "ann again", 2); // a second entry for the same id

    UserEntry e;
    ASSERT_EQ(users.GetUser(7, e), 1);
    EXPECT_STREQ(e.name, "ann");
    EXPECT_EQ(users.GetCount(), 3);
    EXPECT_EQ(users.GetCountExceptType5(), 2);
    EXPECT_EQ(users.GetUserAt(-1, e), 0);
    EXPECT_EQ(users.GetUserAt(3, e), 0);
    ASSERT_EQ(users.GetUserAt(2, e), 1);
    EXPECT_STREQ(e.name, "ann again");

    uint8_t out = 0xAB;
    EXPECT_EQ(users.GetDataStatus(9, out), 1);
    EXPECT_EQ(out, 0xAB) << "the registry keeps no data-control status";
    EXPECT_EQ(users.GetDataStatus(99, out), 0);
    EXPECT_EQ(users.GetSpeakStatus(99, out), 0);
    EXPECT_EQ(users.GetHasVideo(99), 0);
    EXPECT_EQ(users.SetCurVideoDevIndex(99, 3), 0);

    users.RemoveUser(99);
    EXPECT_EQ(users.GetCount(), 3);
    users.RemoveUser(7);
    ASSERT_EQ(users.GetUser(7, e), 1);
    EXPECT_STREQ(e.name, "ann again") << "only the first entry goes";
    uint32_t first = 0;
    ASSERT_EQ(users.GetFirstUserId(first), 1);
    EXPECT_EQ(first, 9u);
}

TEST(UserManager, NamesAreCutTo64BytesAndAlwaysTerminated)
{
    CUserManager users;
    const std::string name64(64, 'n');
    users.AddUser(1, name64, 1);
    users.AddUser(2, std::string(100, 'x'), 1);
    UserEntry e;
    users.GetUser(1, e);
    EXPECT_EQ(std::string(e.name), name64);
    users.GetUser(2, e);
    EXPECT_EQ(std::string(e.name), std::string(64, 'x'));
}

TEST(UserManager, RecordFromLoginReplyCarriesItsFlagsAndSettersChangeThem)
{
    CUserManager users;
    UserRecord r;
    r.userID = 42;
    r.userName = "carol";
    r.userType = 2;
    r.speakStatus = 2;
    r.hasAudio = 1;
    r.hasVideo = 1;
    r.videoDeviceCount = 3;
    r.curVideoDevIndex = 1;
    users.AddUserRecord(r);

    UserEntry e;
    ASSERT_EQ(users.GetUser(42, e), 1);
    EXPECT_EQ(e.bUserType, 2);
    EXPECT_EQ(e.bSpeekStatus, 2);
    EXPECT_EQ(e.bHasAudio, 1);
    EXPECT_EQ(e.bHasVideo, 1);
    EXPECT_EQ(e.nVideoDeviceCount, 3);
    EXPECT_EQ(e.nCurVideoDevIndex, 1);
    EXPECT_EQ(e.videoState, 0);

    users.SetVideoState(42, 2);
    users.SetHasVideo(42, 0);
    EXPECT_EQ(users.SetVideoDeviceCount(42, 5), 1);
    uint8_t state = 0;
    ASSERT_EQ(users.GetVideoState(42, state), 1);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(users.GetHasVideo(42), 0);
    EXPECT_EQ(users.GetVideoDeviceCount(42), 5);
}

// Joins (an id now and then a second time), changes and departures in a
// random order against a plain list of what must be there: positions,
// lookups by id (the first entry of an id counts) and counts agree throughout.
TEST(UserManager, IndexAgreesWithTheOrderThroughAnyJoinsAndDepartures)
{
    std::mt19937 rng(107);
    CUserManager users;
    std::vector<UserEntry> model; // in order of arrival
    const auto first = [&](uint32_t id) {
        return std::find_if(model.begin(), model.end(), [id](const UserEntry& e) { return e.userId == id; });
    };
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        const auto id = uint32_t(1 + rng() % 300);
        switch (rng() % 4) {
        case 0:
        case 1: {
            UserEntry e;
            e.userId = id;
            e.bUserType = uint8_t(rng() % 6);
            std::snprintf(e.name, sizeof e.name, "u%d", step);
            users.AddUser(id, e.name, e.bUserType);
            model.push_back(e);
            break;
        }
        case 2: {
            const auto speak = uint8_t(rng() % 3);
            users.SetSpeakStatus(id, speak);
            if (const auto it = first(id); it != model.end())
                it->bSpeekStatus = speak;
            break;
        }
        default:
            users.RemoveUser(id);
            if (const auto it = first(id); it != model.end())
                model.erase(it);
            break;
        }
        ASSERT_EQ(users.GetCount(), int(model.size()));
        const auto probe = uint32_t(1 + rng() % 300);
        UserEntry got;
        const auto want = first(probe);
        ASSERT_EQ(users.GetUser(probe, got), want != model.end() ? 1 : 0);
        if (want != model.end()) {
            EXPECT_STREQ(got.name, want->name);
            EXPECT_EQ(got.bSpeekStatus, want->bSpeekStatus);
        }
        if (!model.empty()) {
            const size_t at = rng() % model.size();
            ASSERT_EQ(users.GetUserAt(int(at), got), 1);
            EXPECT_STREQ(got.name, model[at].name);
        }
    }
    int notType5 = 0;
    for (const UserEntry& e : model)
        notType5 += e.bUserType != 5;
    EXPECT_EQ(users.GetCountExceptType5(), notType5);
}
