#pragma once

#include "PanneOperateur.h"
#include "TrameOperateur.h"

#include <functional>
#include <optional>
#include <utility>

// What the test operator does after one request: send a frame (possibly with a
// fault), send nothing and go on reading, or cut the connection.
struct ReponseProgrammee
{
    enum class Action { Envoyer, Rien, Fermer };

    Action action = Action::Rien;
    TrameOperateur trame;
    PanneOperateur panne = PanneOperateur::Aucune;
    // Run on the connection's thread just before the reply goes out: a test
    // holds a reply back here to act while the client waits for it.
    std::function<void()> avantEnvoi;
    // The role answers the request as it would unscripted (a deposit is
    // recorded), and its reply waits delaiMs before it goes out, or less when
    // the client speaks again or leaves: an operator slow to answer a letter
    // it already holds.
    bool parLeRole = false;
    int delaiMs = 0;
    // The role's work done, the frame sent in place of its reply (a relay
    // that mixes up its connections' replies, an operator that answers the
    // wrong request).
    std::optional<TrameOperateur> remplacement;

    static ReponseProgrammee envoyer(const TrameOperateur& trame,
                                     PanneOperateur panne = PanneOperateur::Aucune)
    {
        return {Action::Envoyer, trame, panne, {}, false, 0, std::nullopt};
    }
    static ReponseProgrammee rien()
    {
        return {Action::Rien, TrameOperateur(), PanneOperateur::Aucune, {}, false, 0, std::nullopt};
    }
    static ReponseProgrammee fermer()
    {
        return {Action::Fermer, TrameOperateur(), PanneOperateur::Aucune, {}, false, 0, std::nullopt};
    }
    static ReponseProgrammee retardee(int delaiMs)
    {
        return {Action::Rien, TrameOperateur(), PanneOperateur::Aucune, {}, true, delaiMs, std::nullopt};
    }
    // The role answers the request as it would unscripted, its reply sent
    // once `attente` returns: the client waits for it meanwhile.
    static ReponseProgrammee retenue(std::function<void()> attente)
    {
        return {Action::Rien, TrameOperateur(), PanneOperateur::Aucune, std::move(attente), true, 0, std::nullopt};
    }
    // The role answers the request as it would unscripted (a deposit is
    // recorded), then its reply is lost: the connection is cut instead.
    static ReponseProgrammee perdueApresTraitement()
    {
        return {Action::Rien, TrameOperateur(), PanneOperateur::Fermeture, {}, true, 0, std::nullopt};
    }
    // The role answers the request as it would unscripted, then closes the
    // connection (PanneOperateur::FermetureApresReponse or
    // CoupureApresReponse).
    static ReponseProgrammee fermeeApresReponse(PanneOperateur fermeture = PanneOperateur::FermetureApresReponse)
    {
        return {Action::Rien, TrameOperateur(), fermeture, {}, true, 0, std::nullopt};
    }
    // The role answers the request as it would unscripted (a deposit is
    // recorded), and `autre`, a whole frame, goes in place of its reply.
    static ReponseProgrammee remplaceeApresTraitement(const TrameOperateur& autre)
    {
        return {Action::Rien, TrameOperateur(), PanneOperateur::Aucune, {}, true, 0, autre};
    }
};
