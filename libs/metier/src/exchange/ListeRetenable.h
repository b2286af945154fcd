#pragma once

#include <QString>

#include <atomic>

class RetenueListes;

// A list of the session whose items a pass may hold: a pass that lets the
// event loop run between its items walks pointers taken at its start, and
// every other route to the list (a menu, another window, a text handed over)
// runs meanwhile. While a pass holds the list, whatever would free, replace or
// take out one of its items is refused before it changes anything; appending
// stays allowed. Held through RetenueListes, and by the session's sending
// thread over the preparations for its whole run.
class ListeRetenable
{
public:
    bool estRetenue() const { return m_retenues.load() > 0; }

    // Throws the refusal (409, see RetenueListes::estRefus) while a pass holds
    // the list; `lieu` names the refused operation.
    void refuserSiRetenue(const QString& lieu) const;

protected:
    ListeRetenable() = default;
    ~ListeRetenable() = default;

private:
    friend class RetenueListes;
    friend class Session;
    std::atomic<int> m_retenues{0};
};
