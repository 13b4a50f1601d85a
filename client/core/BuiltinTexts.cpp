#include "BuiltinTexts.h"

namespace {
// The English pack's texts, so that a missing or partial pack still shows words.
constexpr BuiltinText kStrings[] = {
    {61448, "Cannot connect to the server."},
    {61449, "The server did not answer in time."},
    {61451, "Sending the login request failed."},
    {61453, "The server's answer cannot be read."},
    {61455, "Logged in."},
    {61458, "The login was refused (reason 257)."},
    {61459, "The login was refused (reason 258)."},
    {61460, "The login was refused (reason 259)."},
    {61461, "The login was refused (reason 260)."},
    {61462, "The login was refused (reason 261)."},
    {61463, "The login was refused (reason 262)."},
    {61464, "You are already logged in to this conference."},
    {61465, "The login was refused (reason 264)."},
    {61466, "The login was refused (reason 265)."},
    {61467, "You were removed from this conference and may not join again yet."},
    {61468, "The login was refused (reason 273)."},
    {61469, "The login was refused (reason 274)."},
    {61470, "The login was refused (reason 275)."},
    {61471, "The server has no room for another conference."},
    {61472, "The server could not open the conference."},
    {61473, "The server received no login request in time."},
    {61474, "The login request was refused: check the server password."},
    {61475, "The server gave an unknown answer."},
    {61478, "Everybody"},
    {61482, "The audio playback device could not be started."},
    {61483, "The audio capture device could not be started."},
    {61484, "The video capture device could not be started."},
    {61550, "You have been removed from the conference."},
    {61551, "%s has left the conference."},
    {61554, "Sending files is now allowed."},
    {61555, "Sending files is no longer allowed."},
    {61556, "No more speakers can be added."},
    {61588, "%s has joined the conference."},
    {61597, "The connection to the server was lost. Start the client again?"},
    {61599, "Message from the server: %s"},
    {61602, "The server refused the operation."},
    {61605, "Audio"},
    {61606, "Video"},
    {61607, "The server refused the request (reason 280)."},
    {61608, "The server refused the request (reason 281)."},
    {61609, "The server refused the request (reason 282)."},
    {61610, "The server refused the request (reason 283)."},
    {61611, "The server refused the request (reason 284)."},
    {61612, "The server refused to stop speaking (reason 2064)."},
    {61613, "The conference has ended (reason 32769)."},
    {61614, "The conference has ended (reason 32770)."},
    {61615, "The conference has ended (reason 32771)."},
    {61616, "The conference has ended."},
    {61638, "Variable bit rate"},
    {61639, "Constant bit rate"},
    {61641, "Folders"},
    {61642, "Camera"},
    {61643, "Low"},
    {61644, "Medium"},
    {61645, "High"},
    {61646, "Off"},
    {61658, "The server has closed your connection to the conference."},
    {61659, "The server has ended your connection to the conference."},
    {61660, "The password is too long: at most %d bytes (a Chinese character takes 3)."},
    {61661, "The remembered password is longer than %d bytes, the most a login carries, so it is not used: "
            "enter the password."},
    {64001, "The server refused the request (reason 1)."},
    {64002, "The server refused the request (reason 2)."},
    {64003, "The server refused the request (reason 3)."},
    {64004, "The server refused the request (reason 4)."},
    {64005, "The server refused the request (reason 5)."},
    {64006, "The server refused the request (reason 8)."},
    {64104, "Language"},
};

constexpr BuiltinText kSysInfo[] = {
    {61997, "Message"},
    {61998, "Conference"},
    {61999, "Participant"},
    {62000, "%s joined the conference"},
    {62001, "%s left the conference"},
    {62002, "You are speaking"},
    {62003, "You stopped speaking"},
    {62004, "%s is speaking"},
    {62005, "%s stopped speaking"},
    {62011, "Screen broadcast started"},
    {62012, "Screen broadcast stopped"},
    {62013, "The chair asks for remote control"},
    {62014, "The meeting is locked"},
    {62015, "The meeting is unlocked"},
    {62016, "Every speaker was stopped"},
};
constexpr BuiltinText kOwnStrings[] = {
    {61559, "The video of %s cannot be shown."},
};
} // namespace

std::span<const BuiltinText> BuiltinStrings()
{
    return kStrings;
}

std::span<const BuiltinText> BuiltinSysInfoTexts()
{
    return kSysInfo;
}

std::span<const BuiltinText> ProgramOwnStrings()
{
    return kOwnStrings;
}

const char* FindBuiltinText(std::span<const BuiltinText> table, uint32_t id)
{
    for (const BuiltinText& t : table)
        if (t.id == id)
            return t.text;
    return nullptr;
}
