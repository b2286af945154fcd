#pragma once

// The operator's reply to a deposit held until liberer(), or the holder's
// end: the sending waits on it meanwhile, and is never left waiting.
#include "ChargeOperateur.h"
#include "ReponseProgrammee.h"
#include "TrameOperateur.h"

#include <future>

class RetenueDepot
{
public:
    RetenueDepot() : m_libere(m_liberation.get_future().share()) {}
    ~RetenueDepot() { liberer(); }
    RetenueDepot(const RetenueDepot&) = delete;
    RetenueDepot& operator=(const RetenueDepot&) = delete;

    // The reply to program for the deposit: a 203 with the number 1, sent
    // once liberer() is called.
    ReponseProgrammee reponse() const
    {
        ReponseProgrammee retenue = ReponseProgrammee::envoyer(TrameOperateur(203, ChargeOperateur::valeur<qint64>(1)));
        retenue.avantEnvoi = [libere = m_libere]() { libere.wait(); };
        return retenue;
    }
    void liberer()
    {
        if (!m_libre) {
            m_libre = true;
            m_liberation.set_value();
        }
    }

private:
    std::promise<void> m_liberation;
    const std::shared_future<void> m_libere;
    bool m_libre = false;
};
