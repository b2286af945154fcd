// The user's acts on letters as the main window carries them out: noted in
// the record of the letters' fate off the interface thread, then done; refused
// and told when the record cannot take them (see ActesSurLettres).
#include "Trel.h"

#include "PopupEchange.h"

#include "exchange/Interruption.h"
#include "exchange/Session.h"
#include "outils/CodeErreur.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"
#include "outils/Trace.h"

#include <QFileInfo>

#include <atomic>
#include <memory>

namespace
{
// Past this the act's wait shows "Opération en cours": the record's synced
// commit, a few milliseconds on a disk that keeps up, does not flash it.
constexpr int DELAI_BOITE_ACTE_MS = 250;
} // namespace

bool Trel::noterActe(const ActesSurLettres::Acte& acte, const QString& titre, const char* lieu,
                     const std::function<void()>& ensuite)
{
    Session* session = getSession();
    // Once the program stops no box opens, and no wait on the record waits
    // (its lock's wait is cut at once): the act is noted here, or refused
    // and traced, and what follows is cut by the same stop.
    if (Interruption::processusArrete()) {
        try {
            session->noterActe(acte);
        } catch (ExceptionsQuorvane* e) {
            std::unique_ptr<ExceptionsQuorvane> erreur(e);
            if (erreur->getCode() != CodeErreur::ACTE_REFUSE)
                throw erreur.release();
            Trace::tracer(QString::fromUtf8(lieu) + QStringLiteral(" - acte refuse pendant l'arret du programme"));
            return false;
        }
        if (ensuite)
            ensuite();
        return true;
    }
    // Set on the worker once the record holds the act: an "Arrêter" that
    // comes after it stops what follows only.
    std::atomic<bool> tenu{false};
    try {
        const bool fini = PopupEchange::executer(
            this,
            [&]() {
                session->noterActe(acte);
                tenu = true;
                if (!ensuite)
                    return;
                try {
                    ensuite();
                } catch (ExceptionsQuorvane* e) {
                    Trace::tracer(QString::fromUtf8(lieu) + QStringLiteral(" - apres l'acte : ") + e->getMessageTexte());
                    delete e;
                } catch (...) {
                    Trace::tracer(QString::fromUtf8(lieu) + QStringLiteral(" - apres l'acte : erreur inattendue"));
                }
            },
            lieu, DELAI_BOITE_ACTE_MS);
        if (fini || tenu)
            return true;
    } catch (ExceptionsQuorvane* e) {
        std::unique_ptr<ExceptionsQuorvane> erreur(e);
        if (erreur->getCode() != CodeErreur::ACTE_REFUSE)
            throw erreur.release();
        if (!Interruption::processusArrete())
            afficherActeRefuse(*erreur, titre);
        return false;
    }
    // Stopped before the record held it: not done. The program's stop
    // opens no box.
    if (Interruption::processusArrete()) {
        Trace::tracer(QString::fromUtf8(lieu) + QStringLiteral(" - acte non fait, arret du programme"));
        return false;
    }
    const std::unique_ptr<ExceptionsQuorvane> refus(ActesSurLettres::refusArrete(
        acte, QFileInfo(ConfigurationQuorvane::getChemin(CONFIGURATION_UTILISATEUR)).absoluteFilePath()));
    afficherActeRefuse(*refus, titre);
    return false;
}
