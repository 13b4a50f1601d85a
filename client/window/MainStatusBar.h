#pragma once
#include "DBStatusBar.h"

#include <QEvent>
#include <cstdint>
#include <functional>
#include <string>

class CUserManager;
struct LoginParams;

// Sent to every window after the video area measured a new total received video rate.
inline constexpr QEvent::Type kVideoRateEvent = QEvent::Type(QEvent::User + 603);

// The main window's status bar: the own user name, the number of
// participants and the received video rate, each from a language-pack format.
class CMainStatusBar : public CDBStatusBar
{
public:
    // Pane ids, in the order the main window installs them.
    static constexpr unsigned kPaneUser = 61622;
    static constexpr unsigned kPaneCount = 61624;
    static constexpr unsigned kPaneRate = 61621;
    // The rate pane's format.
    static constexpr unsigned kIdsRateFormat = 61665;

    CMainStatusBar(const CUserManager& users, const LoginParams& login, QWidget* parent = nullptr);

    bool SetIndicators(const std::vector<unsigned>& ids) override;
    void SetUserCount(int count);
    void SetOwnName(const std::string& name);
    // Kilobytes per second.
    void SetRate(uint32_t rate);
    // Where the last measured rate is read when the video rate event comes.
    void SetRateSource(std::function<uint32_t()> source) { m_rateSource = std::move(source); }

    int UserCount() const { return m_userCount; }

protected:
    bool event(QEvent* event) override;

private:
    void LoadFormats();
    void Refresh();

    const CUserManager& m_users;
    const LoginParams& m_login;
    QString m_userFormat;
    QString m_countFormat;
    QString m_rateFormat;
    std::string m_ownName;
    int m_userCount = 1;
    uint32_t m_rate = 0;
    std::function<uint32_t()> m_rateSource;
};
